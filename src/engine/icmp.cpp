// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "icmp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "last_error.h"
#include "system_calls.h"

using namespace kav;
using namespace kav::echo;

namespace {

// Carries errno from the failed step: the start-up box's advice depends on it.
[[noreturn]] void FailStart(const char* message) {
  // Read before the exception is built, since making its message string may change errno.
  const int reason = errno;
  throw TICMPException(message, reason);
}

}  // namespace

// Starts the sockets, loads the helper, looks up its functions and opens the IPv4 handle, in that
// order. A destructor does not run for an object whose constructor threw, so the catch block
// undoes the finished steps itself.
TICMP::TICMP() {
  try {
    // WSAStartup returns its error code instead of leaving it in errno, so this step does not go
    // through FailStart.
    if (const int failed = net::WSAStartup(net::kSocketsVersion11); failed != 0)
      throw TICMPException("Error initialising Winsock", failed);
    FIcmpModule = LoadLibrary(kLibraryName);
    if (FIcmpModule == nullptr) FailStart("Unable to register icmp.dll");
    IcmpCreateFile =
        reinterpret_cast<IcmpCreateFileFn>(GetProcAddress(FIcmpModule, kCreateFileName));
    IcmpCloseHandle =
        reinterpret_cast<IcmpCloseHandleFn>(GetProcAddress(FIcmpModule, kCloseHandleName));
    IcmpSendEcho = reinterpret_cast<IcmpSendEchoFn>(GetProcAddress(FIcmpModule, kSendEchoName));
    Icmp6CreateFile =
        reinterpret_cast<Icmp6CreateFileFn>(GetProcAddress(FIcmpModule, kCreateFile6Name));
    Icmp6SendEcho2 =
        reinterpret_cast<Icmp6SendEcho2Fn>(GetProcAddress(FIcmpModule, kSendEcho6Name));
    // The IPv6 pair may be missing: an echo service without it still serves IPv4 hosts.
    if (IcmpCreateFile == nullptr || IcmpCloseHandle == nullptr || IcmpSendEcho == nullptr)
      FailStart("Error loading dll functions");
    // Optional, so it is not checked: without it Ping works the figure out from whole
    // milliseconds.
    IcmpLastRoundTripMicroseconds = reinterpret_cast<IcmpLastRoundTripMicrosecondsFn>(
        GetProcAddress(FIcmpModule, kRoundTripName));
    FIcmpHandle = IcmpCreateFile();
    if (FIcmpHandle == INVALID_HANDLE_VALUE) FailStart("Unable to get ping handle");
  } catch (...) {
    // The reason stays for whoever catches the exception (why no echo handle could be had).
    const int reason = errno;
    Release();
    errno = reason;
    throw;
  }
}

TICMP::~TICMP() { Release(); }

// Serves both the destructor and a constructor that failed at any step, so each handle is tested
// before it is given back. Both handles must be closed before the library is unloaded, because
// IcmpCloseHandle points into it.
void TICMP::Release() noexcept {
  if (FIcmpHandle != INVALID_HANDLE_VALUE && IcmpCloseHandle != nullptr)
    IcmpCloseHandle(FIcmpHandle);
  FIcmpHandle = INVALID_HANDLE_VALUE;
  if (FIcmp6Handle != INVALID_HANDLE_VALUE && IcmpCloseHandle != nullptr)
    IcmpCloseHandle(FIcmp6Handle);
  FIcmp6Handle = INVALID_HANDLE_VALUE;
  if (FIcmpModule != nullptr) FreeLibrary(FIcmpModule);
  FIcmpModule = nullptr;
  // Also after a failed start: the socket interface refuses that call harmlessly.
  net::WSACleanup();
}

void TICMP::Display(const std::string& Msg) {
  if (FOnDisplay) FOnDisplay(this, Msg);
}

// Setting the same text again keeps the earlier result and causes no new lookup. A different text
// only clears the flag; the lookup waits for the next Ping or ResolveAddress.
void TICMP::SetAddress(const std::string& Value) {
  if (Value == FAddress) return;
  FAddress = Value;
  FResolved = false;
}

