// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What the parser takes from a socket read, and what it refuses.
#include "icmp_packet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/errqueue.h>
#include <netinet/in.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kav::icmp;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The addresses come from the range reserved for benchmarking, and the three differ so that a
// sender, a destination and a reporting router cannot be mistaken for one another.
const char kClient[] = "198.18.0.2";
const char kHost[] = "198.18.1.2";
const char kRouter[] = "198.18.0.1";
// Nine bytes, an odd number, so messages that carry them also take the checksum over an odd
// length.
const Bytes kData = {'e', 'c', 'h', 'o', ' ', 'd', 'a', 't', 'a'};

// The result is in network byte order: its bytes can be copied into a header as they are and
// compared with the addresses of a parsed message.
std::uint32_t addr(const char* dotted) { return ::inet_addr(dotted); }

// Writes the high byte first, as network headers need: 0x1234 at offset 4 becomes 0x12 and 0x34.
// The two bytes must already exist.
void put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// Builds an 8-byte ICMP header and whatever follows it. An echo message carries the identifier at
// offset 4 and the sequence at offset 6; for other types the same two words hold something else.
Bytes icmpMessage(std::uint8_t type, std::uint8_t code, std::uint16_t id, std::uint16_t seq,
                  const Bytes& rest) {
  Bytes bytes(8, 0);
  bytes[0] = type;
  bytes[1] = code;
  put16(bytes, 4, id);
  put16(bytes, 6, seq);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  // Comes last, because the checksum covers the whole message and has to be taken while its own
  // field is still zero.
  put16(bytes, 2, internetChecksum(bytes));
  return bytes;
}

