// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Times N back-to-back echoes to 127.0.0.1 (with --ipv6, ::1) through TICMP::Ping.
// Prints "engine: N echoes in T us" for bench/run to compare with iputils ping.
//
// usage: engine_echo_bench [--helper] [--ipv6] [COUNT]
//        engine_echo_bench --channel-floor [COUNT]
// --helper refuses ICMP datagram sockets through the system call table, as a group outside
// net.ipv4.ping_group_range sees them, so that the echoes go through the echo program.
// --channel-floor times what the helper route costs besides the echo itself: N round trips of a
// request and an answer of the helper's sizes over a SOCK_SEQPACKET socketpair between this
// process and a child, with the calls each side of the route makes, both processes left to the
// scheduler. Prints "channel: N round trips in T us".
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "echo_channel.h"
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

namespace channel = kav::echo::channel;

// The helper's request for a 56-byte echo, and the program's answer.
constexpr std::size_t kRequestSize = channel::kRequestHeaderSize + 56;
constexpr std::size_t kAnswerSize = channel::kAnswerSize;

// The program's side: each request read is answered, until the other end closes.
[[noreturn]] void answerRequests(int fd) {
  std::array<std::uint8_t, channel::kMaxRequestSize + 1> request;
  const std::array<std::uint8_t, kAnswerSize> answer{};
  while (recv(fd, request.data(), request.size(), 0) > 0)
    if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) break;
  _exit(0);
}

int channelFloor(long count) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(ends[0]);
    answerRequests(ends[1]);
  }
  close(ends[1]);
  // The helper's side: a send, then a blocking read with a receive time-out.
  const timeval limit{1, 0};
  setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::array<std::uint8_t, kRequestSize> request{};
  std::array<std::uint8_t, kAnswerSize + 1> answer;
  long answered = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    if (sendto(ends[0], request.data(), request.size(), MSG_NOSIGNAL, nullptr, 0) < 0) break;
    iovec io{answer.data(), answer.size()};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    if (recvmsg(ends[0], &header, 0) != static_cast<ssize_t>(kAnswerSize)) break;
    ++answered;
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  close(ends[0]);
  waitpid(child, nullptr, 0);
  if (answered != count) {
    std::fprintf(stderr, "channel: %ld of %ld round trips\n", answered, count);
    return 1;
  }
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  std::printf("channel: %ld round trips in %lld us\n", count, static_cast<long long>(us));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  if (argc > arg && std::strcmp(argv[arg], "--channel-floor") == 0) {
    const long count = argc > arg + 1 ? std::strtol(argv[arg + 1], nullptr, 10) : 10000;
    return count > 0 ? channelFloor(count) : 2;
  }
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
