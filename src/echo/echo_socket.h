// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// One ICMP socket and one echo at a time over it: the code that both the helper library (on a
// ping socket) and the echo program kavping-echo (on a raw socket) send with. Every system call
// goes through the table in system_calls.h.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "echo_helper.h"

namespace kav::echo {

enum class SocketKind : std::uint8_t {
  Ping,  // ICMP datagram socket: needs no privilege where net.ipv4.ping_group_range allows it
  Raw,   // raw ICMP socket: needs CAP_NET_RAW
};

struct EchoOptions {
  std::uint8_t ttl = 0;  // 0: the system's default
  bool dontFragment = false;
};

// What one echo came to.
struct EchoResult {
  std::uint32_t status = IP_GENERAL_FAILURE;  // IP_STATUS
  std::uint32_t from = 0;                // network order: who answered, or who reported the error
  std::array<std::uint8_t, 16> from6{};  // the same for an IPv6 echo
  int ttl = -1;                          // of the answer (IPv6: its hop limit), -1 when not seen
  // From the send to the answer: the kernel's receive time where the socket gives one, else the
  // monotonic clock around the send and the read. 0 without an answer.
  std::uint32_t roundTripUs = 0;
  std::size_t dataSize = 0;  // of a reply, whose data equals the request's
};

class EchoSocket {
 public:
  EchoSocket();
  ~EchoSocket();
  EchoSocket(const EchoSocket&) = delete;
  EchoSocket& operator=(const EchoSocket&) = delete;

  // Opens the socket, ICMPv6 with ipv6. Anything but Opened leaves errno's reason.
  enum class Open { Opened, NoSocket, NoOptions };
  Open open(SocketKind kind, bool ipv6 = false);
  // Closes it: false (with errno) when close failed.
  bool close();
  int fd() const;

  // Sends one echo request and waits up to timeoutMs for its answer, reading no longer than
  // that however much else arrives meanwhile.
  EchoResult echo(std::uint32_t destination, std::span<const std::uint8_t> data,
                  const EchoOptions& options, std::uint32_t timeoutMs);
  // The same over an ICMPv6 socket; options' ttl is the hop limit, dontFragment means nothing.
  EchoResult echo6(const sockaddr_in6& destination, std::span<const std::uint8_t> data,
                   const EchoOptions& options, std::uint32_t timeoutMs);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kav::echo
