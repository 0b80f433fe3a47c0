// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// kavping-echo: the only part of KavPing that may hold CAP_NET_RAW. The helper library starts
// it where ICMP datagram sockets are refused. It opens its raw sockets (ICMP and ICMPv6), gives up
// every privilege, and then sends for its parent only echo requests that passed decodeRequest,
// answering each with the parsed outcome over the socketpair on descriptor kChannelFd. The raw
// socket never leaves this process. It ends when its parent closes its end.
//
// It runs in secure-execution mode when it holds the capability, so it links our code
// statically, has no run path, reads no environment and takes no arguments.
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "echo_channel.h"
#include "echo_socket.h"

namespace {

using namespace kav::echo;

// Clears every capability set and forbids gaining any again through exec.
bool dropPrivileges() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capset, &header, none) != 0) return false;
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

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

channel::Answer serve(EchoSocket& socket, EchoSocket& socket6,
                      std::span<const std::uint8_t> message) {
  channel::Answer answer;
  channel::Request request;
  answer.refusal = channel::decodeRequest(message, request);
  if (answer.refusal != channel::Refusal::None) {
    answer.status = channel::kRefused;
    return answer;
  }
  EchoOptions options;
  options.ttl = static_cast<std::uint8_t>(request.ttl);
  options.dontFragment = (request.flags & channel::kFlagDontFragment) != 0;
  const auto timeoutMs = static_cast<std::uint32_t>(request.timeoutMs);
  EchoResult result;
  if (request.family == channel::Family::IPv6) {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    std::ranges::copy(request.address, reinterpret_cast<std::uint8_t*>(&to.sin6_addr));
    to.sin6_scope_id = request.scopeId;
    // Without an ICMPv6 socket (a kernel without IPv6) the echo fails as a general failure.
    if (socket6.fd() >= 0) result = socket6.echo6(to, request.data, options, timeoutMs);
    answer.family = channel::Family::IPv6;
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
  if (!tell(channel::encodeReady(error)) || error != 0) return 1;

  // One byte more than the largest request, so that a larger one shows as too large.
  std::vector<std::uint8_t> message(channel::kMaxRequestSize + 1);
  for (;;) {
    const ssize_t length = recv(channel::kChannelFd, message.data(), message.size(), 0);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return 0;  // the parent's end is closed
    const auto answer = serve(socket, socket6, {message.data(), static_cast<std::size_t>(length)});
    if (!tell(channel::encodeAnswer(answer))) return 1;
  }
}