// Builds an IPv4 packet with a 20-byte header and no options. The header checksum at offset 10
// stays zero, and the parser is expected to accept the packet all the same.
Bytes ipPacket(const char* from, const char* to, std::uint8_t protocol, const Bytes& payload,
               std::uint8_t ttl = 64) {
  Bytes bytes(20, 0);
  // Version 4 in the high half and a header length of 5 words in the low half, which is 20 bytes.
  bytes[0] = 0x45;
  // The total length counts the header too: a 17-byte echo message gives 37.
  put16(bytes, 2, static_cast<std::uint16_t>(20 + payload.size()));
  bytes[8] = ttl;
  bytes[9] = protocol;
  const auto source = addr(from), destination = addr(to);
  std::memcpy(&bytes[12], &source, 4);
  std::memcpy(&bytes[16], &destination, 4);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// An error from the router quoting the first bytes of the IP packet it refers to. The zero
// identifier and sequence stand in for the error header's unused word.
Bytes routerError(std::uint8_t type, std::uint8_t code, const Bytes& quotedPacket) {
  // The outer packet keeps the default TTL of 64, which is the value the raw error cases expect,
  // and not the 1 of the packet it quotes.
  return ipPacket(kRouter, kClient, IPPROTO_ICMP, icmpMessage(type, code, 0, 0, quotedPacket));
}

// Built during static initialisation, which follows the order of definition within a file, so
// kData has to stand above it. The same holds for the packets made from this one.
const Bytes kRequest = icmpMessage(kEchoRequest, 0, 0x1234, 7, kData);
// The request as a router would quote it. Source and destination are those of the request, so the
// parser has to take the pinged host from the quote and the router from the outer header.
const Bytes kQuotedRequest = ipPacket(kClient, kHost, IPPROTO_ICMP, kRequest, 1);

// Cuts a packet the way a short read or a short quote would. The length must not be greater than
// the size. Of kQuotedRequest, 28 bytes hold the IP header and the whole echo header, 27 lack the
// last byte of the sequence, and 19 end inside the IP header.
Bytes prefix(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// The sender as a socket read returns it: the bytes of the structure, with the port left at zero.
Bytes sockaddrOf(const char* dotted) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = addr(dotted);
  Bytes bytes(sizeof in);
  std::memcpy(bytes.data(), &in, sizeof in);
  return bytes;
}

// Lays out one control message as recvmsg would return it. A claimedLength other than 0 is written
// into the header in place of the real length, so a test can make the record say less or more than
// it holds.
Bytes controlAt(int level, int type, const Bytes& data, std::size_t claimedLength = 0) {
  // CMSG_SPACE includes the padding after the data, so two results can be joined and the second
  // starts at an aligned offset, as ReceiveTime does.
  Bytes bytes(CMSG_SPACE(data.size()), 0);
  cmsghdr header{};
  header.cmsg_len = claimedLength ? claimedLength : CMSG_LEN(data.size());
  header.cmsg_level = level;
  header.cmsg_type = type;
  // Copied instead of written through a cast pointer, so nothing here depends on how the byte
  // vector is aligned.
  std::memcpy(bytes.data(), &header, sizeof header);
  // CMSG_LEN(0) is the size of the header with its padding, and therefore the offset at which the
  // data starts.
  std::memcpy(bytes.data() + CMSG_LEN(0), data.data(), data.size());
  return bytes;
}

Bytes controlMessage(int type, const Bytes& data, std::size_t claimedLength = 0) {
  return controlAt(IPPROTO_IP, type, data, claimedLength);
}

// An int in the machine's own byte order, which is how the kernel passes a TTL or a hop limit.
Bytes intData(int value) {
  Bytes data(sizeof value);
  std::memcpy(data.data(), &value, sizeof value);
  return data;
}

Bytes ttlControl(int ttl) { return controlMessage(IP_TTL, intData(ttl)); }

// An extended error record and the offender's address after it, as IP(V6)_RECVERR carries them.
Bytes errorRecord(int reason, std::uint8_t origin, std::uint8_t type, std::uint8_t code,
                  const Bytes& offenderName) {
  // Fields not set here stay zero. The offender's address follows the structure directly, where
  // SO_EE_OFFENDER looks for it.
  sock_extended_err error{};
  error.ee_errno = reason;
  error.ee_origin = origin;
  error.ee_type = type;
  error.ee_code = code;
  Bytes data(sizeof error);
  std::memcpy(data.data(), &error, sizeof error);
  data.insert(data.end(), offenderName.begin(), offenderName.end());
  return data;
}

// The claimed length lets a case end the record right after the fixed part, so that the offender's
// bytes are present but not covered by it. The errno value is the same for each type; the
// expectations rest on origin, type and code.
Bytes recvErr(std::uint8_t origin, std::uint8_t type, std::uint8_t code, const char* offender,
              std::size_t claimedLength = 0) {
  return controlMessage(IP_RECVERR,
                        errorRecord(EHOSTUNREACH, origin, type, code, sockaddrOf(offender)),
                        claimedLength);
}

struct Expected {
  Message::Kind kind;
  std::uint8_t type, code;
  std::uint16_t identifier, sequence;
  // For an error this is whoever reported it, not the host that was pinged.
  const char* from;
  const char* destination;  // nullptr: not known
  // -1 when the read gave none.
  int ttl;
  Bytes data;
};

struct ParseCase {
  const char* name;
  Framing framing;
  // The bytes as read: with the IP header in front under Framing::IpHeader, and starting at the
  // ICMP header under the other two framings.
  Bytes bytes;
  Bytes control;
  Bytes sender;
  // Empty when the parser has to refuse the read.
  std::optional<Expected> expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// One body for accepted and refused input. A refusal is an empty result, so those cases are done
// once the two has_value results agree.
TEST_P(ParseTest, ReadsOnlyWhatIsThere) {
  const auto& c = GetParam();
  const auto message = parseDatagram({c.framing, c.bytes, c.control, c.sender});
  // An ASSERT, so the dereference of c.expected below is reached only when there is something in
  // it.
  ASSERT_EQ(message.has_value(), c.expected.has_value());
  if (!message) return;
  const auto& e = *c.expected;
  EXPECT_EQ(message->kind, e.kind);
  EXPECT_EQ(message->type, e.type);
  EXPECT_EQ(message->code, e.code);
  EXPECT_EQ(message->identifier, e.identifier);
  EXPECT_EQ(message->sequence, e.sequence);
  EXPECT_EQ(message->from, addr(e.from));
  // An echo reply does not tell where the request went; an error does, through the packet it
  // quotes or the address that comes with the queued error.
  EXPECT_EQ(message->destinationKnown, e.destination != nullptr);
  if (e.destination) {
    EXPECT_EQ(message->destination, addr(e.destination));
  }
  EXPECT_EQ(message->ttl, e.ttl);
  // Copied into a vector so that it can be compared and printed whole. For errors it must be
  // empty, even when the quote contains the request's data.
  EXPECT_EQ(Bytes(message->data.begin(), message->data.end()), e.data);
}

// Same identifier, sequence and data as kRequest, so a reply can be matched with the request it
// answers.
const Bytes kReply = icmpMessage(kEchoReply, 0, 0x1234, 7, kData);
const Bytes kRawReply = ipPacket(kHost, kClient, IPPROTO_ICMP, kReply, 63);
// Shared by the raw and the datagram case: the TTL of 63 comes from the IP header in the one and
// from a control message in the other, and the result has to be the same.
const Expected kReplyExpected{
    Message::Kind::EchoReply, kEchoReply, 0, 0x1234, 7, kHost, nullptr, 63, kData};

// Changes only what the header claims and leaves the bytes as they are. kRawReply has 37 bytes, so
// a claim of 38 goes past the read and a claim of 19 ends inside the header; both are refused.
Bytes withTotalLength(Bytes packet, std::uint16_t total) {
  put16(packet, 2, total);
  return packet;
}

// Used on byte 0 to falsify the version and header length. 0x47 claims 28 bytes where 24 were
// read, 0x44 claims 16, less than the minimum of 20, and 0x65 says version 6.
Bytes withByte(Bytes packet, std::size_t at, std::uint8_t value) {
  packet[at] = value;
  return packet;
}

// Joins control messages, or adds bytes after a packet. Four zero bytes behind kRawReply must not
// end up in its data, because the total length still says 37.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Packets, ParseTest,
    ::testing::Values(ParseCase{"RawEchoReply",
                                Framing::IpHeader,
                                kRawReply,
                                {},
                                {},
                                kReplyExpected},
                      ParseCase{"RawReplyPaddedBeyondItsTotalLength",
                                Framing::IpHeader,
                                concat(kRawReply, {0, 0, 0, 0}),
                                {},
                                {},
                                kReplyExpected},
                      ParseCase{"RawTotalLengthBeyondTheRead",
                                Framing::IpHeader,
                                withTotalLength(kRawReply,
                                                static_cast<std::uint16_t>(kRawReply.size() + 1)),
                                {},
                                {},
                                std::nullopt},
                      ParseCase{"RawTotalLengthInsideTheHeader",
                                Framing::IpHeader,
                                withTotalLength(kRawReply, 19),
                                {},
                                {},
                                std::nullopt},
                      ParseCase{"RawHeaderLengthBeyondTheRead",
                                Framing::IpHeader,
                                withByte(prefix(kRawReply, 24), 0, 0x47),
                                {},
                                {},
                                std::nullopt},
                      ParseCase{"RawHeaderLengthBelowMinimum",
                                Framing::IpHeader,
                                withByte(kRawReply, 0, 0x44),
                                {},
                                {},
                                std::nullopt},
                      ParseCase{"RawNotIpv4",
                                Framing::IpHeader,
                                withByte(kRawReply, 0, 0x65),
                                {},
                                {},
                                std::nullopt},
                      ParseCase{"RawShorterThanAnIpHeader",
                                Framing::IpHeader,
                                prefix(kRawReply, 19),
                                {},
                                {},
                                std::nullopt},
                      ParseCase{"RawIcmpShorterThanItsHeader",
                                Framing::IpHeader,
                                withTotalLength(prefix(kRawReply, 27), 27),
                                {},
                                {},
                                std::nullopt},
                      ParseCase{"RawOwnEchoRequestOnLoopback",
                                Framing::IpHeader,
                                ipPacket(kClient, kClient, IPPROTO_ICMP, kRequest),
                                {},
                                {},
                                std::nullopt},
                      ParseCase{"RawTimeExceededQuotingOurRequest",
                                Framing::IpHeader,
                                routerError(kTimeExceeded, 0, prefix(kQuotedRequest, 28)),
                                {},
                                {},
                                Expected{Message::Kind::Error,
                                         kTimeExceeded,
                                         0,
                                         0x1234,
                                         7,
                                         kRouter,
                                         kHost,
                                         64,
                                         {}}},
                      ParseCase{"RawUnreachableQuotingTheWholeRequest",
                                Framing::IpHeader,
                                routerError(kDestinationUnreachable, 1, kQuotedRequest),
                                {},
                                {},
                                Expected{Message::Kind::Error,
                                         kDestinationUnreachable,
                                         1,
                                         0x1234,
                                         7,
                                         kRouter,
                                         kHost,
                                         64,
                                         {}}},
                      ParseCase{"RawErrorQuoteCutInsideTheEchoHeader",
                                Framing::IpHeader,
                                routerError(kTimeExceeded, 0, prefix(kQuotedRequest, 27)),
                                {},
                                {},
                                std::nullopt},
                      ParseCase{"RawErrorQuoteCutInsideTheIpHeader",
                                Framing::IpHeader,
                                routerError(kTimeExceeded, 0, prefix(kQuotedRequest, 19)),
                                {},
                                {},
                                std::nullopt},
                      ParseCase{"RawErrorQuotingUdp",
                                Framing::IpHeader,
                                routerError(kDestinationUnreachable,
                                            3, ipPacket(kClient, kHost, IPPROTO_UDP, Bytes(8, 0))),
                                {},
                                {},
                                std::nullopt},
                      ParseCase{"RawErrorQuotingAnEchoReply",
                                Framing::IpHeader,
                                routerError(kDestinationUnreachable,
                                            1, ipPacket(kClient, kHost, IPPROTO_ICMP, kReply)),
                                {},
                                {},
                                std::nullopt},
                      ParseCase{
                          "RawOtherIcmpType",
                          Framing::IpHeader,
                          ipPacket(kHost, kClient, IPPROTO_ICMP, icmpMessage(13, 0, 0x1234, 7, {})),
                          {},
                          {},
                          std::nullopt},
                      ParseCase{"DatagramEchoReply", Framing::IcmpOnly, kReply,
                                ttlControl(63), sockaddrOf(kHost), kReplyExpected},
                      ParseCase{"DatagramEchoReplyWithoutTtl",
                                Framing::IcmpOnly,
                                kReply,
                                {},
                                sockaddrOf(kHost),
                                Expected{Message::Kind::EchoReply, kEchoReply, 0, 0x1234,
                                         7, kHost, nullptr, -1, kData}},
                      ParseCase{"DatagramControlLengthBeyondTheBuffer", Framing::IcmpOnly, kReply,
                                [] {
                                  // A good TTL record whose length is then raised to 64 bytes more
                                  // than the buffer holds. The parser must not follow it: the TTL
                                  // stays unknown and the reply itself is still accepted.
                                  Bytes control = ttlControl(63);
                                  cmsghdr header;
                                  std::memcpy(&header, control.data(), sizeof header);
                                  // The change is made on a copy of the header, which is written
                                  // back afterwards.
                                  header.cmsg_len = control.size() + 64;
                                  std::memcpy(control.data(), &header, sizeof header);
                                  return control;
                                }(),
                                sockaddrOf(kHost),
                                Expected{Message::Kind::EchoReply, kEchoReply, 0, 0x1234, 7, kHost,
                                         nullptr, -1, kData}},
                      ParseCase{
                          "DatagramWithoutSender", Framing::IcmpOnly, kReply, {}, {}, std::nullopt},
                      ParseCase{"DatagramSenderCutShort",
                                Framing::IcmpOnly,
                                kReply,
                                {},
                                prefix(sockaddrOf(kHost), 6),
                                std::nullopt},
                      ParseCase{"ErrorQueueHostUnreachable", Framing::ErrorQueue,
                                prefix(kRequest, 8),
                                recvErr(SO_EE_ORIGIN_ICMP, kDestinationUnreachable, 1, kRouter),
                                sockaddrOf("198.18.99.1"),
                                Expected{Message::Kind::Error,
                                         kDestinationUnreachable,
                                         1,
                                         0x1234,
                                         7,
                                         kRouter,
                                         "198.18.99.1",
                                         -1,
                                         {}}},
                      ParseCase{"ErrorQueueWithoutOffender", Framing::ErrorQueue,
                                prefix(kRequest, 8),
                                recvErr(SO_EE_ORIGIN_ICMP, kTimeExceeded, 0, kRouter,
                                        CMSG_LEN(sizeof(sock_extended_err))),
                                sockaddrOf(kHost),
                                Expected{Message::Kind::Error,
                                         kTimeExceeded,
                                         0,
                                         0x1234,
                                         7,
                                         "0.0.0.0",
                                         kHost,
                                         -1,
                                         {}}},
                      ParseCase{"ErrorQueueLocalOrigin", Framing::ErrorQueue, prefix(kRequest, 8),
                                recvErr(SO_EE_ORIGIN_LOCAL, 0, 0, kClient), sockaddrOf(kHost),
                                std::nullopt},
                      ParseCase{"ErrorQueueWithoutErrorRecord", Framing::ErrorQueue,
                                prefix(kRequest, 8), ttlControl(5), sockaddrOf(kHost),
                                std::nullopt},
                      ParseCase{"ErrorQueueQuoteShorterThanTheEchoHeader", Framing::ErrorQueue,
                                prefix(kRequest, 7),
                                recvErr(SO_EE_ORIGIN_ICMP, kDestinationUnreachable, 1, kRouter),
                                sockaddrOf(kHost), std::nullopt}),
    [](const auto& instance) { return std::string(instance.param.name); });

// ---- ICMPv6: what a ping or raw ICMPv6 socket returns ----

const char kClient6[] = "2001:2::2";
// Written in the shortest form inet_ntop gives, because addresses are compared as text; an equal
// address spelled otherwise would fail.
const char kHost6[] = "2001:2:0:1::2";
const char kRouter6[] = "2001:2::1";

// The IPv6 counterpart of sockaddrOf. Port, flow label and scope stay zero.
Bytes sockaddr6Of(const char* text) {
  sockaddr_in6 in{};
  in.sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &in.sin6_addr);
  Bytes bytes(sizeof in);
  std::memcpy(bytes.data(), &in, sizeof in);
  return bytes;
}

