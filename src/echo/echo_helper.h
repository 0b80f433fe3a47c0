// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The echo helper: a library loaded at run time that sends one ICMP echo request and waits
// for its answer. This header is its whole interface, shared by the helper and the engine.
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace kav::echo {

// The helper's file name, found along the program's run path.
inline constexpr char kLibraryName[] = "libkavping-icmp.so";
// The file name of the echo program the helper starts from beside itself where ping sockets
// are refused (src/echo/CMakeLists.txt names the file so).
inline constexpr char kEchoProgramName[] = "kavping-echo";

// Entry point names, looked up in the loaded library.
inline constexpr char kCreateFileName[] = "IcmpCreateFile";
inline constexpr char kCloseHandleName[] = "IcmpCloseHandle";
inline constexpr char kSendEchoName[] = "IcmpSendEcho";
// IPv6: a handle of its own, closed with IcmpCloseHandle like the IPv4 one.
inline constexpr char kCreateFile6Name[] = "Icmp6CreateFile";
inline constexpr char kSendEcho6Name[] = "Icmp6SendEcho2";
// Optional: an older helper without it gives the round trip in whole milliseconds only.
inline constexpr char kRoundTripName[] = "IcmpLastRoundTripMicroseconds";

// Status codes of one send, left as the last error when a send gets no reply.
enum IP_STATUS : std::uint32_t {
  IP_SUCCESS = 0,
  IP_BUF_TOO_SMALL = 11001,
  IP_DEST_NET_UNREACHABLE = 11002,
  IP_DEST_HOST_UNREACHABLE = 11003,
  IP_DEST_PROT_UNREACHABLE = 11004,
  IP_DEST_PORT_UNREACHABLE = 11005,
  IP_NO_RESOURCES = 11006,
  IP_BAD_OPTION = 11007,
  IP_HW_ERROR = 11008,
  IP_PACKET_TOO_BIG = 11009,
  IP_REQ_TIMED_OUT = 11010,
  IP_BAD_REQ = 11011,
  IP_BAD_ROUTE = 11012,
  IP_TTL_EXPIRED_TRANSIT = 11013,
  IP_TTL_EXPIRED_REASSEM = 11014,
  IP_PARAM_PROBLEM = 11015,
  IP_SOURCE_QUENCH = 11016,
  IP_OPTION_TOO_BIG = 11017,
  IP_BAD_DESTINATION = 11018,
  IP_ADDR_DELETED = 11019,
  IP_SPEC_MTU_CHANGE = 11020,
  IP_MTU_CHANGE = 11021,
  IP_GENERAL_FAILURE = 11050,
  IP_PENDING = 11255,
};

// The "Don't Fragment" bit of the IP header flags.
inline constexpr std::uint8_t IP_FLAG_DF = 0x02;

// Options of one request. Only Ttl and Flags are used.
struct IP_OPTION_INFORMATION {
  std::uint8_t Ttl;
  std::uint8_t Tos;
  std::uint8_t Flags;
  std::uint8_t OptionsSize;
  std::uint32_t OptionsData;  // offset of option bytes; always 0 here
};
static_assert(sizeof(IP_OPTION_INFORMATION) == 8);

// Header of one reply, at the start of the reply buffer; the returned data follows it.
struct ICMP_ECHO_REPLY {
  std::uint32_t Address;        // who answered (the host, or a router for an error), network order
  std::uint32_t Status;         // IP_STATUS of this reply
  std::uint32_t RoundTripTime;  // milliseconds
  std::uint16_t DataSize;       // bytes of returned data
  std::uint16_t Reserved;
  // Offset of the returned data from the start of the buffer.
  std::uint32_t Data;
  IP_OPTION_INFORMATION Options;
};
static_assert(sizeof(ICMP_ECHO_REPLY) == 28);

// An IPv6 address as an IPv6 reply carries it; sin6_addr in network order.
struct IPV6_ADDRESS_EX {
  std::uint16_t sin6_port;
  std::uint32_t sin6_flowinfo;
  std::uint16_t sin6_addr[8];
  std::uint32_t sin6_scope_id;
};

// Header of one IPv6 reply, at the start of the reply buffer; the returned data follows it, as
// many bytes as were sent when the status is IP_SUCCESS.
struct ICMPV6_ECHO_REPLY {
  IPV6_ADDRESS_EX Address;      // who answered (the host, or a router for an error)
  std::uint32_t Status;         // IP_STATUS of this reply
  std::uint32_t RoundTripTime;  // milliseconds
};

using IcmpHandle = void*;
inline IcmpHandle const INVALID_HANDLE_VALUE = reinterpret_cast<IcmpHandle>(~std::uintptr_t{0});

extern "C" {
// Opens an echo handle, or returns INVALID_HANDLE_VALUE and leaves errno's reason.
using IcmpCreateFileFn = IcmpHandle (*)();
// Closes it: nonzero on success.
using IcmpCloseHandleFn = int (*)(IcmpHandle handle);
// Sends one echo request to destination (network order) and waits up to timeoutMs for its
// answer. Returns the number of replies in replyBuffer (0 or 1); with 0 the last error holds
// the IP_STATUS of the outcome.
using IcmpSendEchoFn = std::uint32_t (*)(IcmpHandle handle, std::uint32_t destination,
                                         const void* requestData, std::uint16_t requestSize,
                                         const IP_OPTION_INFORMATION* requestOptions,
                                         void* replyBuffer, std::uint32_t replySize,
                                         std::uint32_t timeoutMs);
// Opens an IPv6 echo handle, or returns INVALID_HANDLE_VALUE and leaves errno's reason.
using Icmp6CreateFileFn = IcmpHandle (*)();
// Sends one ICMPv6 echo request to destination (its scope id names the interface of a
// link-local address) and waits up to timeoutMs. Only the synchronous form exists: event,
// apcRoutine and apcContext must be null, and source null or the unspecified address. Requests
// options' Ttl is the hop limit; its Flags are not used, since IPv6 routers never fragment.
// Returns and leaves the last error as IcmpSendEcho does; the reply is an ICMPV6_ECHO_REPLY.
using Icmp6SendEcho2Fn = std::uint32_t (*)(IcmpHandle handle, void* event, void* apcRoutine,
                                           void* apcContext, const sockaddr_in6* source,
                                           const sockaddr_in6* destination, const void* requestData,
                                           std::uint16_t requestSize,
                                           const IP_OPTION_INFORMATION* requestOptions,
                                           void* replyBuffer, std::uint32_t replySize,
                                           std::uint32_t timeoutMs);
// The round trip of the handle's last send in microseconds, of which that reply's
// RoundTripTime is the whole milliseconds; 0 when it got no answer.
using IcmpLastRoundTripMicrosecondsFn = std::uint32_t (*)(IcmpHandle handle);
}

}  // namespace kav::echo
