// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Times N back-to-back echoes to 127.0.0.1 (with --ipv6, ::1) through TICMP::Ping.
// Prints "engine: N echoes in T us" for bench/run to compare with iputils ping.
//
// usage: engine_echo_bench [--helper] [--ipv6] [COUNT]
// --helper refuses ICMP datagram sockets through the system call table, as a group outside
// net.ipv4.ping_group_range sees them, so that the echoes go through the echo program.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "icmp.h"
#include "system_calls.h"

namespace {

int refusedPingSocket(int domain, int type, int protocol) {
  if ((type & 0xF) == SOCK_DGRAM) {
    errno = EACCES;
    return -1;
  }
  return kav::sys::systemCalls().socket(domain, type, protocol);
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool helper = argc > arg && std::strcmp(argv[arg], "--helper") == 0;
  if (helper) ++arg;
  const bool ipv6 = argc > arg && std::strcmp(argv[arg], "--ipv6") == 0;
  if (ipv6) ++arg;
  const long count = argc > arg ? std::strtol(argv[arg], nullptr, 10) : 10000;
  if (count <= 0) {
    std::fprintf(stderr, "usage: %s [--helper] [--ipv6] [echo count]\n", argv[0]);
    return 2;
  }
  if (helper) kav::sys::swappableCalls().socket = refusedPingSocket;
  try {
    TICMP engine;
    engine.SetAddress(ipv6 ? "::1" : "127.0.0.1");
    engine.SetTimeout(1000);
    engine.ResolveAddress();
    long replies = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) replies += engine.Ping();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    if (replies != count) {
      std::fprintf(stderr, "engine: %ld of %ld echoes answered (last: %s)\n", replies, count,
                   engine.StatusText().c_str());
      return 1;
    }
    std::printf("engine: %ld echoes in %lld us\n", count, static_cast<long long>(us));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine: %s (%s)\n", e.what(), std::strerror(errno));
    return 1;
  }
  return 0;
}
