// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// libFuzzer target for the echo program's request decoding: the only way its parent's bytes
// reach the raw socket.
//
// Input: one request message, as the program reads it from its socketpair. It gets a heap
// buffer of its exact size, so AddressSanitizer sees any read past it.
//
// Build by hand:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc/echo
//     tests/fuzz/echo_request_fuzz.cpp src/echo/echo_channel.cpp -o echo_request_fuzz
// (one command; bench/fuzz does this and runs it).
//   ./echo_request_fuzz tests/fuzz/corpus/echo_request
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "echo_channel.h"

namespace {

namespace channel = kav::echo::channel;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "echo_request: broken promise: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> message(data, data + size);
  channel::Request request;
  if (channel::decodeRequest(message, request) != channel::Refusal::None) return 0;
  // What passes is a request the program may send as it is.
  require(request.family == channel::Family::IPv4 || request.family == channel::Family::IPv6,
          "IPv4 or IPv6");
  require(request.family == channel::Family::IPv6 || request.scopeId == 0, "no IPv4 scope");
  require(request.family == channel::Family::IPv4 || request.address[0] != 0xFF,
          "no IPv6 multicast");
  // 0.0.0.0/8, and from 224.0.0.0 up: multicast, the reserved block and the broadcast.
  require(request.family == channel::Family::IPv6 ||
              (request.address[0] != 0 && request.address[0] < 224),
          "no IPv4 multicast, broadcast or this-network address");
  require(request.ttl <= 255, "TTL is a byte");
  require((request.flags & ~channel::kFlagDontFragment) == 0, "no flag but Don't-Fragment");
  require(request.timeoutMs >= 0 && request.timeoutMs <= channel::kMaxTimeoutMs,
          "bounded time-out");
  require(request.data.size() <= channel::kMaxData, "bounded data");
  require(request.data.data() + request.data.size() == message.data() + message.size(),
          "the data is the end of the message");
  // And it is exactly what the library would have written for it.
  std::vector<std::uint8_t> again;
  channel::encodeRequest(request, again);
  require(again == message, "encoding the decoded request gives the message back");
  return 0;
}
