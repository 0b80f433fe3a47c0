// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Reading what an ICMP socket returns. Every byte comes from the network (or from a kernel
// quoting the network), so everything is read through one bounds-checked function.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kav::icmp {

inline constexpr std::uint8_t kEchoReply = 0;
inline constexpr std::uint8_t kDestinationUnreachable = 3;
inline constexpr std::uint8_t kSourceQuench = 4;
inline constexpr std::uint8_t kRedirect = 5;
inline constexpr std::uint8_t kEchoRequest = 8;
inline constexpr std::uint8_t kTimeExceeded = 11;
inline constexpr std::uint8_t kParameterProblem = 12;

inline constexpr std::size_t kHeaderSize = 8;

// ICMPv6 (RFC 4443).
inline constexpr std::uint8_t kV6DestinationUnreachable = 1;
inline constexpr std::uint8_t kV6PacketTooBig = 2;
inline constexpr std::uint8_t kV6TimeExceeded = 3;
inline constexpr std::uint8_t kV6ParameterProblem = 4;
inline constexpr std::uint8_t kV6EchoRequest = 128;
inline constexpr std::uint8_t kV6EchoReply = 129;

using Address6 = std::array<std::uint8_t, 16>;

// How one read from the socket is laid out.
enum class Framing : std::uint8_t {
  IpHeader,    // raw IPv4 socket: IP header, then the ICMP message
  IcmpOnly,    // datagram ("ping") socket, and raw ICMPv6 socket: the ICMP message alone
  ErrorQueue,  // MSG_ERRQUEUE: the quoted start of our own request; the error is in the control
               // data
};

// One read: the bytes, its ancillary data and the sender's address (msg_name).
struct Datagram {
  Framing framing = Framing::IpHeader;
  std::span<const std::uint8_t> bytes;
  std::span<const std::uint8_t> control;
  std::span<const std::uint8_t> name;
  bool ipv6 = false;  // read from an ICMPv6 socket
};

struct Message {
  enum class Kind : std::uint8_t { EchoReply, Error };
  Kind kind = Kind::EchoReply;
  std::uint8_t type = 0;  // ICMP type and code of the message (of the error, for errors)
  std::uint8_t code = 0;
  // The echo's identifier and sequence: the reply's own, or those of our request an error quotes.
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  std::uint32_t from = 0;         // network order: who answered, or who reported the error
  std::uint32_t destination = 0;  // network order: for errors, where the quoted request went
  bool destinationKnown = false;
  bool ipv6 = false;  // ICMPv6: the addresses are from6 and destination6
  Address6 from6{};
  Address6 destination6{};
  int ttl = -1;  // of the packet that came back (its hop limit for IPv6), -1 when not seen
  // When the kernel received it (SO_TIMESTAMPNS, CLOCK_REALTIME), in nanoseconds; 0 when the
  // read carried no timestamp.
  std::int64_t receivedNs = 0;
  std::span<const std::uint8_t> icmp;  // the whole ICMP message (raw and datagram framing)
  std::span<const std::uint8_t> data;  // an echo reply's data
};

// The echo reply or error this read carries, or nothing when it is anything else, or truncated
// or malformed. Spans in the result point into the datagram's bytes.
std::optional<Message> parseDatagram(const Datagram& datagram);

// The Internet checksum (RFC 1071) of bytes, as stored in a header; 0 over a correct message.
std::uint16_t internetChecksum(std::span<const std::uint8_t> bytes);

}  // namespace kav::icmp
