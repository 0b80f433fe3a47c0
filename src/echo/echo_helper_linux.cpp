// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The echo helper on Linux. It sends through an ICMP datagram ("ping") socket, which needs no
// privilege where net.ipv4.ping_group_range admits the process's group. Where that socket is
// refused it starts the echo program kavping-echo from beside this library, the only file that
// may hold CAP_NET_RAW, and has it send over its raw socket: the caller's process, with its
// plugins and environment, never holds the privilege.
#include "echo_helper.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "echo_channel.h"
#include "echo_program_client.h"
#include "echo_socket.h"
#include "system_calls.h"

using namespace kav::echo;

namespace {

// How much longer than the echo's own time-out the program may take to answer: it measures
// the time-out itself, so this covers only scheduling on a busy machine.
constexpr int kProgramSlackMs = 2000;

struct Handle {
  bool ipv6 = false;  // from Icmp6CreateFile
  EchoSocket socket;  // open: the ping socket route
  EchoProgram program;
  std::string programPath;  // where the program was started from
  std::vector<std::uint8_t> message;
  std::uint32_t lastRoundTripUs = 0;
};

// Errors with which the kernel refuses a ping socket: the group is outside ping_group_range,
// or the kernel has no ping sockets.
bool pingSocketRefused(int error) {
  return error == EACCES || error == EPERM || error == EPROTONOSUPPORT || error == ESOCKTNOSUPPORT;
}

// The echo program's path: beside this library, wherever it was loaded from.
std::string programPath() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&programPath), &self) == 0 || self.dli_fname == nullptr ||
      self.dli_fname[0] != '/')
    return {};
  std::string path = self.dli_fname;
  path.replace(path.rfind('/') + 1, std::string::npos, kEchoProgramName);
  return path;
}

// The echo through the program to the request's address: its answer, as the echo socket would
// have given it.
EchoResult echoThroughProgram(Handle& handle, channel::Request request,
                              std::span<const std::uint8_t> data, const EchoOptions& options,
                              std::uint32_t timeoutMs) {
  request.flags = options.dontFragment ? channel::kFlagDontFragment : 0;
  request.timeoutMs = static_cast<std::int32_t>(timeoutMs);
  request.ttl = options.ttl;
  request.data = data;
  channel::encodeRequest(request, handle.message);
  channel::Answer answer;
  EchoResult result;
  const int waitMs = static_cast<int>(timeoutMs) + kProgramSlackMs;
  auto exchanged = handle.program.exchange(handle.message, answer, waitMs);
  // A program left idle ends, and the next echo starts a new one.
  if (exchanged == EchoProgram::Exchange::Ended && handle.program.start(handle.programPath))
    exchanged = handle.program.exchange(handle.message, answer, waitMs);
  if (exchanged != EchoProgram::Exchange::Answered) return result;
  if (answer.status == channel::kRefused) {
    result.status = IP_BAD_REQ;
    return result;
  }
  // A reply's data is the request's; anything else from the program is a failure of its own.
  const bool known = answer.status == IP_SUCCESS ||
                     (answer.status >= IP_BUF_TOO_SMALL && answer.status <= IP_GENERAL_FAILURE);
  if (!known || answer.family != request.family ||
      (answer.status == IP_SUCCESS && answer.dataSize != data.size()))
    return result;
  result.status = answer.status;
  result.from = channel::ipv4Of(answer.from);
  result.from6 = answer.from;
  result.ttl = answer.ttl >= 0 && answer.ttl <= 255 ? answer.ttl : -1;
  result.roundTripUs = answer.roundTripUs;
  result.dataSize = answer.status == IP_SUCCESS ? data.size() : 0;
  return result;
}

