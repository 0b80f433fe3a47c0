// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "echo_channel.h"

#include <algorithm>

namespace kav::echo::channel {
namespace {

constexpr std::uint32_t kRequestMagic = 0x3145504B;  // "KPE1" as little-endian bytes
constexpr std::uint32_t kReadyMagic = 0x3152504B;    // "KPR1"

// Reads the low byte first: 34 12 gives 0x1234. Neither getter checks bounds, so callers compare
// the message size before reading.
std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never passes
  // through a negative int.
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void put16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  // The product binds before the shift, so the four bytes take value shifted by 0, 8, 16 and 24.
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> 8 * i);
}

Address getAddress(std::span<const std::uint8_t> bytes, std::size_t at) {
  Address address;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), address.size(), address.begin());
  return address;
}

void putAddress(std::span<std::uint8_t> bytes, std::size_t at, const Address& address) {
  std::ranges::copy(address, bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

// The first failing check decides the refusal, so reordering the checks changes what the sender is
// told. Fields are copied into request before they are validated, and only Refusal::None makes
// them usable.
Refusal decodeRequest(std::span<const std::uint8_t> message, Request& request) {
  // Must come first: the reads below use fixed offsets up to byte 39.
  if (message.size() < kRequestHeaderSize) return Refusal::Truncated;
  if (get32(message, 0) != kRequestMagic || get16(message, 30) != 0) return Refusal::NotARequest;
  if (message.size() > kMaxRequestSize) return Refusal::DataTooLarge;
  // Any 16-bit value fits the enum's underlying type; one other than 4 or 6 reaches the final else
  // below.
  request.family = static_cast<Family>(get16(message, 4));
  request.flags = get16(message, 6);
  request.address = getAddress(message, 8);
  // A wire value of 0xFFFFFFFF becomes -1 here and is refused by the range check further down.
  request.timeoutMs = static_cast<std::int32_t>(get32(message, 24));
  request.ttl = get16(message, 28);
  const std::uint32_t dataSize = get32(message, 32);
  request.scopeId = get32(message, 36);
  if (request.family == Family::IPv4) {
    if (std::any_of(request.address.begin() + 4, request.address.end(),
                    [](std::uint8_t byte) { return byte != 0; }))
      return Refusal::AddressBytes;
    if (request.scopeId != 0) return Refusal::Scope;
    if (!isEchoAddress4(ipv4Of(request.address))) return Refusal::NoEchoAddress;
  } else if (request.family == Family::IPv6) {
    if (!isEchoAddress6(request.address)) return Refusal::NoEchoAddress;
  } else {
    return Refusal::Family;
  }
  if (dataSize > kMaxData) return Refusal::DataTooLarge;
  // The subtraction cannot wrap, since the message holds at least its header. A 72-byte message
  // must announce exactly 32 bytes of data.
  if (dataSize != message.size() - kRequestHeaderSize) return Refusal::DataSize;
  if (request.ttl > 255) return Refusal::Ttl;
  // Flags of 0x03 leave 0x01 after the mask and are refused; 0 and 0x02 pass.
  if ((request.flags & ~kFlagDontFragment) != 0) return Refusal::Flags;
  if (request.timeoutMs < 0 || request.timeoutMs > kMaxTimeoutMs) return Refusal::Timeout;
  // No copy is made: the message buffer must outlive the use of request.data.
  request.data = message.subspan(kRequestHeaderSize);
  return Refusal::None;
}

void encodeRequest(const Request& request, std::vector<std::uint8_t>& message) {
  // Clears whatever a reused buffer held and leaves the reserved bytes 30 and 31 zero, as
  // decodeRequest demands. request.data must therefore not point into message. No limits are
  // checked here; decodeRequest applies them.
  message.assign(kRequestHeaderSize, 0);
  put32(message, 0, kRequestMagic);
  put16(message, 4, static_cast<std::uint16_t>(request.family));
  put16(message, 6, request.flags);
  putAddress(message, 8, request.address);
  put32(message, 24, static_cast<std::uint32_t>(request.timeoutMs));
  put16(message, 28, request.ttl);
  put32(message, 32, static_cast<std::uint32_t>(request.data.size()));
  put32(message, 36, request.scopeId);
  message.insert(message.end(), request.data.begin(), request.data.end());
}

std::array<std::uint8_t, kAnswerSize> encodeAnswer(const Answer& answer) {
  std::array<std::uint8_t, kAnswerSize> message{};
  put32(message, 0, answer.status);
  put32(message, 4, static_cast<std::uint32_t>(answer.refusal));
  put32(message, 8, answer.roundTripUs);
  put16(message, 12, static_cast<std::uint16_t>(answer.family));
  // An unknown TTL of -1 travels as 0xFFFF, and decodeAnswer's signed cast turns it back into -1.
  put16(message, 14, static_cast<std::uint16_t>(answer.ttl));
  putAddress(message, 16, answer.from);
  put32(message, 32, answer.dataSize);
  return message;
}

bool decodeAnswer(std::span<const std::uint8_t> message, Answer& answer) {
  // Answers carry no magic, so the exact length is what identifies one.
  if (message.size() != kAnswerSize) return false;
  answer.status = get32(message, 0);
  answer.refusal = static_cast<Refusal>(get32(message, 4));
  answer.roundTripUs = get32(message, 8);
  answer.family = static_cast<Family>(get16(message, 12));
  answer.ttl = static_cast<std::int16_t>(get16(message, 14));
  answer.from = getAddress(message, 16);
  answer.dataSize = get32(message, 32);
  return true;
}

std::array<std::uint8_t, kReadySize> encodeReady(std::uint32_t error) {
  std::array<std::uint8_t, kReadySize> message{};
  put32(message, 0, kReadyMagic);
  put32(message, 4, error);
  return message;
}

bool decodeReady(std::span<const std::uint8_t> message, std::uint32_t& error) {
  // The size test short-circuits before the magic is read, and error stays untouched on failure.
  if (message.size() != kReadySize || get32(message, 0) != kReadyMagic) return false;
  error = get32(message, 4);
  return true;
}

Address ipv4Address(std::uint32_t address) {
  Address bytes{};
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = reinterpret_cast<const std::uint8_t*>(&address)[i];
  return bytes;
}

bool isEchoAddress4(std::uint32_t address) {
  // In network order the lowest-addressed byte is the first octet, whatever the host's byte order.
  const auto first = reinterpret_cast<const std::uint8_t*>(&address)[0];
  // One upper bound covers multicast, reserved and broadcast: 223.x.x.x passes, 224.x.x.x and
  // above do not.
  return first != 0 && first < 224;
}

bool isEchoAddress6(const Address& address) {
  // A single nonzero byte is enough to get past this, so the loopback address ::1 is accepted.
  if (std::all_of(address.begin(), address.end(), [](std::uint8_t byte) { return byte == 0; }))
    return false;
  if (address[0] == 0xFF) return false;
  // The prefix of ::ffff:a.b.c.d, compared over the first twelve bytes only.
  constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return !std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), address.begin());
}

std::uint32_t ipv4Of(const Address& address) {
  std::uint32_t value;
  // Takes the first four bytes and ignores the rest, which is why decodeRequest tests those
  // separately. Copying bytewise also avoids any alignment demand on the array.
  std::copy_n(address.begin(), sizeof value, reinterpret_cast<std::uint8_t*>(&value));
  return value;
}

}  // namespace kav::echo::channel