// Tries a dotted address, then an IPv6 literal, then a lookup. When all fail, FIPAddress is
// kInaddrNone and FIPv6 is false, the pair Ping tests to refuse the send.
void TICMP::ResolveAddress() {
  FIPAddress = net::inet_addr(FAddress);
  FIPv6 = false;
  if (FIPAddress != net::kInaddrNone) {
    FResolvedName = FAddress;
  } else {
    // An IPv6 literal is used as it is; a name is looked up, IPv4 first.
    std::optional<net::HostEntry> entry;
    if (const auto literal = net::parseIPv6Address(FAddress)) {
      // The empty IPv4 list steers the literal into the IPv6 branch below, the same way as a name
      // that has only IPv6 addresses.
      entry.emplace(net::HostEntry{FAddress, {}, {*literal}});
    } else {
      entry = net::lookupHost(FAddress, sys::calls());
    }
    if (!entry) {
      // Seen only after a direct call: Ping replaces this status with IP_BAD_DESTINATION.
      FLastStatus = GetLastError();
      Display("Unable to resolve " + FAddress);
      return;
    }
    FResolvedName = entry->name;
    if (!entry->addresses.empty()) {
      FIPAddress = entry->addresses.front();
    } else {
      // FIPAddress stays kInaddrNone here, so FIPv6 has to be tested before it. The entry must
      // hold at least one address of either kind, as front() of an empty list is undefined.
      FIPv6 = true;
      FIPv6Address = entry->addresses6.front();
    }
  }
  FResolvedAddress = FIPv6 ? net::formatIPv6Address(FIPv6Address) : net::inet_ntoa(FIPAddress);
  FResolved = true;
}

// Reports like the IPv4 call, with a reply count and the reason in the last error, so Ping treats
// both alike. The handle is opened once and kept until Release; after a failed opening it stays
// invalid and the next send tries again.
std::uint32_t TICMP::SendEcho6(const void* Request, std::uint16_t RequestSize,
                               const IP_OPTION_INFORMATION& Options, void* Reply,
                               std::uint32_t ReplySize) {
  if (Icmp6CreateFile == nullptr || Icmp6SendEcho2 == nullptr) {
    Display("The echo helper cannot send to IPv6 hosts");
    // Set after Display, so that nothing the hook does can replace the code before Ping reads it.
    SetLastError(IP_GENERAL_FAILURE);
    return 0;
  }
  if (FIcmp6Handle == INVALID_HANDLE_VALUE) {
    FIcmp6Handle = Icmp6CreateFile();
    if (FIcmp6Handle == INVALID_HANDLE_VALUE) {
      Display(std::string("Unable to get IPv6 ping handle (") + std::strerror(errno) + ")");
      SetLastError(IP_GENERAL_FAILURE);
      return 0;
    }
  }
  sockaddr_in6 destination{};
  destination.sin6_family = AF_INET6;
  std::memcpy(&destination.sin6_addr, FIPv6Address.bytes.data(), FIPv6Address.bytes.size());
  // A link-local address is ambiguous without its scope, which names the interface to send on.
  destination.sin6_scope_id = FIPv6Address.scopeId;
  return Icmp6SendEcho2(FIcmp6Handle, nullptr, nullptr, nullptr, nullptr, &destination, Request,
                        RequestSize, &Options, Reply, ReplySize,
                        static_cast<std::uint32_t>(FTimeout));
}

