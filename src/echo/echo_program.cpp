// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// kavping-echo: the only part of KavPing that may hold CAP_NET_RAW. The helper library starts
// it where ICMP datagram sockets are refused. It opens its raw sockets (ICMP and ICMPv6), gives up
// every privilege, confines itself to the calls of its echo loop, and then sends for its parent
// only echo requests that passed decodeRequest, answering each with the parsed outcome over the
// socketpair on descriptor kChannelFd. The raw socket never leaves this process. It ends when its
// parent closes its end, or when it has been left idle for kIdleMs.
//
// It runs in secure-execution mode when it holds the capability, so it is linked statically
// (static-pie), has no run path, reads no environment and takes no arguments.
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "echo_channel.h"
#include "echo_confinement.h"
#include "echo_helper.h"
#include "echo_socket.h"

namespace {

using namespace kav::echo;
using Clock = std::chrono::steady_clock;

// An idle instance still holds raw sockets, which see every ICMP packet of the machine: it
// ends after this long without a request, and the library starts a new one for the next echo.
// Only a test's own build of the program ends sooner.
#ifdef KAVPING_ECHO_TEST_IDLE_MS
constexpr int kIdleMs = KAVPING_ECHO_TEST_IDLE_MS;
#else
constexpr int kIdleMs = 60000;
#endif

// Two sends of one instance for a caller whose real user is not root are at least this far
// apart, the limit ping has always set its users: nobody floods through the capability.
constexpr Clock::duration kUserSendGap = std::chrono::milliseconds(200);

// Whether the program was built to confine itself: sanitizer builds are not (their run-time
// makes calls the filter would kill).
#ifdef KAVPING_ECHO_UNCONFINED
constexpr bool kConfined = false;
#else
constexpr bool kConfined = true;
#endif

// How its buffer checks were compiled, in the built file for the install test to read: glibc's
// effective _FORTIFY_SOURCE level, which is 0 where the definition or optimisation is missing.
// Well-bounded calls leave no other trace, since the compiler drops checks that cannot fail.
#define KAVPING_TEXT(value) #value
#define KAVPING_LEVEL(value) KAVPING_TEXT(value)
[[gnu::used]] const char kFortifyNote[] =
    "kavping-echo buffer checks: _FORTIFY_SOURCE " KAVPING_LEVEL(__USE_FORTIFY_LEVEL);

// Clears every capability set, forbids gaining any again through exec, and keeps the process
// from being traced or dumped by the user who started it (whatever fs.suid_dumpable says), now
// that it no longer holds the capability that kept them out.
bool dropPrivileges() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capset, &header, none) != 0) return false;
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

