// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The echo program's request decoding: every malformed request is refused with its own reason,
// and a good one comes back as written. Pure functions, no privileges.
#include "echo_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kav::echo::channel;
using Bytes = std::vector<std::uint8_t>;

// Fifteen bytes with no terminating zero. It is also goodRequest's default argument and lives for
// the whole program, so a request that points at it stays valid.
const Bytes kData = {'d', 'a', 't', 'a', ' ', 'o', 'f', ' ', 'a', 'n', ' ', 'e', 'c', 'h', 'o'};

// The base for the request tests: each sets or spoils just what it is about. The request only
// points at its data, so the caller's bytes must live until the request has been encoded.
Request goodRequest(const Bytes& data = kData) {
  Request request;
  request.address = ipv4Address(0x0100007F);  // 127.0.0.1
  request.flags = kFlagDontFragment;
  request.timeoutMs = 1000;
  request.ttl = 64;
  request.data = data;
  return request;
}

// The message holds its own copy of the data, so the request and the bytes it points at may be
// gone once this returns.
Bytes encoded(const Request& request) {
  Bytes message;
  encodeRequest(request, message);
  return message;
}

// Overwrites two bytes of an encoded message, low byte first: 256 becomes 00 01. The message must
// already reach past at + 1, as nothing here checks or grows it.
void put16(Bytes& message, std::size_t at, std::uint16_t value) {
  message[at] = static_cast<std::uint8_t>(value);
  message[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// As put16, for four bytes. The multiplication binds before the shift, so byte i is value >> (8 *
// i): 0x010000E0 is written as E0 00 00 01, which in the address field reads 224.0.0.1.
void put32(Bytes& message, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) message[at + i] = static_cast<std::uint8_t>(value >> 8 * i);
}

TEST(EchoRequest, GoodRequestDecodesAsWritten) {
  const Bytes message = encoded(goodRequest());
  ASSERT_EQ(message.size(), kRequestHeaderSize + kData.size());
  Request request;
  // Asserted, not just expected: after a refusal the fields below would say nothing.
  ASSERT_EQ(decodeRequest(message, request), Refusal::None);
  // goodRequest never sets the family, so this also holds a new Request to IPv4 as its default.
  EXPECT_EQ(request.family, Family::IPv4);
  EXPECT_EQ(ipv4Of(request.address), 0x0100007Fu);
  EXPECT_EQ(request.flags, kFlagDontFragment);
  EXPECT_EQ(request.timeoutMs, 1000);
  EXPECT_EQ(request.ttl, 64);
  EXPECT_EQ(Bytes(request.data.begin(), request.data.end()), kData);
}

TEST(EchoRequest, Ipv6RequestDecodesWithItsScope) {
  Request request = goodRequest();
  request.family = Family::IPv6;
  request.address = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};  // fe80::1
  // A scope is accepted with IPv6 only; the Ipv4WithScope case below has it refused.
  request.scopeId = 3;
  request.ttl = 1;
  const Bytes message = encoded(request);  // the decoded data points into it
  Request decoded;
  ASSERT_EQ(decodeRequest(message, decoded), Refusal::None);
  EXPECT_EQ(decoded.family, Family::IPv6);
  EXPECT_EQ(decoded.address, request.address);
  EXPECT_EQ(decoded.scopeId, 3u);
  EXPECT_EQ(decoded.ttl, 1);
  EXPECT_EQ(Bytes(decoded.data.begin(), decoded.data.end()), kData);
}

// The accepting side of each limit. Ttl256, TimeoutJustOverTheBound and OversizedData below take
// the same limits one step further and must be refused.
TEST(EchoRequest, BoundsThemselvesAreAccepted) {
  const Bytes largest(kMaxData, 'x');
  for (const auto& [timeout, ttl, data] :
       {std::tuple{0, 0, Bytes{}}, std::tuple{kMaxTimeoutMs, 255, largest}}) {
    Request request = goodRequest(data);
    request.timeoutMs = timeout;
    request.ttl = static_cast<std::uint16_t>(ttl);
    request.flags = 0;
    Request decoded;
    // The encoded message is a temporary that ends with this statement, and the decoded data
    // points into it. Afterwards only the data's size may be looked at, not its bytes.
    EXPECT_EQ(decodeRequest(encoded(request), decoded), Refusal::None) << timeout;
    EXPECT_EQ(decoded.data.size(), data.size());
  }
}

