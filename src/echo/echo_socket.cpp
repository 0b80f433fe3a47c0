// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The echo over one ICMP socket, on Linux. It counts only the answer to its own request: same
// sequence number, source and data, and on a raw socket also our identifier and a good
// checksum.
#include "echo_socket.h"

#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "icmp_packet.h"
#include "system_calls.h"

namespace icmp = kav::icmp;

namespace kav::echo {

namespace {

// Largest IPv4 datagram: a raw read holds at most this (an ICMPv6 read, without its IPv6
// header, no more either).
constexpr std::size_t kMaxDatagram = 65535;
constexpr int kUnknown = -1;

using Clock = std::chrono::steady_clock;
// The clock of the kernel's receive timestamps (SO_TIMESTAMPNS).
using WallClock = std::chrono::system_clock;

// How far a kernel-timed round trip may exceed the monotonic one before it counts as a clock
// step: the kernel stamps the answer before we read it, so it is normally the shorter one.
constexpr std::chrono::microseconds kClockStepSlack{1000};

}  // namespace

struct EchoSocket::State {
  int fd = -1;
  bool datagram = false;  // a ping socket: the kernel owns the identifier and the checksum
  bool ipv6 = false;      // ICMPv6: the kernel owns the checksum on both kinds
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  int ttl = kUnknown;  // as last set on the socket, so unchanged options cost no system call
  int pmtuDiscovery = kUnknown;
  bool stale = false;  // the last wait may have left answers behind
  std::vector<std::uint8_t> request;
  std::vector<std::uint8_t> received;  // sized when the socket opens
  alignas(cmsghdr) std::uint8_t control[512];
};

namespace {

using State = EchoSocket::State;

// Where the request just sent went: what its answer must come from, or an error must quote.
struct Target {
  std::uint32_t v4 = 0;
  icmp::Address6 v6{};
};

int setIntOption(int fd, int level, int name, int value) {
  return kav::sys::calls().setsockopt(fd, level, name, &value, sizeof value);
}

// Nearly unique per socket and process, without a system call: the clock and the state's
// address (randomised per process). A ping socket's kernel picks its own instead.
std::uint16_t makeIdentifier(const State* socket) {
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

// The same for a raw ICMPv6 socket, which gets no IP header: an echo reply's identifier is at
// 4, and an error quotes the fixed 40-byte IPv6 header of our request before the request.
int attachIdentifierFilter6(int fd, std::uint16_t identifier) {
  constexpr std::uint32_t kQuotedIdentifier = icmp::kHeaderSize + 40 + 4;
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0),  // ICMPv6 type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, icmp::kV6EchoReply, 0, 2),
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4),  // the reply's identifier
      BPF_STMT(BPF_JMP | BPF_JA, 1),
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kQuotedIdentifier),  // an error: the quoted request's
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
  return kav::sys::calls().setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// The options of an ICMPv6 socket: errors and hop limits for a ping socket, and for a raw one
// filters that let in only what can answer our echo. 0 or -1 with errno.
int setIcmp6Options(int fd, bool datagram, std::uint16_t identifier) {
  if (datagram) {
    const int rc = setIntOption(fd, IPPROTO_IPV6, IPV6_RECVERR, 1);
    return rc == 0 ? setIntOption(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, 1) : rc;
  }
  icmp6_filter filter;
  ICMP6_FILTER_SETBLOCKALL(&filter);
  for (const std::uint8_t type :
       {icmp::kV6EchoReply, icmp::kV6DestinationUnreachable, icmp::kV6PacketTooBig,
        icmp::kV6TimeExceeded, icmp::kV6ParameterProblem})
    ICMP6_FILTER_SETPASS(type, &filter);
  int rc = kav::sys::calls().setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
  if (rc == 0) rc = attachIdentifierFilter6(fd, identifier);
  return rc == 0 ? setIntOption(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, 1) : rc;
}

// Opens the socket of that kind. Anything but Opened leaves errno's reason.
EchoSocket::Open openSocket(State& socket, SocketKind kind, bool ipv6) {
  const auto& calls = kav::sys::calls();
  socket.datagram = kind == SocketKind::Ping;
  socket.ipv6 = ipv6;
  const int fd = calls.socket(ipv6 ? AF_INET6 : AF_INET,
                              (socket.datagram ? SOCK_DGRAM : SOCK_RAW) | SOCK_CLOEXEC,
                              ipv6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP});
  if (fd < 0) return EchoSocket::Open::NoSocket;
  int rc;
  if (ipv6) {
    rc = setIcmp6Options(fd, socket.datagram, socket.identifier);
  } else if (socket.datagram) {
    // Without IP_RECVERR a ping socket never sees the ICMP errors routers send back.
    rc = setIntOption(fd, IPPROTO_IP, IP_RECVERR, 1);
    if (rc == 0) rc = setIntOption(fd, IPPROTO_IP, IP_RECVTTL, 1);
  } else {
    // A raw socket sees all ICMP on the machine: keep only what can answer an echo.
    icmp_filter filter{};
    filter.data = ~((1u << icmp::kEchoReply) | (1u << icmp::kDestinationUnreachable) |
                    (1u << icmp::kTimeExceeded) | (1u << icmp::kParameterProblem));
    rc = calls.setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    if (rc == 0) rc = attachIdentifierFilter(fd, socket.identifier);
  }
  // The kernel's receive time leaves out the wake-up and the read; a socket without it is timed
  // by the monotonic clock alone.
  if (rc == 0) setIntOption(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1);
  if (rc != 0) {
    const int reason = errno;
    calls.close(fd);
    errno = reason;
    return EchoSocket::Open::NoOptions;
  }
  socket.fd = fd;
  socket.received.resize(kMaxDatagram);
  return EchoSocket::Open::Opened;
}

