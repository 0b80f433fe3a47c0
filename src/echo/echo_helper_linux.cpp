// The echo helper on Linux: one ICMP socket per handle. It prefers a datagram ("ping") socket,
// which needs no privilege where net.ipv4.ping_group_range admits the process's group, and
// falls back to a raw socket, which needs CAP_NET_RAW. Every system call goes through the
// shared table so tests can inject failures.
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "echo_helper.h"
#include "icmp_packet.h"
#include "system_calls.h"

using namespace kav::echo;
namespace icmp = kav::icmp;

namespace {

// Largest IPv4 datagram: a raw read holds at most this.
constexpr std::size_t kMaxDatagram = 65535;
constexpr int kUnknown = -1;

struct EchoSocket {
  int fd = -1;
  bool datagram = false;  // a ping socket: the kernel owns the identifier and the checksum
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  int ttl = kUnknown;  // as last set on the socket, so unchanged options cost no system call
  int pmtuDiscovery = kUnknown;
  bool stale = false;  // the last wait may have left answers behind
  std::vector<std::uint8_t> request;
  std::vector<std::uint8_t> received = std::vector<std::uint8_t>(kMaxDatagram);
  alignas(cmsghdr) std::uint8_t control[512];
};

using Clock = std::chrono::steady_clock;

int setIntOption(int fd, int level, int name, int value) {
  return kav::sys::calls().setsockopt(fd, level, name, &value, sizeof value);
}

// Nearly unique per handle and process, without a system call: the clock and the handle's
// address (randomised per process). A ping socket's kernel picks its own instead.
std::uint16_t makeIdentifier(const EchoSocket* socket) {
  const auto now = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
  auto mixed = now ^ reinterpret_cast<std::uintptr_t>(socket);
  mixed ^= mixed >> 29;
  mixed *= 0xBF58476D1CE4E5B9ull;
  mixed ^= mixed >> 32;
  return static_cast<std::uint16_t>(mixed ^ mixed >> 16);
}

// Lets only what concerns our identifier into a raw socket's queue: echo replies carrying it,
// and errors quoting a request that carries it. Without it, every echo reply and error on the
// machine queues up between our sends and can crowd out our own answer. It only keeps the
// queue short; every packet is still checked in full when read.
int attachIdentifierFilter(int fd, std::uint16_t identifier) {
  sock_filter code[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // X = IP header length
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),   // ICMP type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, icmp::kEchoReply, 0, 2),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),  // the reply's identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 10, 11),
      BPF_STMT(BPF_MISC | BPF_TXA, 0),                         // an error: the quoted IP
      BPF_STMT(BPF_ALU | BPF_ADD | BPF_K, icmp::kHeaderSize),  // header follows ours
      BPF_STMT(BPF_MISC | BPF_TAX, 0),
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0F),
      BPF_STMT(BPF_ALU | BPF_LSH | BPF_K, 2),
      BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),  // the quoted request
      BPF_STMT(BPF_MISC | BPF_TAX, 0),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),  // its identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
  return kav::sys::calls().setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// Opens the socket: a ping socket where allowed, else a raw one. False leaves errno's reason.
bool openSocket(EchoSocket& socket) {
  const auto& calls = kav::sys::calls();
  int fd = calls.socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  socket.datagram = fd >= 0;
  if (fd < 0) fd = calls.socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return false;
  int rc;
  if (socket.datagram) {
    // Without IP_RECVERR a ping socket never sees the ICMP errors routers send back.
    rc = setIntOption(fd, IPPROTO_IP, IP_RECVERR, 1);
    if (rc == 0) rc = setIntOption(fd, IPPROTO_IP, IP_RECVTTL, 1);
  } else {
    // A raw socket sees all ICMP on the machine: keep only what can answer an echo.
    icmp_filter filter{};
    filter.data = ~((1u << icmp::kEchoReply) | (1u << icmp::kDestinationUnreachable) |
                    (1u << icmp::kSourceQuench) | (1u << icmp::kTimeExceeded) |
                    (1u << icmp::kParameterProblem));
    rc = calls.setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    if (rc == 0) rc = attachIdentifierFilter(fd, socket.identifier);
  }
  if (rc != 0) {
    const int reason = errno;
    calls.close(fd);
    errno = reason;
    return false;
  }
  socket.fd = fd;
  return true;
}