// Builds the fixed 40-byte IPv6 header, with no extension headers, and the payload behind it.
Bytes ip6Packet(const char* from, const char* to, const Bytes& payload, std::uint8_t hops) {
  Bytes bytes(40, 0);
  bytes[0] = 0x60;
  // Unlike IPv4's total length, this leaves out the header: a 17-byte echo message gives 17.
  put16(bytes, 4, static_cast<std::uint16_t>(payload.size()));
  bytes[6] = IPPROTO_ICMPV6;
  // The hop limit, which takes the place of the TTL.
  bytes[7] = hops;
  // Source and destination take 16 bytes each, at offsets 8 and 24, and end exactly at the 40th
  // byte.
  inet_pton(AF_INET6, from, &bytes[8]);
  inet_pton(AF_INET6, to, &bytes[24]);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// The level is what sets these apart from the IPv4 control messages; a hop limit at the IPv4 level
// must be ignored.
Bytes control6(int type, const Bytes& data) { return controlAt(IPPROTO_IPV6, type, data); }

Bytes hopLimitControl(int hops) { return control6(IPV6_HOPLIMIT, intData(hops)); }

// Differs from recvErr in the control level, the record type and the size of the offender's
// address; the fixed part of the record is the same.
Bytes recvErr6(std::uint8_t origin, std::uint8_t type, std::uint8_t code, const char* offender) {
  return control6(IPV6_RECVERR,
                  errorRecord(ENETUNREACH, origin, type, code, sockaddr6Of(offender)));
}

// Comparing text instead of 16 raw bytes gives a readable message when an address is wrong.
std::string text6(const Address6& address) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, address.data(), text, sizeof text);
  return text;
}