// Applies TTL and Don't-Fragment when they differ from what the socket has.
bool applyOptions(State& socket, const EchoOptions& options) {
  // TTL 0 asks for the system's default, which IP_TTL takes as -1.
  const int ttl = options.ttl == 0 ? -1 : options.ttl;
  if (socket.ipv6) {
    // The hop limit. IPv6 routers never fragment, so there is no Don't-Fragment to set.
    if (socket.ttl != ttl) {
      if (setIntOption(socket.fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, ttl) != 0) return false;
      socket.ttl = ttl;
    }
    return true;
  }
  // The kernel's default sets DF, so "may fragment" is set explicitly too.
  const int discovery = options.dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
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

// The outcome an ICMP error stands for; nothing when it is no outcome: a redirect, or a Source
// Quench, which RFC 6633 deprecates and says to ignore.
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
    default: return std::nullopt;
  }
}

// The outcome an ICMPv6 error stands for (RFC 4443), as its IPv4 counterpart would be.
std::optional<std::uint32_t> errorStatus6(std::uint8_t type, std::uint8_t code) {
  switch (type) {
    case icmp::kV6DestinationUnreachable:
      switch (code) {
        case ICMP6_DST_UNREACH_NOROUTE: return IP_DEST_NET_UNREACHABLE;
        case ICMP6_DST_UNREACH_ADMIN:  // as IPv4's "administratively filtered"
        case ICMP6_DST_UNREACH_BEYONDSCOPE:
        case ICMP6_DST_UNREACH_ADDR:
        case 5:  // source address failed ingress/egress policy
        case 6:  // reject route to destination
          return IP_DEST_HOST_UNREACHABLE;
        case ICMP6_DST_UNREACH_NOPORT: return IP_DEST_PORT_UNREACHABLE;
        default: return IP_GENERAL_FAILURE;
      }
    case icmp::kV6PacketTooBig: return IP_PACKET_TOO_BIG;
    case icmp::kV6TimeExceeded:
      return code == ICMP6_TIME_EXCEED_REASSEMBLY ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case icmp::kV6ParameterProblem: return IP_PARAM_PROBLEM;
    default: return std::nullopt;
  }
}

