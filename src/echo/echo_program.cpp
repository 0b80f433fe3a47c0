// kavping-echo: the only part of KavPing that may hold CAP_NET_RAW. The helper library starts
// it where ICMP datagram sockets are refused. It opens its raw socket, gives up every
// privilege, and then sends for its parent only echo requests that passed decodeRequest,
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

// Closes every descriptor but the two this program works with.
void closeOthers(int a, int b) {
  const unsigned low = static_cast<unsigned>(a < b ? a : b);
  const unsigned high = static_cast<unsigned>(a < b ? b : a);
  if (low > 0) close_range(0, low - 1, 0);
  if (high > low + 1) close_range(low + 1, high - 1, 0);
  close_range(high + 1, UINT_MAX, 0);
}

bool tell(std::span<const std::uint8_t> message) {
  ssize_t sent;
  do {
    sent = send(channel::kChannelFd, message.data(), message.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(message.size());
}

channel::Answer serve(EchoSocket& socket, std::span<const std::uint8_t> message) {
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
  const EchoResult result = socket.echo(channel::ipv4Of(request.address), request.data, options,
                                        static_cast<std::uint32_t>(request.timeoutMs));
  answer.status = result.status;
  answer.roundTripUs = result.roundTripUs;
  answer.ttl = static_cast<std::int16_t>(result.ttl);
  answer.from = channel::ipv4Address(result.from);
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
  if (!dropPrivileges() && error == 0) error = static_cast<std::uint32_t>(errno);
  closeOthers(channel::kChannelFd, socket.fd() >= 0 ? socket.fd() : channel::kChannelFd);
  if (!tell(channel::encodeReady(error)) || error != 0) return 1;

  // One byte more than the largest request, so that a larger one shows as too large.
  std::vector<std::uint8_t> message(channel::kMaxRequestSize + 1);
  for (;;) {
    const ssize_t length = recv(channel::kChannelFd, message.data(), message.size(), 0);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return 0;  // the parent's end is closed
    const auto answer = serve(socket, {message.data(), static_cast<std::size_t>(length)});
    if (!tell(channel::encodeAnswer(answer))) return 1;
  }
}