// Resolves if needed, sends, then stores the status, the reply and the round trip before the reply
// hook runs. The early returns send nothing and call neither echo hook.
std::int32_t TICMP::Ping() {
  FLastStatus = IP_SUCCESS;
  FRoundTripMicroseconds = 0;
  if (!FResolved) ResolveAddress();
  if (!FIPv6 && FIPAddress == net::kInaddrNone) {
    FLastStatus = IP_BAD_DESTINATION;
    Display("Invalid host address");
    return 0;
  }

  // Copied once, before the request hook runs: a hook that calls SetSize changes the next request,
  // not the lengths that belong to these buffers.
  const std::int32_t size = FSize;
  if (size < 0) {
    // There is no such request; refuse it before anything is taken or sent.
    FLastStatus = IP_BAD_REQ;
    return 0;
  }
  const auto requestLength = static_cast<std::size_t>(size);
  // The reply structure comes first and the echoed data after it, so a size of 56 needs 56 bytes
  // beyond the structure.
  const std::size_t replyLength =
      requestLength + (FIPv6 ? sizeof(ICMPV6_ECHO_REPLY) : sizeof(ICMP_ECHO_REPLY));
  auto request = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(requestLength, 1));
  auto reply = std::make_unique_for_overwrite<unsigned char[]>(replyLength);
  // Spaces first, then as much of the text as fits, without its terminating NUL: a size of 56
  // gives 45 characters and 11 spaces, a size of 10 just the first 10 characters.
  std::memset(request.get(), ' ', requestLength);
  std::memcpy(request.get(), EchoPayloadText, std::min(requestLength, sizeof EchoPayloadText - 1));
  // Clears only the structure at the front. It is copied out below even when no reply came, and
  // would otherwise be read uninitialised.
  std::memset(reply.get(), 0, replyLength - requestLength);

  if (FOnEchoRequest) FOnEchoRequest(this);

  // Read after the request hook, which may change them for this send.
  IP_OPTION_INFORMATION options{};
  options.Ttl = static_cast<std::uint8_t>(FTTL);
  options.Flags = static_cast<std::uint8_t>(FFlags);
  std::uint32_t replies;
  kav::echo::IcmpHandle sentOn;
  if (!FIPv6) {
    replies = IcmpSendEcho(
        FIcmpHandle, FIPAddress, request.get(), static_cast<std::uint16_t>(requestLength), &options,
        reply.get(), static_cast<std::uint32_t>(replyLength), static_cast<std::uint32_t>(FTimeout));
    // Read at once, before another call can replace it.
    FLastStatus = GetLastError();
    sentOn = FIcmpHandle;
    std::memcpy(&FLastReply, reply.get(), sizeof FLastReply);
  } else {
    replies = SendEcho6(request.get(), static_cast<std::uint16_t>(requestLength), options,
                        reply.get(), static_cast<std::uint32_t>(replyLength));
    FLastStatus = GetLastError();
    sentOn = FIcmp6Handle;
    std::memcpy(&FLastReply6, reply.get(), sizeof FLastReply6);
    // The same reply for the caller as from an IPv4 host; who answered is in LastReply6.
    FLastReply = ICMP_ECHO_REPLY{};
    FLastReply.Status = FLastReply6.Status;
    FLastReply.RoundTripTime = FLastReply6.RoundTripTime;
    // An echo reply returns the data of its request, so the request's length stands for the
    // reply's.
    FLastReply.DataSize = static_cast<std::uint16_t>(replies != 0 ? requestLength : 0);
    // An offset from the start of the reply buffer, not a pointer; that buffer is freed when Ping
    // returns.
    FLastReply.Data = sizeof(ICMPV6_ECHO_REPLY);
  }
  // Without a reply the figure stays at the 0 set on entry. With whole milliseconds only, 12 ms
  // becomes 12000.
  if (replies != 0) {
    // A helper without the precise figure gives whole milliseconds only.
    FRoundTripMicroseconds = IcmpLastRoundTripMicroseconds != nullptr
                                 ? IcmpLastRoundTripMicroseconds(sentOn)
                                 : FLastReply.RoundTripTime * 1000;
  }

  const auto result = static_cast<std::int32_t>(replies);
  // Called last, so the hook can already read the status, reply and round trip of this send.
  if (FOnEchoReply) FOnEchoReply(this, result);
  return result;
}

std::string TICMP::StatusText() const { return StatusText(FLastStatus); }

// An all-zero address means that nobody answered. For IPv6 only the sixteen address bytes decide,
// not the scope.
std::string TICMP::ReplyAddress() const {
  if (!FIPv6) return FLastReply.Address != 0 ? net::inet_ntoa(FLastReply.Address) : std::string();
  net::IPv6Addr from;
  std::memcpy(from.bytes.data(), FLastReply6.Address.sin6_addr, from.bytes.size());
  from.scopeId = FLastReply6.Address.sin6_scope_id;
  return from.bytes != net::IPv6Addr{}.bytes ? net::formatIPv6Address(from) : std::string();
}

std::string TICMP::StatusText(std::uint32_t Status) {
  switch (Status) {
    case IP_SUCCESS: return "No error";
    case IP_BUF_TOO_SMALL: return "Buffer too small";
    case IP_DEST_NET_UNREACHABLE: return "Destination network unreachable";
    case IP_DEST_HOST_UNREACHABLE: return "Destination host unreachable";
    case IP_DEST_PROT_UNREACHABLE: return "Destination protocol unreachable";
    case IP_DEST_PORT_UNREACHABLE: return "Destination port unreachable";
    case IP_NO_RESOURCES: return "No resources";
    case IP_BAD_OPTION: return "Bad option";
    case IP_HW_ERROR: return "Hardware error";
    case IP_PACKET_TOO_BIG: return "Packet too big";
    case IP_REQ_TIMED_OUT: return "Request timed out";
    case IP_BAD_REQ: return "Bad request";
    case IP_BAD_ROUTE: return "Bad route";
    case IP_TTL_EXPIRED_TRANSIT: return "TTL expired in transit";
    case IP_TTL_EXPIRED_REASSEM: return "TTL expired in reassembly";
    case IP_PARAM_PROBLEM: return "Parameter problem";
    case IP_SOURCE_QUENCH: return "Source quench";
    case IP_OPTION_TOO_BIG: return "Option too big";
    case IP_BAD_DESTINATION: return "Bad Destination";
    case IP_ADDR_DELETED: return "Address deleted";
    case IP_SPEC_MTU_CHANGE: return "Spec MTU change";
    case IP_MTU_CHANGE: return "MTU change";
    case IP_GENERAL_FAILURE: return "General failure";
    case IP_PENDING: return "Pending";
    // Keeps the number of a code not listed above, so 7 would read "ICMP error #7".
    default: return "ICMP error #" + std::to_string(Status);
  }
}