// Reads one datagram without blocking. Nothing when none is there or the read failed; errno
// then tells which.
std::optional<icmp::Message> readOne(State& socket, bool errorQueue) {
  sockaddr_in6 name{};  // room for either family's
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
  datagram.framing = errorQueue                       ? icmp::Framing::ErrorQueue
                     : socket.datagram || socket.ipv6 ? icmp::Framing::IcmpOnly
                                                      : icmp::Framing::IpHeader;
  datagram.ipv6 = socket.ipv6;
  datagram.bytes = {socket.received.data(), static_cast<std::size_t>(length)};
  datagram.control = {socket.control,
                      std::min<std::size_t>(header.msg_controllen, sizeof socket.control)};
  datagram.name = {reinterpret_cast<const std::uint8_t*>(&name),
                   std::min<std::size_t>(header.msg_namelen, sizeof name)};
  return icmp::parseDatagram(datagram);
}

// Whether a message answers the request just sent; sets the result when it does.
bool answers(const State& socket, const icmp::Message& message, const Target& target,
             std::span<const std::uint8_t> payload, EchoResult& result) {
  if (message.sequence != socket.sequence || message.ipv6 != socket.ipv6) return false;
  // A ping socket's kernel rewrites the identifier and only hands this socket its own.
  if (!socket.datagram && message.identifier != socket.identifier) return false;
  // The kernel checks ICMPv6 checksums, which cover addresses we do not all know.
  if (!socket.datagram && !socket.ipv6 && icmp::internetChecksum(message.icmp) != 0) return false;
  if (message.kind == icmp::Message::Kind::EchoReply) {
    const bool fromTarget = socket.ipv6 ? message.from6 == target.v6 : message.from == target.v4;
    if (!fromTarget || !std::ranges::equal(message.data, payload)) return false;
    result.status = IP_SUCCESS;
    result.dataSize = message.data.size();
  } else {
    const bool quotesTarget =
        socket.ipv6 ? message.destination6 == target.v6 : message.destination == target.v4;
    if (!message.destinationKnown || !quotesTarget) return false;
    const auto status = socket.ipv6 ? errorStatus6(message.type, message.code)
                                    : errorStatus(message.type, message.code);
    if (!status) return false;
    result.status = *status;
  }
  result.from = message.from;
  result.from6 = message.from6;
  result.ttl = message.ttl;
  return true;
}

// Throws away what earlier sends left behind, so that the receive queue has room for this one.
void drain(State& socket) {
  // The error queue first: while it holds an error, a plain read reports that error instead.
  for (const bool errorQueue : {true, false}) {
    if (errorQueue && !socket.datagram) continue;
    for (int i = 0; i < 1024; ++i)
      if (!readOne(socket, errorQueue) && errno != 0) break;
  }
}

enum class Wait { Answered, TimedOut, Failed };

// Waits for the answer to the request just sent, which sets the result and receivedNs (the
// kernel's receive time, 0 when the read had none).
Wait awaitAnswer(State& socket, const Target& target, std::span<const std::uint8_t> payload,
                 Clock::time_point deadline, EchoResult& result, std::int64_t& receivedNs) {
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
    if (message && answers(socket, *message, target, payload, result)) {
      receivedNs = message->receivedNs;
      return Wait::Answered;
    }
    // A message that is not ours, or malformed, leaves errno 0: read on.
    wait = !message && errno != 0;
    if (wait && errno != EAGAIN && errno != EWOULDBLOCK) {
      // On a ping socket a plain read reports a network error once; the error itself stays on
      // the error queue, which the next poll shows.
      if (!socket.datagram || errorQueue) return Wait::Failed;
    }
    errorQueue = false;
    // A queue that never runs dry (a flood of packets that are not ours) must not keep the
    // send past its time-out: the deadline counts on every read, not only on waits.
    if (!wait && Clock::now() >= deadline) return Wait::TimedOut;
  }
}

// The round trip in microseconds: the kernel's receive time less the wall-clock send time where
// there is one and it is plausible, else the monotonic time around the send and the read.
std::uint32_t roundTrip(Clock::time_point start, WallClock::time_point sentAt,
                        std::int64_t receivedNs) {
  using std::chrono::microseconds;
  const auto monotonic = std::chrono::duration_cast<microseconds>(Clock::now() - start);
  auto elapsed = monotonic;
  if (receivedNs != 0) {
    const auto kernel = std::chrono::duration_cast<microseconds>(
        std::chrono::nanoseconds(receivedNs) - sentAt.time_since_epoch());
    // A step of the wall clock between the send and the answer shows as a negative or an
    // overlong time: the monotonic one stands then.
    if (kernel.count() >= 0 && kernel <= monotonic + kClockStepSlack) elapsed = kernel;
  }
  return static_cast<std::uint32_t>(std::min<std::int64_t>(elapsed.count(), UINT32_MAX));
}

}  // namespace