// The reply header, then the returned data, which for a reply equals the request's.
void writeReply(void* buffer, const EchoResult& result, std::span<const std::uint8_t> data) {
  ICMP_ECHO_REPLY reply{};
  reply.Address = result.from;
  reply.Status = result.status;
  reply.RoundTripTime = result.roundTripUs / 1000;
  reply.DataSize = static_cast<std::uint16_t>(result.dataSize);
  reply.Data = sizeof reply;
  if (result.ttl >= 0) reply.Options.Ttl = static_cast<std::uint8_t>(result.ttl);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::memcpy(bytes, &reply, sizeof reply);
  if (result.dataSize != 0) std::memcpy(bytes + sizeof reply, data.data(), result.dataSize);
}

// The IPv6 reply header, then the returned data.
void writeReply6(void* buffer, const EchoResult& result, std::uint32_t scopeId,
                 std::span<const std::uint8_t> data) {
  ICMPV6_ECHO_REPLY reply{};
  std::memcpy(reply.Address.sin6_addr, result.from6.data(), result.from6.size());
  // Who answered a link-local echo is on the link it went out on.
  in6_addr from;
  std::memcpy(&from, result.from6.data(), sizeof from);
  reply.Address.sin6_scope_id = IN6_IS_ADDR_LINKLOCAL(&from) ? scopeId : 0;
  reply.Status = result.status;
  reply.RoundTripTime = result.roundTripUs / 1000;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::memcpy(bytes, &reply, sizeof reply);
  if (result.dataSize != 0) std::memcpy(bytes + sizeof reply, data.data(), result.dataSize);
}

std::uint32_t fail(std::uint32_t status) {
  errno = static_cast<int>(status);
  return 0;
}

// A send's return and last error, once its reply is written.
std::uint32_t finish(Handle& echo, const EchoResult& result) {
  echo.lastRoundTripUs = result.roundTripUs;
  if (result.status != IP_SUCCESS) return fail(result.status);
  errno = 0;
  return 1;
}

// The handle's state, or null for no handle.
Handle* handleOf(IcmpHandle handle) {
  return handle == nullptr || handle == INVALID_HANDLE_VALUE ? nullptr
                                                             : static_cast<Handle*>(handle);
}

// What is wrong with a send's arguments before anything is sent (a status), or 0. The same
// bounds on both routes: the echo program refuses more.
std::uint32_t checkSend(IcmpHandle handle, const void* requestData, std::uint16_t requestSize,
                        const void* replyBuffer, std::uint32_t replySize, std::size_t headerSize,
                        std::uint32_t timeoutMs) {
  if (handleOf(handle) == nullptr) return IP_GENERAL_FAILURE;
  if (requestData == nullptr && requestSize != 0) return IP_BAD_REQ;
  if (replyBuffer == nullptr || replySize < headerSize + requestSize) return IP_BUF_TOO_SMALL;
  if (requestSize > channel::kMaxData) return IP_PACKET_TOO_BIG;
  if (timeoutMs > static_cast<std::uint32_t>(channel::kMaxTimeoutMs)) return IP_BAD_REQ;
  return IP_SUCCESS;
}

EchoOptions optionsOf(const IP_OPTION_INFORMATION* requestOptions) {
  EchoOptions options;
  if (requestOptions != nullptr) {
    options.ttl = requestOptions->Ttl;
    options.dontFragment = (requestOptions->Flags & IP_FLAG_DF) != 0;
  }
  return options;
}

IcmpHandle createHandle(bool ipv6) {
  auto handle = std::make_unique<Handle>();
  handle->ipv6 = ipv6;
  const auto opened = handle->socket.open(SocketKind::Ping, ipv6);
  if (opened != EchoSocket::Open::Opened) {
    if (opened != EchoSocket::Open::NoSocket || !pingSocketRefused(errno))
      return INVALID_HANDLE_VALUE;
    handle->programPath = programPath();
    if (handle->programPath.empty()) {
      errno = ENOENT;
      return INVALID_HANDLE_VALUE;
    }
    if (!handle->program.start(handle->programPath)) return INVALID_HANDLE_VALUE;
  }
  errno = 0;
  return handle.release();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) IcmpHandle IcmpCreateFile() {
  return createHandle(false);
}

extern "C" __attribute__((visibility("default"))) IcmpHandle Icmp6CreateFile() {
  return createHandle(true);
}

