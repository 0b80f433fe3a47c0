// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Socket services: start and stop of the socket interface, address text conversion and host
// name lookup, with the numbering of errors that the rest of the program expects.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kav::sys {
struct Calls;
}

namespace kav::net {

// An IPv4 address in network byte order.
using IPAddr = std::uint32_t;

// Text that is not a dotted address, or a host that did not resolve.
inline constexpr IPAddr kInaddrNone = 0xFFFFFFFFu;

inline constexpr std::uint16_t kSocketsVersion11 = 0x0101;

// Error numbers of the socket interface.
enum SocketError : std::uint32_t {
  kErrInterrupted = 10004,      // a cancelled lookup
  kErrInvalidArgument = 10022,  // cancelling a lookup that is not pending
  kErrVersionNotSupported = 10092,
  kErrHostNotFound = 11001,  // the name does not exist
  kErrTryAgain = 11002,      // no answer now (server failure or time-out)
  kErrNoRecovery = 11003,    // the resolver failed for good
  kErrNoData = 11004,        // the name exists but has no address of the family asked for
};

// An IPv6 address in network byte order, with the interface a link-local address is reached
// through (its scope id, 0 for none).
struct IPv6Addr {
  std::array<std::uint8_t, 16> bytes{};
  std::uint32_t scopeId = 0;
  bool operator==(const IPv6Addr&) const = default;
};

struct HostEntry {
  std::string name;               // the official (canonical) name
  std::vector<IPAddr> addresses;  // IPv4; the first is the host's address
  // Only from lookupHost, and only for a name without IPv4 addresses: its IPv6 addresses, the
  // host's first.
  std::vector<IPv6Addr> addresses6;
};

// 0 when started; otherwise an error number. Every successful start is paired with a cleanup.
int WSAStartup(std::uint16_t version);
void WSACleanup();

// The address of dotted text ("a.b.c.d", and the shorter and hexadecimal forms the C library
// accepts). Anything else, and 255.255.255.255 too, gives kInaddrNone.
IPAddr inet_addr(const std::string& text);

// Dotted text of an address.
std::string inet_ntoa(IPAddr address);

// An IPv6 literal: the address as RFC 4291 writes it, optionally in brackets ("[::1]"), with a
// "%zone" (interface name or number) only on a link-local or multicast address. Anything else
// gives nothing; nothing here ever asks a name server.
std::optional<IPv6Addr> parseIPv6Address(const std::string& text);

// RFC 5952 text of an address (lower case, the longest run of zero fields compressed), with
// "%interface" where it has a scope id.
std::string formatIPv6Address(const IPv6Addr& address);

// Whether text can only be meant as an IPv6 literal: host names hold no ':', '[' or ']'.
// Such text is never looked up, whether or not it is a valid literal.
bool isIPv6Text(const std::string& text);

// Blocking lookup of a name, IPv4 only. On failure returns nothing and leaves one of the
// SocketError numbers as the last error (GetLastError / WSAGetLastError).
std::optional<HostEntry> gethostbyname(const std::string& name);

// The same through the given system calls: a lookup on a thread of its own keeps the table it
// started with, whatever a test swaps meanwhile.
std::optional<HostEntry> gethostbyname(const std::string& name, const sys::Calls& calls);

// Blocking lookup of a name for sending echoes to: its IPv4 addresses where it has any, as
// gethostbyname; else its IPv6 addresses (in addresses6). On failure the last error is the
// IPv4 lookup's, as gethostbyname leaves it.
std::optional<HostEntry> lookupHost(const std::string& name, const sys::Calls& calls);

// The machine's own IPv4 addresses as its interfaces carry them, in the kernel's order: only
// those of interfaces that are up, and none of loopback. Empty when there are none, or when the
// interfaces cannot be read. Asks no resolver.
std::vector<IPAddr> interfaceAddresses();

// Host lookup errors as the socket interface numbers them.
std::uint32_t lookupErrorFromResolver(int gaiError);

int WSAGetLastError();

}  // namespace kav::net
