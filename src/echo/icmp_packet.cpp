// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "icmp_packet.h"

#include <netinet/in.h>
#include <sys/socket.h>
// clang-format off
#include <time.h>  // before linux/errqueue.h, which uses timespec without including it
#include <linux/errqueue.h>
// clang-format on

#include <cstring>

namespace kav::icmp {
namespace {

constexpr std::size_t kIpHeaderMin = 20;
constexpr std::size_t kIpv6HeaderSize = 40;

std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::uint32_t address(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

bool isError(std::uint8_t type) {
  return type == kDestinationUnreachable || type == kSourceQuench || type == kRedirect ||
         type == kTimeExceeded || type == kParameterProblem;
}

bool isError6(std::uint8_t type) {
  return type == kV6DestinationUnreachable || type == kV6PacketTooBig || type == kV6TimeExceeded ||
         type == kV6ParameterProblem;
}

// Length of a valid IPv4 header at the start of bytes, or 0.
std::size_t ipHeaderLength(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kIpHeaderMin || bytes[0] >> 4 != 4) return 0;
  const std::size_t length = std::size_t{bytes[0] & 0x0Fu} * 4;
  if (length < kIpHeaderMin || length > bytes.size()) return 0;
  return length;
}

// The identifier and sequence of our echo request, from the quoted start of it.
bool readQuotedRequest(std::span<const std::uint8_t> icmp, Message& message) {
  if (icmp.size() < kHeaderSize || icmp[0] != (message.ipv6 ? kV6EchoRequest : kEchoRequest))
    return false;
  message.identifier = be16(icmp, 4);
  message.sequence = be16(icmp, 6);
  return true;
}

// Type, code and the whole message; for an echo reply (replyType) also its identifier,
// sequence and data, else it is taken for an error. False when shorter than a header.
bool readHeader(std::span<const std::uint8_t> icmp, std::uint8_t replyType, Message& message) {
  if (icmp.size() < kHeaderSize) return false;
  message.type = icmp[0];
  message.code = icmp[1];
  message.icmp = icmp;
  message.kind = message.type == replyType ? Message::Kind::EchoReply : Message::Kind::Error;
  if (message.kind == Message::Kind::EchoReply) {
    message.identifier = be16(icmp, 4);
    message.sequence = be16(icmp, 6);
    message.data = icmp.subspan(kHeaderSize);
  }
  return true;
}

// An ICMP message alone: an echo reply, or an error quoting our request's IP header and the
// first 8 bytes of the request.
std::optional<Message> parseIcmp(std::span<const std::uint8_t> icmp, Message message) {
  if (!readHeader(icmp, kEchoReply, message)) return std::nullopt;
  if (message.kind == Message::Kind::EchoReply) return message;
  if (!isError(message.type)) return std::nullopt;
  const auto quoted = icmp.subspan(kHeaderSize);
  const std::size_t quotedHeader = ipHeaderLength(quoted);
  if (quotedHeader == 0 || quoted[9] != IPPROTO_ICMP) return std::nullopt;
  if (!readQuotedRequest(quoted.subspan(quotedHeader), message)) return std::nullopt;
  message.destination = address(quoted, 16);
  message.destinationKnown = true;
  return message;
}

// An ICMPv6 message alone: an echo reply, or an error quoting our request's IPv6 header (our
// requests carry no extension headers) and the start of the request.
std::optional<Message> parseIcmp6(std::span<const std::uint8_t> icmp, Message message) {
  if (!readHeader(icmp, kV6EchoReply, message)) return std::nullopt;
  if (message.kind == Message::Kind::EchoReply) return message;
  if (!isError6(message.type)) return std::nullopt;
  const auto quoted = icmp.subspan(kHeaderSize);
  if (quoted.size() < kIpv6HeaderSize || quoted[0] >> 4 != 6 || quoted[6] != IPPROTO_ICMPV6)
    return std::nullopt;
  if (!readQuotedRequest(quoted.subspan(kIpv6HeaderSize), message)) return std::nullopt;
  std::memcpy(message.destination6.data(), quoted.data() + 24, message.destination6.size());
  message.destinationKnown = true;
  return message;
}

// Calls visit(level, type, data) for each well-formed control message, stopping at the first
// one that does not fit.
template <typename Visit>
void forEachControlMessage(std::span<const std::uint8_t> control, Visit visit) {
  std::size_t offset = 0;
  while (control.size() - offset >= sizeof(cmsghdr)) {
    cmsghdr header;
    std::memcpy(&header, control.data() + offset, sizeof header);
    const std::size_t remaining = control.size() - offset;
    if (header.cmsg_len < CMSG_LEN(0) || header.cmsg_len > remaining) return;
    visit(header.cmsg_level, header.cmsg_type,
          control.subspan(offset + CMSG_LEN(0), header.cmsg_len - CMSG_LEN(0)));
    const std::size_t step = CMSG_ALIGN(header.cmsg_len);
    if (step >= remaining) return;
    offset += step;
  }
}

// The sender's IPv4 address from msg_name.
bool readName(std::span<const std::uint8_t> name, std::uint32_t& to) {
  sockaddr_in in;
  if (name.size() < sizeof in) return false;
  std::memcpy(&in, name.data(), sizeof in);
  if (in.sin_family != AF_INET) return false;
  to = in.sin_addr.s_addr;
  return true;
}

// The kernel's receive time (SO_TIMESTAMPNS), whichever the family; false for other control data.
bool readTimestamp(int level, int type, std::span<const std::uint8_t> data, Message& message) {
  if (level != SOL_SOCKET || type != SCM_TIMESTAMPNS) return false;
  if (data.size() >= sizeof(timespec)) {
    timespec at;
    std::memcpy(&at, data.data(), sizeof at);
    // A time no clock gives (or one whose nanoseconds would overflow) stays unknown.
    constexpr std::int64_t kNanoseconds = 1'000'000'000;
    if (at.tv_sec >= 0 && at.tv_sec < INT64_MAX / kNanoseconds && at.tv_nsec >= 0 &&
        at.tv_nsec < kNanoseconds)
      message.receivedNs = std::int64_t{at.tv_sec} * kNanoseconds + at.tv_nsec;
  }
  return true;
}

// The sender's IPv6 address from msg_name.
bool readName6(std::span<const std::uint8_t> name, Address6& to) {
  sockaddr_in6 in;
  if (name.size() < sizeof in) return false;
  std::memcpy(&in, name.data(), sizeof in);
  if (in.sin6_family != AF_INET6) return false;
  std::memcpy(to.data(), &in.sin6_addr, to.size());
  return true;
}

// What differs between the families in a socket's control data and error queue.
struct FamilyRules {
  int level;      // of the TTL (hop limit) and error records
  int hopsType;   // IP_TTL or IPV6_HOPLIMIT
  int errorType;  // IP_RECVERR or IPV6_RECVERR
  std::uint8_t origin;
  bool (*isError)(std::uint8_t type);
};
constexpr FamilyRules kIpv4Rules{IPPROTO_IP, IP_TTL, IP_RECVERR, SO_EE_ORIGIN_ICMP, isError};
constexpr FamilyRules kIpv6Rules{IPPROTO_IPV6, IPV6_HOPLIMIT, IPV6_RECVERR, SO_EE_ORIGIN_ICMP6,
                                 isError6};

// An extended error record from the control data, and the offender's address after it.
struct ErrorRecord {
  bool seen = false;
  sock_extended_err error{};
  std::span<const std::uint8_t> offender;
};

// Takes the receive time and the TTL or hop limit from the control data into message, and
// returns its error record.
ErrorRecord readControl(const Datagram& datagram, const FamilyRules& rules, Message& message) {
  ErrorRecord record;
  forEachControlMessage(datagram.control, [&](int level, int type, auto data) {
    if (readTimestamp(level, type, data, message)) return;
    if (level != rules.level) return;
    if (type == rules.hopsType && data.size() >= sizeof(int)) {
      int hops;
      std::memcpy(&hops, data.data(), sizeof hops);
      if (hops >= 0 && hops <= 255) message.ttl = hops;
    } else if (type == rules.errorType && data.size() >= sizeof record.error) {
      std::memcpy(&record.error, data.data(), sizeof record.error);
      record.seen = true;
      record.offender = data.subspan(sizeof record.error);
    }
  });
  return record;
}

// A read from the error queue: the record says what came back, the data quotes our request.
// The addresses are the caller's to read.
bool readQueuedError(const Datagram& datagram, const FamilyRules& rules, const ErrorRecord& record,
                     Message& message) {
  if (!record.seen || record.error.ee_origin != rules.origin ||
      !rules.isError(record.error.ee_type))
    return false;
  if (!readQuotedRequest(datagram.bytes, message)) return false;
  message.kind = Message::Kind::Error;
  message.type = record.error.ee_type;
  message.code = record.error.ee_code;
  return true;
}

// An ICMPv6 socket's read: the message alone, its hop limit and errors in IPv6 control data.
std::optional<Message> parseDatagram6(const Datagram& datagram) {
  Message message;
  message.ipv6 = true;
  const ErrorRecord record = readControl(datagram, kIpv6Rules, message);
  switch (datagram.framing) {
    case Framing::IpHeader: return std::nullopt;  // an ICMPv6 socket never gives one
    case Framing::IcmpOnly:
      if (!readName6(datagram.name, message.from6)) return std::nullopt;
      return parseIcmp6(datagram.bytes, message);
    case Framing::ErrorQueue:
      if (!readQueuedError(datagram, kIpv6Rules, record, message)) return std::nullopt;
      readName6(record.offender, message.from6);
      message.destinationKnown = readName6(datagram.name, message.destination6);
      return message;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Message> parseDatagram(const Datagram& datagram) {
  if (datagram.ipv6) return parseDatagram6(datagram);
  Message message;
  const ErrorRecord record = readControl(datagram, kIpv4Rules, message);
  switch (datagram.framing) {
    case Framing::IpHeader: {
      const auto bytes = datagram.bytes;
      const std::size_t header = ipHeaderLength(bytes);
      if (header == 0) return std::nullopt;
      const std::size_t total = be16(bytes, 2);
      if (total < header || total > bytes.size()) return std::nullopt;
      message.ttl = bytes[8];
      message.from = address(bytes, 12);
      return parseIcmp(bytes.subspan(header, total - header), message);
    }
    case Framing::IcmpOnly:
      if (!readName(datagram.name, message.from)) return std::nullopt;
      return parseIcmp(datagram.bytes, message);
    case Framing::ErrorQueue:
      if (!readQueuedError(datagram, kIpv4Rules, record, message)) return std::nullopt;
      readName(record.offender, message.from);
      message.destinationKnown = readName(datagram.name, message.destination);
      return message;
  }
  return std::nullopt;
}

std::uint16_t internetChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += be16(bytes, i);
  if (i < bytes.size()) sum += static_cast<std::uint32_t>(bytes[i]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

}  // namespace kav::icmp