// Applies TTL and Don't-Fragment when they differ from what the socket has.
bool applyOptions(EchoSocket& socket, const IP_OPTION_INFORMATION* options) {
  const std::uint8_t ttlByte = options != nullptr ? options->Ttl : 0;
  const bool dontFragment = options != nullptr && (options->Flags & IP_FLAG_DF) != 0;
  // TTL 0 asks for the system's default, which IP_TTL takes as -1.
  const int ttl = ttlByte == 0 ? -1 : ttlByte;
  // The kernel's default sets DF, so "may fragment" is set explicitly too.
  const int discovery = dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  if (socket.ttl != ttl) {
    if (setIntOption(socket.fd, IPPROTO_IP, IP_TTL, ttl) != 0) return false;
    socket.ttl = ttl;
  }
  if (socket.pmtuDiscovery != discovery) {
    if (setIntOption(socket.fd, IPPROTO_IP, IP_MTU_DISCOVER, discovery) != 0) return false;
    socket.pmtuDiscovery = discovery;
  }
  return true;
}

std::uint32_t sendErrorStatus(int error) {
  switch (error) {
    case ENETUNREACH: return IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH: return IP_DEST_HOST_UNREACHABLE;
    case EMSGSIZE: return IP_PACKET_TOO_BIG;
    case ENOBUFS: return IP_NO_RESOURCES;
    default: return IP_GENERAL_FAILURE;
  }
}

// The outcome an ICMP error stands for; nothing when it is no outcome (a redirect).
std::optional<std::uint32_t> errorStatus(std::uint8_t type, std::uint8_t code) {
  switch (type) {
    case icmp::kDestinationUnreachable:
      switch (code) {
        case ICMP_NET_UNREACH:
        case ICMP_NET_UNKNOWN:
        case ICMP_NET_ANO:
        case ICMP_NET_UNR_TOS: return IP_DEST_NET_UNREACHABLE;
        case ICMP_HOST_UNREACH:
        case ICMP_HOST_UNKNOWN:
        case ICMP_HOST_ISOLATED:
        case ICMP_HOST_ANO:
        case ICMP_HOST_UNR_TOS:
        case ICMP_PKT_FILTERED:
        case ICMP_PREC_VIOLATION:
        case ICMP_PREC_CUTOFF: return IP_DEST_HOST_UNREACHABLE;
        case ICMP_PROT_UNREACH: return IP_DEST_PROT_UNREACHABLE;
        case ICMP_PORT_UNREACH: return IP_DEST_PORT_UNREACHABLE;
        case ICMP_FRAG_NEEDED: return IP_PACKET_TOO_BIG;
        case ICMP_SR_FAILED: return IP_BAD_ROUTE;
        default: return IP_GENERAL_FAILURE;
      }
    case icmp::kTimeExceeded:
      return code == ICMP_EXC_FRAGTIME ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case icmp::kParameterProblem: return IP_PARAM_PROBLEM;
    case icmp::kSourceQuench: return IP_SOURCE_QUENCH;
    default: return std::nullopt;
  }
}

struct Outcome {
  std::uint32_t status = IP_REQ_TIMED_OUT;
  std::uint32_t from = 0;
  int ttl = kUnknown;
  std::span<const std::uint8_t> data;
};

