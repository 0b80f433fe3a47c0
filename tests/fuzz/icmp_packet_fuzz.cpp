// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// libFuzzer target for the parser of everything an ICMP socket returns.
//
// Input: byte 0 picks the framing (raw, datagram, error queue; from 3 up, of an ICMPv6
// socket), bytes 1 and 2 give the lengths
// of the control data and of the sender's address, and the rest is control data, address and
// packet in that order. Each part gets a heap buffer of its exact size, so AddressSanitizer
// sees any read past it.
//
// Build by hand:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc/echo
//     tests/fuzz/icmp_packet_fuzz.cpp src/echo/icmp_packet.cpp -o icmp_packet_fuzz
// (one command; bench/fuzz does this and runs it).
//   ./icmp_packet_fuzz tests/fuzz/corpus/icmp_packet
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "icmp_packet.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "icmp_packet: broken promise: %s\n", what);
  std::abort();
}

bool inside(Bytes part, Bytes whole) {
  if (part.empty()) return true;
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const auto framing = static_cast<kav::icmp::Framing>(data[0] % 3);
  const bool ipv6 = data[0] / 3 % 2 != 0;
  std::size_t rest = size - 3;
  const std::size_t controlSize = std::min<std::size_t>(data[1], rest);
  rest -= controlSize;
  const std::size_t nameSize = std::min<std::size_t>(data[2], rest);
  const std::uint8_t* at = data + 3;
  const std::vector<std::uint8_t> control(at, at + controlSize);
  at += controlSize;
  const std::vector<std::uint8_t> name(at, at + nameSize);
  at += nameSize;
  const std::vector<std::uint8_t> bytes(at, data + size);

  const kav::icmp::Datagram datagram{framing, bytes, control, name, ipv6};
  const auto message = kav::icmp::parseDatagram(datagram);
  if (!message) return 0;
  require(inside(message->icmp, bytes), "ICMP message inside the packet");
  require(inside(message->data, bytes), "echo data inside the packet");
  require(message->ttl >= -1 && message->ttl <= 255, "TTL is a byte or unknown");
  require(message->ipv6 == ipv6, "a message of the socket's family");
  if (message->kind == kav::icmp::Message::Kind::EchoReply) {
    require(message->type == (ipv6 ? kav::icmp::kV6EchoReply : kav::icmp::kEchoReply),
            "an echo reply has its family's type");
    require(message->icmp.size() == message->data.size() + kav::icmp::kHeaderSize,
            "echo data is what follows the header");
  } else {
    require(message->data.empty(), "an error carries no echo data");
    require(message->type != (ipv6 ? kav::icmp::kV6EchoReply : kav::icmp::kEchoReply),
            "an error is not an echo reply");
  }
  return 0;
}
