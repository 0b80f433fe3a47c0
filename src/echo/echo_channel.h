// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What the helper library and the echo program kavping-echo say to each other over their
// socketpair (SOCK_SEQPACKET, one message each): the program's start-up word, then one answer
// per request. Numbers are little-endian; addresses are in network order. The program checks
// every request through decodeRequest before it sends anything, so that the only thing its
// raw socket ever does for its parent is one well-formed echo request.
//
// Start-up word, 8 bytes:  0 magic "KPR1" | 4 u32 errno of opening the raw socket (0: ready)
// Request, 40 bytes + data:
//   0 magic "KPE1" | 4 u16 family (4 or 6) | 6 u16 flags (kFlagDontFragment only)
//   8 address, 16 bytes (IPv4: the first four, the rest zero) | 24 i32 time-out in ms
//  28 u16 TTL or hop limit (0..255, 0 the system's default) | 30 u16 reserved, 0
//  32 u32 data size | 36 u32 scope id (IPv6: the interface of a link-local address; IPv4: 0)
//  40 the data, exactly that many bytes
// Answer, 36 bytes:
//   0 u32 status: IP_STATUS of the echo, or kRefused | 4 u32 Refusal when refused
//   8 u32 round trip in microseconds, measured in the program | 12 u16 family of from
//  14 i16 TTL of the answer (-1 unknown) | 16 from, 16 bytes | 32 u32 data size of the reply
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kav::echo::channel {

// The program's end of the socketpair is this descriptor.
inline constexpr int kChannelFd = 3;

inline constexpr std::size_t kReadySize = 8;
inline constexpr std::size_t kRequestHeaderSize = 40;
inline constexpr std::size_t kAnswerSize = 36;
inline constexpr std::size_t kMaxData = 65500;
inline constexpr std::size_t kMaxRequestSize = kRequestHeaderSize + kMaxData;
inline constexpr std::int32_t kMaxTimeoutMs = 60000;
inline constexpr std::uint16_t kFlagDontFragment = 0x02;  // as IP_FLAG_DF

enum class Family : std::uint16_t { IPv4 = 4, IPv6 = 6 };

using Address = std::array<std::uint8_t, 16>;

struct Request {
  Family family = Family::IPv4;
  Address address{};
  std::uint16_t flags = 0;
  std::int32_t timeoutMs = 0;
  std::uint16_t ttl = 0;
  std::uint32_t scopeId = 0;
  std::span<const std::uint8_t> data;  // decoded, it points into the message
};

// Why a request was refused. Nothing was sent for it.
enum class Refusal : std::uint32_t {
  None = 0,
  Truncated,      // shorter than its header
  NotARequest,    // wrong magic or reserved bits set: garbage
  Family,         // neither IPv4 nor IPv6
  AddressBytes,   // an IPv4 address with bytes after its four
  DataTooLarge,   // more than kMaxData bytes of data, or a message larger than any request
  DataSize,       // the data is not as long as the header says
  Ttl,            // above 255
  Flags,          // anything but Don't-Fragment
  Timeout,        // negative or above kMaxTimeoutMs
  NoEchoAddress,  // an address no echo goes to (isEchoAddress4, isEchoAddress6)
  Scope,          // a scope id on an IPv4 address
};

// The answer's status for a refused request: no IP_STATUS has this value.
inline constexpr std::uint32_t kRefused = 1;

struct Answer {
  std::uint32_t status = 0;
  Refusal refusal = Refusal::None;
  std::uint32_t roundTripUs = 0;
  Family family = Family::IPv4;
  std::int16_t ttl = -1;
  Address from{};
  std::uint32_t dataSize = 0;
};

// The request a message carries, or why it is refused (request is then unspecified). A pure
// function of the bytes: it reads nothing outside them and calls nothing else.
Refusal decodeRequest(std::span<const std::uint8_t> message, Request& request);

// Writes a request, header and data, into message (resized to fit).
void encodeRequest(const Request& request, std::vector<std::uint8_t>& message);

std::array<std::uint8_t, kAnswerSize> encodeAnswer(const Answer& answer);
// False when the message is no answer.
bool decodeAnswer(std::span<const std::uint8_t> message, Answer& answer);

std::array<std::uint8_t, kReadySize> encodeReady(std::uint32_t error);
// False when the message is no start-up word.
bool decodeReady(std::span<const std::uint8_t> message, std::uint32_t& error);

// An IPv4 address (network order) in the request's and answer's 16 bytes, and back.
Address ipv4Address(std::uint32_t address);
std::uint32_t ipv4Of(const Address& address);

// Whether an echo may go to an IPv4 address (network order): one host's, not "this network"
// (0.0.0.0/8), a multicast group (224.0.0.0/4: every member answers), the reserved block
// (240.0.0.0/4) or the limited broadcast 255.255.255.255 within it.
bool isEchoAddress4(std::uint32_t address);

// Whether an echo may go to an IPv6 address: one host's, not the unspecified address, a
// multicast group (a flood of answers, as IPv4's broadcast, which a raw socket refuses), or an
// IPv4 address in IPv6 form.
bool isEchoAddress6(const Address& address);

}  // namespace kav::echo::channel