// Fixes the identifier at 0x1234 and the sequence at 7, the values Parse6Test expects in each
// accepted message.
Bytes icmp6Message(std::uint8_t type, std::uint8_t code, const Bytes& rest) {
  Bytes bytes = icmpMessage(type, code, 0x1234, 7, rest);
  bytes[2] = bytes[3] = 0;  // the kernel's to check: it covers the addresses too
  return bytes;
}

// Type and layout are those of an IPv6 echo request. It serves as the packet quoted inside errors
// and, cut to 8 bytes, as what the error queue returns.
const Bytes kRequest6 = icmp6Message(kV6EchoRequest, 0, kData);

struct Parse6Case {
  const char* name;
  Framing framing;
  Bytes bytes;
  Bytes control;
  Bytes sender;
  // When false, the fields below are not looked at, so refused cases leave them at their defaults.
  bool parsed;
  Message::Kind kind = Message::Kind::EchoReply;
  std::uint8_t type = 0, code = 0;
  const char* from = "";
  const char* destination = "";  // empty: not known
  int ttl = -1;
};

void PrintTo(const Parse6Case& c, std::ostream* os) { *os << c.name; }

class Parse6Test : public ::testing::TestWithParam<Parse6Case> {};

TEST_P(Parse6Test, ReadsOnlyWhatIsThere) {
  const auto& c = GetParam();
  // The last value marks the read as coming from an IPv6 socket, which decides how types, sender
  // and control data are understood.
  const auto message = parseDatagram({c.framing, c.bytes, c.control, c.sender, true});
  ASSERT_EQ(message.has_value(), c.parsed);
  if (!message) return;
  EXPECT_TRUE(message->ipv6);
  EXPECT_EQ(message->kind, c.kind);
  EXPECT_EQ(message->type, c.type);
  EXPECT_EQ(message->code, c.code);
  EXPECT_EQ(message->identifier, 0x1234);
  EXPECT_EQ(message->sequence, 7);
  EXPECT_EQ(text6(message->from6), c.from);
  // Replies have an empty string here and errors have the pinged address, so one line covers both.
  EXPECT_EQ(message->destinationKnown, *c.destination != '\0');
  if (message->destinationKnown) {
    EXPECT_EQ(text6(message->destination6), c.destination);
  }
  EXPECT_EQ(message->ttl, c.ttl);
  // The data belongs to replies alone. An error must come back with none, although the packet
  // quoted in kTimeExceeded6 contains kData.
  if (c.kind == Message::Kind::EchoReply) {
    EXPECT_EQ(Bytes(message->data.begin(), message->data.end()), kData);
  } else {
    EXPECT_TRUE(message->data.empty());
  }
}