// The first and last addresses of the unicast range are hosts' like any other.
TEST(EchoRequest, UnicastEdgesAreAccepted) {
  // Just outside these lie first bytes 0 and 224, both refused in the cases below.
  for (const std::uint32_t address : {0x00000001u, 0xFFFFFFDFu}) {  // 1.0.0.0, 223.255.255.255
    Request request = goodRequest();
    request.address = ipv4Address(address);
    Request decoded;
    EXPECT_EQ(decodeRequest(encoded(request), decoded), Refusal::None) << std::hex << address;
  }
}

// Each case spoils a good request in one way.
struct Malformed {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Changes the encoded bytes in place, and may resize or replace the whole message.
  std::function<void(Bytes&)> spoil;
  Refusal refusal;
};

// GoogleTest finds this through the type's namespace; without it a failure would print the case as
// raw bytes.
void PrintTo(const Malformed& malformed, std::ostream* out) { *out << malformed.name; }

class MalformedRequest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedRequest, IsRefusedForItsReason) {
  Bytes message = encoded(goodRequest());
  GetParam().spoil(message);
  Request request;
  // Some cases break more than one rule, so they also fix the order of the checks.
  // OversizedDataSizeAlone claims 0xFFFFFFFF bytes with 15 present, and must be refused as too
  // large, not as a size mismatch.
  EXPECT_EQ(decodeRequest(message, request), GetParam().refusal);
}

Bytes withDataSize(std::size_t size) { return encoded(goodRequest(Bytes(size, 'x'))); }

