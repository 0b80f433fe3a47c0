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
  EchoSocket socket;  // open: the ping socket route
  EchoProgram program;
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
  path.replace(path.rfind('/') + 1, std::string::npos, channel::kProgramName);
  return path;
}

// The echo through the program: its answer, as the echo socket would have given it.
EchoResult echoThroughProgram(Handle& handle, std::uint32_t destination,
                              std::span<const std::uint8_t> data, const EchoOptions& options,
                              std::uint32_t timeoutMs) {
  channel::Request request;
  request.address = channel::ipv4Address(destination);
  request.flags = options.dontFragment ? channel::kFlagDontFragment : 0;
  request.timeoutMs = static_cast<std::int32_t>(timeoutMs);
  request.ttl = options.ttl;
  request.data = data;
  channel::encodeRequest(request, handle.message);
  channel::Answer answer;
  EchoResult result;
  if (!handle.program.exchange(handle.message, answer,
                               static_cast<int>(timeoutMs) + kProgramSlackMs))
    return result;
  if (answer.status == channel::kRefused) {
    result.status = IP_BAD_REQ;
    return result;
  }
  // A reply's data is the request's; anything else from the program is a failure of its own.
  const bool known = answer.status == IP_SUCCESS ||
                     (answer.status >= IP_BUF_TOO_SMALL && answer.status <= IP_GENERAL_FAILURE);
  if (!known || answer.family != channel::Family::IPv4 ||
      (answer.status == IP_SUCCESS && answer.dataSize != data.size()))
    return result;
  result.status = answer.status;
  result.from = channel::ipv4Of(answer.from);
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

std::uint32_t fail(std::uint32_t status) {
  errno = static_cast<int>(status);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) IcmpHandle IcmpCreateFile() {
  auto handle = std::make_unique<Handle>();
  const auto opened = handle->socket.open(SocketKind::Ping);
  if (opened != EchoSocket::Open::Opened) {
    if (opened != EchoSocket::Open::NoSocket || !pingSocketRefused(errno))
      return INVALID_HANDLE_VALUE;
    const std::string path = programPath();
    if (path.empty()) {
      errno = ENOENT;
      return INVALID_HANDLE_VALUE;
    }
    if (!handle->program.start(path)) return INVALID_HANDLE_VALUE;
  }
  errno = 0;
  return handle.release();
}

extern "C" __attribute__((visibility("default"))) int IcmpCloseHandle(IcmpHandle handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return 0;
  }
  auto* echo = static_cast<Handle*>(handle);
  const bool closed = echo->socket.close() && echo->program.stop();
  delete echo;
  return closed ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) std::uint32_t IcmpSendEcho(
    IcmpHandle handle, std::uint32_t destination, const void* requestData,
    std::uint16_t requestSize, const IP_OPTION_INFORMATION* requestOptions, void* replyBuffer,
    std::uint32_t replySize, std::uint32_t timeoutMs) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return fail(IP_GENERAL_FAILURE);
  if (requestData == nullptr && requestSize != 0) return fail(IP_BAD_REQ);
  if (replyBuffer == nullptr || replySize < sizeof(ICMP_ECHO_REPLY) + requestSize)
    return fail(IP_BUF_TOO_SMALL);
  // The same bounds on both routes: the echo program refuses more.
  if (requestSize > channel::kMaxData) return fail(IP_PACKET_TOO_BIG);
  if (timeoutMs > static_cast<std::uint32_t>(channel::kMaxTimeoutMs)) return fail(IP_BAD_REQ);
  auto& echo = *static_cast<Handle*>(handle);

  EchoOptions options;
  if (requestOptions != nullptr) {
    options.ttl = requestOptions->Ttl;
    options.dontFragment = (requestOptions->Flags & IP_FLAG_DF) != 0;
  }
  const std::span<const std::uint8_t> data{static_cast<const std::uint8_t*>(requestData),
                                           requestSize};
  const EchoResult result = echo.socket.fd() >= 0
                                ? echo.socket.echo(destination, data, options, timeoutMs)
                                : echoThroughProgram(echo, destination, data, options, timeoutMs);
  writeReply(replyBuffer, result, data);
  echo.lastRoundTripUs = result.roundTripUs;
  if (result.status != IP_SUCCESS) return fail(result.status);
  errno = 0;
  return 1;
}

extern "C" __attribute__((visibility("default"))) std::uint32_t IcmpLastRoundTripMicroseconds(
    IcmpHandle handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return 0;
  return static_cast<Handle*>(handle)->lastRoundTripUs;
}