// Reads one datagram without blocking. Nothing when none is there or the read failed; errno
// then tells which.
std::optional<icmp::Message> readOne(EchoSocket& socket, bool errorQueue) {
  sockaddr_in name{};
  iovec io{socket.received.data(), socket.received.size()};
  msghdr header{};
  header.msg_name = &name;
  header.msg_namelen = sizeof name;
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  header.msg_control = socket.control;
  header.msg_controllen = sizeof socket.control;
  const int flags = MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0);
  ssize_t length;
  do {
    length = kav::sys::calls().recvmsg(socket.fd, &header, flags);
  } while (length < 0 && errno == EINTR);
  if (length < 0) return std::nullopt;
  errno = 0;
  if (header.msg_flags & MSG_TRUNC) return std::nullopt;
  icmp::Datagram datagram;
  datagram.framing = errorQueue        ? icmp::Framing::ErrorQueue
                     : socket.datagram ? icmp::Framing::IcmpOnly
                                       : icmp::Framing::IpHeader;
  datagram.bytes = {socket.received.data(), static_cast<std::size_t>(length)};
  datagram.control = {socket.control,
                      std::min<std::size_t>(header.msg_controllen, sizeof socket.control)};
  datagram.name = {reinterpret_cast<const std::uint8_t*>(&name),
                   std::min<std::size_t>(header.msg_namelen, sizeof name)};
  return icmp::parseDatagram(datagram);
}

// Whether a message answers the request just sent; sets the outcome when it does.
bool answers(const EchoSocket& socket, const icmp::Message& message, std::uint32_t destination,
             std::span<const std::uint8_t> payload, Outcome& outcome) {
  if (message.sequence != socket.sequence) return false;
  // A ping socket's kernel rewrites the identifier and only hands this socket its own.
  if (!socket.datagram && message.identifier != socket.identifier) return false;
  if (!socket.datagram && icmp::internetChecksum(message.icmp) != 0) return false;
  if (message.kind == icmp::Message::Kind::EchoReply) {
    if (message.from != destination || !std::ranges::equal(message.data, payload)) return false;
    outcome.status = IP_SUCCESS;
    outcome.data = message.data;
  } else {
    if (!message.destinationKnown || message.destination != destination) return false;
    const auto status = errorStatus(message.type, message.code);
    if (!status) return false;
    outcome.status = *status;
  }
  outcome.from = message.from;
  outcome.ttl = message.ttl;
  return true;
}

// Throws away what earlier sends left behind, so that the receive queue has room for this one.
void drain(EchoSocket& socket) {
  // The error queue first: while it holds an error, a plain read reports that error instead.
  for (const bool errorQueue : {true, false}) {
    if (errorQueue && !socket.datagram) continue;
    for (int i = 0; i < 1024; ++i)
      if (!readOne(socket, errorQueue) && errno != 0) break;
  }
}

enum class Wait { Answered, TimedOut, Failed };

// Waits for the answer to the request just sent, which sets the outcome.
Wait awaitAnswer(EchoSocket& socket, std::uint32_t destination,
                 std::span<const std::uint8_t> payload, Clock::time_point deadline,
                 Outcome& outcome) {
  const auto& calls = kav::sys::calls();
  // On loopback the answer is usually there when sendto returns: read before waiting.
  bool wait = false;
  bool errorQueue = false;
  for (;;) {
    if (wait) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          std::max(deadline - Clock::now(), Clock::duration::zero()));
      pollfd ready{socket.fd, POLLIN, 0};
      const int rc =
          calls.poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
      if (rc < 0) {
        if (errno == EINTR) continue;
        return Wait::Failed;
      }
      if (rc == 0) {
        if (Clock::now() >= deadline) return Wait::TimedOut;
        continue;
      }
      if (ready.revents & POLLNVAL) return Wait::Failed;
      // An error from the network waits on the error queue (ping sockets with IP_RECVERR).
      errorQueue = socket.datagram && (ready.revents & POLLERR) != 0;
    }
    const auto message = readOne(socket, errorQueue);
    if (message && answers(socket, *message, destination, payload, outcome)) return Wait::Answered;
    // A message that is not ours, or malformed, leaves errno 0: read on.
    wait = !message && errno != 0;
    if (wait && errno != EAGAIN && errno != EWOULDBLOCK) {
      // On a ping socket a plain read reports a network error once; the error itself stays on
      // the error queue, which the next poll shows.
      if (!socket.datagram || errorQueue) return Wait::Failed;
    }
    errorQueue = false;
  }
}