extern "C" __attribute__((visibility("default"))) int IcmpCloseHandle(IcmpHandle handle) {
  auto* echo = handleOf(handle);
  if (echo == nullptr) {
    errno = EBADF;
    return 0;
  }
  const bool closed = echo->socket.close() && echo->program.stop();
  delete echo;
  return closed ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) std::uint32_t IcmpSendEcho(
    IcmpHandle handle, std::uint32_t destination, const void* requestData,
    std::uint16_t requestSize, const IP_OPTION_INFORMATION* requestOptions, void* replyBuffer,
    std::uint32_t replySize, std::uint32_t timeoutMs) {
  if (const auto refused = checkSend(handle, requestData, requestSize, replyBuffer, replySize,
                                     sizeof(ICMP_ECHO_REPLY), timeoutMs))
    return fail(refused);
  auto& echo = *static_cast<Handle*>(handle);
  if (echo.ipv6) return fail(IP_GENERAL_FAILURE);
  // What the echo program would refuse, neither route sends to.
  if (!channel::isEchoAddress4(destination)) return fail(IP_BAD_DESTINATION);

  const EchoOptions options = optionsOf(requestOptions);
  const std::span<const std::uint8_t> data{static_cast<const std::uint8_t*>(requestData),
                                           requestSize};
  channel::Request request;
  request.address = channel::ipv4Address(destination);
  const EchoResult result = echo.socket.fd() >= 0
                                ? echo.socket.echo(destination, data, options, timeoutMs)
                                : echoThroughProgram(echo, request, data, options, timeoutMs);
  writeReply(replyBuffer, result, data);
  return finish(echo, result);
}

extern "C" __attribute__((visibility("default"))) std::uint32_t Icmp6SendEcho2(
    IcmpHandle handle, void* event, void* apcRoutine, void* apcContext, const sockaddr_in6* source,
    const sockaddr_in6* destination, const void* requestData, std::uint16_t requestSize,
    const IP_OPTION_INFORMATION* requestOptions, void* replyBuffer, std::uint32_t replySize,
    std::uint32_t timeoutMs) {
  if (const auto refused = checkSend(handle, requestData, requestSize, replyBuffer, replySize,
                                     sizeof(ICMPV6_ECHO_REPLY), timeoutMs))
    return fail(refused);
  auto& echo = *static_cast<Handle*>(handle);
  if (!echo.ipv6) return fail(IP_GENERAL_FAILURE);
  // Only the waiting form, from whatever source the routing picks.
  if (event != nullptr || apcRoutine != nullptr || apcContext != nullptr) return fail(IP_BAD_REQ);
  if (source != nullptr &&
      (source->sin6_family != AF_INET6 || !IN6_IS_ADDR_UNSPECIFIED(&source->sin6_addr)))
    return fail(IP_BAD_REQ);
  if (destination == nullptr || destination->sin6_family != AF_INET6)
    return fail(IP_BAD_DESTINATION);
  channel::Request request;
  request.family = channel::Family::IPv6;
  std::memcpy(request.address.data(), &destination->sin6_addr, request.address.size());
  request.scopeId = destination->sin6_scope_id;
  // What the echo program would refuse, neither route sends to.
  if (!channel::isEchoAddress6(request.address)) return fail(IP_BAD_DESTINATION);

  const EchoOptions options = optionsOf(requestOptions);
  const std::span<const std::uint8_t> data{static_cast<const std::uint8_t*>(requestData),
                                           requestSize};
  const EchoResult result = echo.socket.fd() >= 0
                                ? echo.socket.echo6(*destination, data, options, timeoutMs)
                                : echoThroughProgram(echo, request, data, options, timeoutMs);
  writeReply6(replyBuffer, result, destination->sin6_scope_id, data);
  return finish(echo, result);
}

extern "C" __attribute__((visibility("default"))) std::uint32_t IcmpLastRoundTripMicroseconds(
    IcmpHandle handle) {
  const Handle* echo = handleOf(handle);
  return echo != nullptr ? echo->lastRoundTripUs : 0;
}