EchoSocket::EchoSocket() : state_(std::make_unique<State>()) {
  state_->identifier = makeIdentifier(state_.get());
}

EchoSocket::~EchoSocket() { close(); }

EchoSocket::Open EchoSocket::open(SocketKind kind, bool ipv6) {
  return openSocket(*state_, kind, ipv6);
}

bool EchoSocket::close() {
  if (state_->fd < 0) return true;
  const int rc = kav::sys::calls().close(state_->fd);
  state_->fd = -1;
  return rc == 0;
}

int EchoSocket::fd() const { return state_->fd; }

namespace {

// Sends one echo request to the address to and waits for its answer.
EchoResult echoTo(State& socket, const sockaddr* to, socklen_t toLength, const Target& target,
                  std::span<const std::uint8_t> data, const EchoOptions& options,
                  std::uint32_t timeoutMs) {
  const auto& calls = kav::sys::calls();
  EchoResult result;

  if (socket.stale) drain(socket);
  socket.stale = true;
  if (!applyOptions(socket, options)) return result;

  // The request: type, code, checksum, identifier, sequence, then the data.
  ++socket.sequence;
  auto& request = socket.request;
  request.assign(icmp::kHeaderSize, 0);
  request[0] = socket.ipv6 ? icmp::kV6EchoRequest : icmp::kEchoRequest;
  request[4] = static_cast<std::uint8_t>(socket.identifier >> 8);
  request[5] = static_cast<std::uint8_t>(socket.identifier);
  request[6] = static_cast<std::uint8_t>(socket.sequence >> 8);
  request[7] = static_cast<std::uint8_t>(socket.sequence);
  request.insert(request.end(), data.begin(), data.end());
  if (!socket.ipv6) {
    // ICMPv6 checksums cover the addresses too, and the kernel fills them in.
    const std::uint16_t checksum = icmp::internetChecksum(request);
    request[2] = static_cast<std::uint8_t>(checksum >> 8);
    request[3] = static_cast<std::uint8_t>(checksum);
  }

  const auto start = Clock::now();
  const auto sentAt = WallClock::now();
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  ssize_t sent;
  do {
    sent = calls.sendto(socket.fd, request.data(), request.size(), 0, to, toLength);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    result.status = sendErrorStatus(errno);
    return result;
  }
  if (static_cast<std::size_t>(sent) != request.size()) return result;

  result.status = IP_REQ_TIMED_OUT;
  std::int64_t receivedNs = 0;
  switch (awaitAnswer(socket, target, data, deadline, result, receivedNs)) {
    case Wait::Answered:
      result.roundTripUs = roundTrip(start, sentAt, receivedNs);
      if (result.status == IP_SUCCESS) socket.stale = false;
      break;
    case Wait::TimedOut: break;
    case Wait::Failed: result.status = IP_GENERAL_FAILURE; break;
  }
  return result;
}

}  // namespace

EchoResult EchoSocket::echo(std::uint32_t destination, std::span<const std::uint8_t> data,
                            const EchoOptions& options, std::uint32_t timeoutMs) {
  if (state_->ipv6) return EchoResult{};
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = destination;
  Target target;
  target.v4 = destination;
  return echoTo(*state_, reinterpret_cast<const sockaddr*>(&to), sizeof to, target, data, options,
                timeoutMs);
}

EchoResult EchoSocket::echo6(const sockaddr_in6& destination, std::span<const std::uint8_t> data,
                             const EchoOptions& options, std::uint32_t timeoutMs) {
  if (!state_->ipv6 || destination.sin6_family != AF_INET6) return EchoResult{};
  Target target;
  std::memcpy(target.v6.data(), &destination.sin6_addr, target.v6.size());
  return echoTo(*state_, reinterpret_cast<const sockaddr*>(&destination), sizeof destination,
                target, data, options, timeoutMs);
}

}  // namespace kav::echo