void writeReply(void* buffer, const Outcome& outcome, std::uint32_t roundTripMs) {
  ICMP_ECHO_REPLY reply{};
  reply.Address = outcome.from;
  reply.Status = outcome.status;
  reply.RoundTripTime = roundTripMs;
  reply.DataSize = static_cast<std::uint16_t>(outcome.data.size());
  reply.Data = sizeof reply;
  if (outcome.ttl != kUnknown) reply.Options.Ttl = static_cast<std::uint8_t>(outcome.ttl);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::memcpy(bytes, &reply, sizeof reply);
  if (!outcome.data.empty())
    std::memcpy(bytes + sizeof reply, outcome.data.data(), outcome.data.size());
}

std::uint32_t fail(std::uint32_t status) {
  errno = static_cast<int>(status);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) IcmpHandle IcmpCreateFile() {
  auto socket = std::make_unique<EchoSocket>();
  socket->identifier = makeIdentifier(socket.get());
  if (!openSocket(*socket)) return INVALID_HANDLE_VALUE;
  errno = 0;
  return socket.release();
}

extern "C" __attribute__((visibility("default"))) int IcmpCloseHandle(IcmpHandle handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return 0;
  }
  auto* socket = static_cast<EchoSocket*>(handle);
  const int rc = kav::sys::calls().close(socket->fd);
  delete socket;
  return rc == 0 ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) std::uint32_t IcmpSendEcho(
    IcmpHandle handle, std::uint32_t destination, const void* requestData,
    std::uint16_t requestSize, const IP_OPTION_INFORMATION* requestOptions, void* replyBuffer,
    std::uint32_t replySize, std::uint32_t timeoutMs) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return fail(IP_GENERAL_FAILURE);
  if (requestData == nullptr && requestSize != 0) return fail(IP_BAD_REQ);
  if (replyBuffer == nullptr || replySize < sizeof(ICMP_ECHO_REPLY) + requestSize)
    return fail(IP_BUF_TOO_SMALL);
  auto& socket = *static_cast<EchoSocket*>(handle);
  const auto& calls = kav::sys::calls();

  if (socket.stale) drain(socket);
  socket.stale = true;
  if (!applyOptions(socket, requestOptions)) return fail(IP_GENERAL_FAILURE);

  // The request: type, code, checksum, identifier, sequence, then the data.
  ++socket.sequence;
  const std::span<const std::uint8_t> payload{static_cast<const std::uint8_t*>(requestData),
                                              requestSize};
  auto& request = socket.request;
  request.assign(icmp::kHeaderSize, 0);
  request[0] = icmp::kEchoRequest;
  request[4] = static_cast<std::uint8_t>(socket.identifier >> 8);
  request[5] = static_cast<std::uint8_t>(socket.identifier);
  request[6] = static_cast<std::uint8_t>(socket.sequence >> 8);
  request[7] = static_cast<std::uint8_t>(socket.sequence);
  request.insert(request.end(), payload.begin(), payload.end());
  const std::uint16_t checksum = icmp::internetChecksum(request);
  request[2] = static_cast<std::uint8_t>(checksum >> 8);
  request[3] = static_cast<std::uint8_t>(checksum);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = destination;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  ssize_t sent;
  do {
    sent = calls.sendto(socket.fd, request.data(), request.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return fail(sendErrorStatus(errno));
  if (static_cast<std::size_t>(sent) != request.size()) return fail(IP_GENERAL_FAILURE);

  Outcome outcome;
  const Wait wait = awaitAnswer(socket, destination, payload, deadline, outcome);
  if (wait == Wait::Failed) return fail(IP_GENERAL_FAILURE);

  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  const auto roundTripMs = static_cast<std::uint32_t>(elapsed.count() / 1000);
  writeReply(replyBuffer, outcome, wait == Wait::Answered ? roundTripMs : 0);
  if (outcome.status != IP_SUCCESS) return fail(outcome.status);
  socket.stale = false;
  errno = 0;
  return 1;
}