// An 8-byte ICMPv6 header, then the quoted 40-byte IPv6 header, then the quoted request. These
// offsets are what the cut and altered cases below reckon with.
const Bytes kTimeExceeded6 =
    icmp6Message(kV6TimeExceeded, 0, ip6Packet(kClient6, kHost6, kRequest6, 1));

// An ICMPv6 socket never hands over the IPv6 header, so even the raw cases use Framing::IcmpOnly
// and take the sender from the socket address; a read with the header in front is refused. The two
// families must not mix: an IPv4 sender, an IPv4 echo type, an IPv4 error origin or a quoted IPv4
// request is refused. The quote cut at 8 + 40 + 7 bytes lacks the last byte of the echo header.
INSTANTIATE_TEST_SUITE_P(
    Packets, Parse6Test,
    ::testing::Values(
        Parse6Case{"EchoReply", Framing::IcmpOnly, icmp6Message(kV6EchoReply, 0, kData),
                   hopLimitControl(61), sockaddr6Of(kHost6), true, Message::Kind::EchoReply,
                   kV6EchoReply, 0, kHost6, "", 61},
        Parse6Case{"EchoReplyFromAnIpv4Sender",
                   Framing::IcmpOnly,
                   icmp6Message(kV6EchoReply, 0, kData),
                   {},
                   sockaddrOf(kHost),
                   false},
        Parse6Case{"Ipv4HopLimitIgnored", Framing::IcmpOnly, icmp6Message(kV6EchoReply, 0, kData),
                   ttlControl(61), sockaddr6Of(kHost6), true, Message::Kind::EchoReply,
                   kV6EchoReply, 0, kHost6, "", -1},
        Parse6Case{"Ipv4EchoReplyType",
                   Framing::IcmpOnly,
                   icmp6Message(kEchoReply, 0, kData),
                   {},
                   sockaddr6Of(kHost6),
                   false},
        Parse6Case{"RawTimeExceeded",
                   Framing::IcmpOnly,
                   kTimeExceeded6,
                   {},
                   sockaddr6Of(kRouter6),
                   true,
                   Message::Kind::Error,
                   kV6TimeExceeded,
                   0,
                   kRouter6,
                   kHost6},
        Parse6Case{"RawErrorQuoteCutShort",
                   Framing::IcmpOnly,
                   prefix(kTimeExceeded6, 8 + 40 + 7),
                   {},
                   sockaddr6Of(kRouter6),
                   false},
        Parse6Case{"RawErrorQuotingAnExtensionHeader",
                   Framing::IcmpOnly,
                   [] {
                     // A copy, because the original is shared with other cases.
                     Bytes bytes = kTimeExceeded6;
                     // Offset 8 skips the ICMPv6 header, and byte 6 of the quoted header names
                     // what follows it. Once that is not ICMPv6, the bytes behind it may not be
                     // read as an echo header, although they still look like one.
                     bytes[8 + 6] = 0;  // hop-by-hop options
                     return bytes;
                   }(),
                   {},
                   sockaddr6Of(kRouter6),
                   false},
        Parse6Case{"RawRedirectIgnored",
                   Framing::IcmpOnly,
                   icmp6Message(137, 0, ip6Packet(kClient6, kHost6, kRequest6, 1)),
                   {},
                   sockaddr6Of(kRouter6),
                   false},
        Parse6Case{"ErrorQueueNoRoute", Framing::ErrorQueue, prefix(kRequest6, 8),
                   recvErr6(SO_EE_ORIGIN_ICMP6, kV6DestinationUnreachable, 0, kRouter6),
                   sockaddr6Of("2001:2:0:99::1"), true, Message::Kind::Error,
                   kV6DestinationUnreachable, 0, kRouter6, "2001:2:0:99::1"},
        Parse6Case{"ErrorQueueIpv4Origin", Framing::ErrorQueue, prefix(kRequest6, 8),
                   recvErr6(SO_EE_ORIGIN_ICMP, kV6DestinationUnreachable, 0, kRouter6),
                   sockaddr6Of(kHost6), false},
        Parse6Case{"ErrorQueueIpv4RequestQuoted", Framing::ErrorQueue, prefix(kRequest, 8),
                   recvErr6(SO_EE_ORIGIN_ICMP6, kV6TimeExceeded, 0, kRouter6), sockaddr6Of(kHost6),
                   false},
        Parse6Case{"IpHeaderFramingNeverFromIcmpv6",
                   Framing::IpHeader,
                   ip6Packet(kHost6, kClient6, icmp6Message(kV6EchoReply, 0, kData), 64),
                   {},
                   sockaddr6Of(kHost6),
                   false}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The kernel's receive time rides beside the TTL or hop limit, in either family; a record too
// short for it leaves the time unknown.
Bytes timestampControl(std::int64_t seconds, long nanoseconds,
                       std::size_t size = sizeof(timespec)) {
  const timespec at{seconds, nanoseconds};
  // The record is built whole and then cut to the requested size, so a short one keeps the right
  // first bytes and differs from a good one in length alone. A size of 8 leaves half of a 16-byte
  // timespec.
  Bytes data(sizeof at);
  std::memcpy(data.data(), &at, sizeof at);
  data.resize(size);
  // The same level and type in both families, unlike the TTL and the hop limit.
  return controlAt(SOL_SOCKET, SCM_TIMESTAMPNS, data);
}

TEST(ReceiveTime, IsReadInEitherFamily) {
  struct Case {
    const char* name;
    bool ipv6;
    Bytes control;
    // Seconds times 1,000,000,000 plus the nanoseconds; 0 when the time is not known.
    std::int64_t receivedNs;
    int ttl;
  };
  const Bytes reply6 = icmp6Message(kV6EchoReply, 0, kData);
  // The time comes first in the IPv4 rows and last in two of the IPv6 ones, so neither record may
  // depend on its place. INT64_MAX / 1000 seconds no longer fits in 64 bits once turned into
  // nanoseconds. In each bad row only the time is lost, and the TTL or hop limit is still read.
  const Case cases[] = {
      {"IPv4", false, concat(timestampControl(1'700'000'000, 123'456'789), ttlControl(63)),
       1'700'000'000'123'456'789, 63},
      {"IPv6", true, concat(hopLimitControl(61), timestampControl(5, 7)), 5'000'000'007, 61},
      {"IPv4 short record", false, concat(timestampControl(5, 7, 8), ttlControl(63)), 0, 63},
      {"IPv6 short record", true, concat(timestampControl(5, 7, 8), hopLimitControl(61)), 0, 61},
      // Control data is read as untrusted as the rest: no time from values no clock gives.
      {"seconds that overflow", false,
       concat(timestampControl(INT64_MAX / 1000, 0), ttlControl(63)), 0, 63},
      {"negative seconds", false, concat(timestampControl(-1, 0), ttlControl(63)), 0, 63},
      {"nanoseconds past a second", true,
       concat(timestampControl(5, 1'000'000'000), hopLimitControl(61)), 0, 61},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share the same lines of code.
    SCOPED_TRACE(c.name);
    const auto message =
        c.ipv6 ? parseDatagram({Framing::IcmpOnly, reply6, c.control, sockaddr6Of(kHost6), true})
               : parseDatagram({Framing::IcmpOnly, kReply, c.control, sockaddrOf(kHost)});
    // Ends the whole test, so rows after a refused one are not run.
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->kind, Message::Kind::EchoReply);
    EXPECT_EQ(message->receivedNs, c.receivedNs);
    EXPECT_EQ(message->ttl, c.ttl);
  }
}

// A ones' complement sum that includes its own checksum comes to all ones, and its complement is
// 0. A receiver can therefore check a message without first taking the field out.
TEST(InternetChecksum, IsZeroOverAMessageThatCarriesIt) {
  EXPECT_EQ(internetChecksum(kRequest), 0);
  // One data byte makes the message 9 bytes long. The last byte then counts as the high half of a
  // word whose low half is zero: 0xAB is added as 0xAB00.
  Bytes odd = icmpMessage(kEchoReply, 0, 1, 2, {0xAB});
  EXPECT_EQ(internetChecksum(odd), 0);
  // Turns 0xAB into 0xAA, which lowers the sum by 0x100. This shows that the odd last byte is
  // really covered and not skipped.
  odd.back() ^= 1;
  EXPECT_NE(internetChecksum(odd), 0);
}

}  // namespace