// A read of the channel that finds no request for kIdleMs fails with EAGAIN.
bool limitIdleReads() {
  const timeval limit{kIdleMs / 1000, kIdleMs % 1000 * 1000};
  return setsockopt(channel::kChannelFd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

// The sends of one instance: unpaced for root, kUserSendGap apart for anybody else.
class Pace {
 public:
  explicit Pace(bool paced) : paced_(paced) {}

  // Waits for the next send's turn, but not past deadline: false when that comes first.
  bool waitForTurn(Clock::time_point deadline) const {
    if (!paced_) return true;
    const auto turn = last_ + kUserSendGap;
    if (turn <= Clock::now()) return true;
    if (!sleepUntil(std::min(turn, deadline))) return false;
    return turn <= deadline;
  }
  void sending() { last_ = Clock::now(); }

 private:
  // The steady clock is CLOCK_MONOTONIC.
  static bool sleepUntil(Clock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec until{static_cast<time_t>(seconds.count()),
                         static_cast<long>((since - seconds) / std::chrono::nanoseconds(1))};
    int rc;
    while ((rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr)) == EINTR) {
    }
    return rc == 0;
  }

  bool paced_;
  Clock::time_point last_ = Clock::time_point::min();  // of the last send
};

// Whether the channel descriptor is what the helper library hands over: our end of a
// SOCK_SEQPACKET socketpair, and not, say, a descriptor left unopened for the raw socket to take.
bool channelIsOurs() {
  int value = 0;
  socklen_t length = sizeof value;
  if (getsockopt(channel::kChannelFd, SOL_SOCKET, SO_DOMAIN, &value, &length) != 0 ||
      value != AF_UNIX)
    return false;
  length = sizeof value;
  return getsockopt(channel::kChannelFd, SOL_SOCKET, SO_TYPE, &value, &length) == 0 &&
         value == SOCK_SEQPACKET;
}

// Closes every descriptor but those this program works with (-1 for one it has not).
void closeOthers(std::array<int, 3> keep) {
  std::ranges::sort(keep);
  unsigned next = 0;
  for (const int fd : keep) {
    if (fd < 0 || static_cast<unsigned>(fd) < next) continue;
    if (static_cast<unsigned>(fd) > next) close_range(next, static_cast<unsigned>(fd) - 1, 0);
    next = static_cast<unsigned>(fd) + 1;
  }
  close_range(next, UINT_MAX, 0);
}

bool tell(std::span<const std::uint8_t> message) {
  ssize_t sent;
  do {
    sent = send(channel::kChannelFd, message.data(), message.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(message.size());
}

channel::Answer serve(EchoSocket& socket, EchoSocket& socket6, Pace& pace,
                      std::span<const std::uint8_t> message) {
  const auto arrived = Clock::now();
  channel::Answer answer;
  channel::Request request;
  answer.refusal = channel::decodeRequest(message, request);
  if (answer.refusal != channel::Refusal::None) {
    answer.status = channel::kRefused;
    return answer;
  }
  answer.family = request.family;
  // The time-out counts from the request's arrival: a wait for its turn is part of it.
  const auto deadline = arrived + std::chrono::milliseconds(request.timeoutMs);
  if (!pace.waitForTurn(deadline)) {
    answer.status = IP_REQ_TIMED_OUT;
    return answer;
  }
  pace.sending();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(deadline - Clock::now(), Clock::duration::zero()));
  EchoOptions options;
  options.ttl = static_cast<std::uint8_t>(request.ttl);
  options.dontFragment = (request.flags & channel::kFlagDontFragment) != 0;
  const auto timeoutMs = static_cast<std::uint32_t>(left.count());
  EchoResult result;
  if (request.family == channel::Family::IPv6) {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    std::ranges::copy(request.address, reinterpret_cast<std::uint8_t*>(&to.sin6_addr));
    to.sin6_scope_id = request.scopeId;
    // Without an ICMPv6 socket (a kernel without IPv6) the echo fails as a general failure.
    if (socket6.fd() >= 0) result = socket6.echo6(to, request.data, options, timeoutMs);
    answer.from = result.from6;
  } else {
    result = socket.echo(channel::ipv4Of(request.address), request.data, options, timeoutMs);
    answer.from = channel::ipv4Address(result.from);
  }
  answer.status = result.status;
  answer.roundTripUs = result.roundTripUs;
  answer.ttl = static_cast<std::int16_t>(result.ttl);
  answer.dataSize = static_cast<std::uint32_t>(result.dataSize);
  return answer;
}

}  // namespace

int main() {
  if (!channelIsOurs()) return 2;
  // The caller's: a capability leaves the real user as it was.
  Pace pace(getuid() != 0);
  EchoSocket socket;
  std::uint32_t error = socket.open(SocketKind::Raw) == EchoSocket::Open::Opened
                            ? 0
                            : static_cast<std::uint32_t>(errno);
  // The ICMPv6 socket is opened while the privilege is there too; without it only IPv6 echoes
  // fail.
  EchoSocket socket6;
  if (error == 0) socket6.open(SocketKind::Raw, true);
  if (!dropPrivileges() && error == 0) error = static_cast<std::uint32_t>(errno);
  closeOthers({channel::kChannelFd, socket.fd(), socket6.fd()});
  if (error == 0 && !limitIdleReads()) error = static_cast<std::uint32_t>(errno);
  // Before the first request is read: from here on only the echo loop's calls are possible.
  if (kConfined && error == 0 && !confine({channel::kChannelFd, socket.fd(), socket6.fd()}))
    error = static_cast<std::uint32_t>(errno);
  if (!tell(channel::encodeReady(error)) || error != 0) return 1;

  // One byte more than the largest request, so that a larger one shows as too large. Of a
  // size the compiler sees, so that the read is checked against it (_FORTIFY_SOURCE).
  static std::array<std::uint8_t, channel::kMaxRequestSize + 1> message;
  for (;;) {
    const ssize_t length = recv(channel::kChannelFd, message.data(), message.size(), 0);
    if (length < 0 && errno == EINTR) continue;
    // Idle for too long, or the parent's end is closed.
    if (length <= 0) return length == 0 || errno == EAGAIN || errno == EWOULDBLOCK ? 0 : 1;
    const auto answer =
        serve(socket, socket6, pace, {message.data(), static_cast<std::size_t>(length)});
    if (!tell(channel::encodeAnswer(answer))) return 1;
  }
}