// The numbers are byte offsets in the encoded header: family 4, flags 6, address 8 to 23, time-out
// 24, TTL 28, reserved 30, data size 32, scope 36. A change of layout must be followed here, or
// cases would spoil the wrong field.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedRequest,
    ::testing::Values(
        Malformed{"Empty", [](Bytes& m) { m.clear(); }, Refusal::Truncated},
        Malformed{"HeaderCutShort", [](Bytes& m) { m.resize(kRequestHeaderSize - 1); },
                  Refusal::Truncated},
        Malformed{"DataCutShort", [](Bytes& m) { m.pop_back(); }, Refusal::DataSize},
        Malformed{"TrailingBytes", [](Bytes& m) { m.push_back(0); }, Refusal::DataSize},
        Malformed{"Garbage",
                  [](Bytes& m) {
                    // Keeps the length of a good message, so the refusal must come from the
                    // content. The bytes run 11, 48, 85 and so on, wrapping at 256.
                    for (std::size_t i = 0; i < m.size(); ++i)
                      m[i] = static_cast<std::uint8_t>(i * 37 + 11);
                  },
                  Refusal::NotARequest},
        Malformed{"ReservedBitsSet", [](Bytes& m) { put16(m, 30, 1); }, Refusal::NotARequest},
        Malformed{"UnknownFamily", [](Bytes& m) { put16(m, 4, 2); }, Refusal::Family},
        Malformed{"Ipv4WithBytesAfterIt", [](Bytes& m) { m[8 + 15] = 1; }, Refusal::AddressBytes},
        Malformed{"Ipv4WithScope", [](Bytes& m) { put32(m, 36, 1); }, Refusal::Scope},
        Malformed{"Ipv4ThisNetwork", [](Bytes& m) { m[8] = 0; }, Refusal::NoEchoAddress},
        Malformed{"Ipv4Unspecified", [](Bytes& m) { std::fill_n(m.begin() + 8, 4, 0); },
                  Refusal::NoEchoAddress},
        Malformed{"Ipv4AllHostsMulticast", [](Bytes& m) { put32(m, 8, 0x010000E0); },  // 224.0.0.1
                  Refusal::NoEchoAddress},
        Malformed{"Ipv4LastMulticast", [](Bytes& m) { put32(m, 8, 0xFFFFFFEF); },
                  Refusal::NoEchoAddress},
        Malformed{"Ipv4Reserved", [](Bytes& m) { put32(m, 8, 0x010000F0); },
                  Refusal::NoEchoAddress},
        Malformed{"Ipv4Broadcast", [](Bytes& m) { put32(m, 8, 0xFFFFFFFF); },
                  Refusal::NoEchoAddress},
        Malformed{"Ipv6Unspecified",
                  [](Bytes& m) {
                    put16(m, 4, 6);
                    std::fill_n(m.begin() + 8, 16, 0);
                  },
                  Refusal::NoEchoAddress},
        Malformed{"Ipv6Multicast",
                  [](Bytes& m) {
                    put16(m, 4, 6);
                    m[8] = 0xFF;
                  },
                  Refusal::NoEchoAddress},
        Malformed{"Ipv6MappedIpv4",
                  [](Bytes& m) {
                    put16(m, 4, 6);
                    std::fill_n(m.begin() + 8, 16, 0);
                    // Offsets 18 and 19 are address bytes 10 and 11; with 127 and 1 below, the
                    // address is ::ffff:127.0.0.1.
                    m[18] = m[19] = 0xFF;
                    m[20] = 127;
                    m[23] = 1;
                  },
                  Refusal::NoEchoAddress},
        Malformed{"OversizedData", [](Bytes& m) { m = withDataSize(kMaxData + 1); },
                  Refusal::DataTooLarge},
        Malformed{"OversizedDataSizeAlone", [](Bytes& m) { put32(m, 32, 0xFFFFFFFFu); },
                  Refusal::DataTooLarge},
        Malformed{"OversizedMessage", [](Bytes& m) { m.resize(kMaxRequestSize + 1); },
                  Refusal::DataTooLarge},
        Malformed{"Ttl256", [](Bytes& m) { put16(m, 28, 256); }, Refusal::Ttl},
        Malformed{"TtlHuge", [](Bytes& m) { put16(m, 28, 0xFFFF); }, Refusal::Ttl},
        Malformed{"UnknownFlag", [](Bytes& m) { put16(m, 6, 0x04); }, Refusal::Flags},
        Malformed{"DontFragmentAndMore", [](Bytes& m) { put16(m, 6, 0x03); }, Refusal::Flags},
        Malformed{"NegativeTimeout", [](Bytes& m) { put32(m, 24, 0xFFFFFFFFu); }, Refusal::Timeout},
        Malformed{"TimeoutJustOverTheBound", [](Bytes& m) { put32(m, 24, kMaxTimeoutMs + 1); },
                  Refusal::Timeout},
        Malformed{"HugeTimeout", [](Bytes& m) { put32(m, 24, 0x7FFFFFFF); }, Refusal::Timeout}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(EchoAnswer, ComesBackAsWritten) {
  Answer answer;
  answer.status = 11003;
  // Too large for 16 bits, so a narrower field would show.
  answer.roundTripUs = 1234567;
  answer.ttl = 63;
  // Low byte first, this is 198.18.1.1.
  answer.from = ipv4Address(0x010112C6);
  answer.dataSize = 56;
  Answer read;
  ASSERT_TRUE(decodeAnswer(encodeAnswer(answer), read));
  EXPECT_EQ(read.status, answer.status);
  EXPECT_EQ(read.refusal, Refusal::None);
  EXPECT_EQ(read.roundTripUs, answer.roundTripUs);
  EXPECT_EQ(read.family, Family::IPv4);
  EXPECT_EQ(read.ttl, 63);
  EXPECT_EQ(ipv4Of(read.from), 0x010112C6u);
  EXPECT_EQ(read.dataSize, 56u);

  // Kept in a variable because the span below only points at the bytes.
  const auto bytes = encodeAnswer(answer);
  EXPECT_FALSE(decodeAnswer(std::span(bytes).first(kAnswerSize - 1), read));
}

TEST(EchoReady, CarriesTheProgramsErrorAndNothingElseIsTakenForIt) {
  std::uint32_t error = 0;
  ASSERT_TRUE(decodeReady(encodeReady(1), error));
  EXPECT_EQ(error, 1u);
  // Cut to the length of a ready message, so that it has to be told apart by its content and not
  // by its size.
  const auto answer = encodeAnswer(Answer{});
  EXPECT_FALSE(decodeReady(std::span(answer).first(kReadySize), error));
}

}  // namespace
