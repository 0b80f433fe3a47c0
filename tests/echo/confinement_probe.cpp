// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A test-only program: confines itself with the echo program's own confinement, then makes one
// call and exits 0 if it is still there. A socketpair stands in for the channel and a UDP
// socket for the raw ICMP socket, so that it needs no privilege.
//
// usage: echo_confinement_probe CALL   (the calls are listed in main)
// Exits 3 when it could not confine itself, 2 for an unknown call.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "echo_confinement.h"

namespace {

int setInt(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value);
}

// What the echo loop does: read and answer on the channel, set the options of an echo, wait,
// read the clocks, take and give back memory.
void echoLoop(int channel, int icmp) {
  char byte = 'x';
  send(channel, &byte, 1, MSG_NOSIGNAL);
  recv(channel, &byte, 1, MSG_DONTWAIT);
  setInt(icmp, IPPROTO_IP, IP_TTL, 64);
  setInt(icmp, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DO);
  pollfd ready{channel, POLLIN, 0};
  poll(&ready, 1, 1);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  clock_gettime(CLOCK_REALTIME, &now);
  const timespec soon{0, 1000000};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &soon, nullptr);
  std::vector<char> large(1 << 22, 'x');  // from mmap
  std::vector<char> small(100, 'y');      // from the heap
  if (large[12345] != small[12]) close(icmp);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string call = argv[1];
  int channel[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, channel) != 0) return 3;
  const int icmp = socket(AF_INET, SOCK_DGRAM, 0);
  if (icmp < 0 || !kav::echo::confine({channel[0], icmp, -1})) return 3;

  if (call == "echo-loop") {
    echoLoop(channel[0], icmp);
  } else if (call == "socket") {
    socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  } else if (call == "open") {
    open("/", O_RDONLY);
  } else if (call == "send-elsewhere") {
    send(channel[1], "x", 1, MSG_NOSIGNAL);  // a descriptor the loop does not answer on
  } else if (call == "forged-header") {
    setInt(icmp, IPPROTO_IP, IP_HDRINCL, 1);
  } else if (call == "drop-socket-filter") {
    setInt(icmp, SOL_SOCKET, SO_DETACH_FILTER, 0);
  } else if (call == "executable-memory") {
    mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  } else if (call == "make-executable") {
    static char page[4096] __attribute__((aligned(4096)));
    mprotect(page, sizeof page, PROT_READ | PROT_EXEC);
  } else if (call == "execve") {
    char* const none[] = {nullptr};
    execve("/bin/true", none, none);
  } else if (call == "ptrace") {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
  } else {
    return 2;
  }
  return 0;
}
