// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "socket_services.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

#include "last_error.h"
#include "system_calls.h"

namespace kav::net {

int WSAStartup(std::uint16_t version) {
  // Only 1.1 and later are known; the low byte is the major version.
  if ((version & 0xFF) < 1) return kErrVersionNotSupported;
  // Called through the table, so a swapped entry can make start-up fail; its result goes back to
  // the caller as it is.
  return sys::calls().socketStartup();
}

// Empty because WSAStartup keeps no count or handle here that a cleanup would have to release.
void WSACleanup() {}

// The leading :: picks the C library's function. Without it the call would find this one, turn the
// pointer back into a string and recurse without end.
IPAddr inet_addr(const std::string& text) { return ::inet_addr(text.c_str()); }

std::string inet_ntoa(IPAddr address) {
  in_addr in{};
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

std::uint32_t lookupErrorFromResolver(int gaiError) {
  switch (gaiError) {
    case EAI_NONAME: return kErrHostNotFound;
    case EAI_AGAIN: return kErrTryAgain;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return kErrNoData;
    // EAI_FAIL, EAI_MEMORY and EAI_SYSTEM, among others, end here. For EAI_SYSTEM the detail in
    // errno is lost once a caller stores the mapped number, because the last error is errno
    // itself.
    default: return kErrNoRecovery;
  }
}

std::optional<HostEntry> gethostbyname(const std::string& name) {
  return gethostbyname(name, sys::calls());
}

namespace {

// The addresses of one family that the resolver gives for name, in entry; 0 or a resolver error
// (EAI_NODATA where the name has none of that family).
int lookupFamily(const std::string& name, int family, const sys::Calls& calls, HostEntry& entry) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_RAW;  // one entry per address, not one per socket type
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  const int rc = calls.getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (rc != 0) return rc;
  // Takes the list only after success and frees it on both returns below, with the freeaddrinfo of
  // the same table that allocated it.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(list, calls.freeaddrinfo);
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (entry.name.empty() && ai->ai_canonname != nullptr) entry.name = ai->ai_canonname;
    if (ai->ai_family != family || ai->ai_addr == nullptr) continue;
    if (family == AF_INET && ai->ai_addrlen >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
      IPAddr address;
      // Copied without ntohl: sin_addr is already in network byte order, as IPAddr requires.
      std::memcpy(&address, &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr,
                  sizeof address);
      entry.addresses.push_back(address);
    } else if (family == AF_INET6 &&
               ai->ai_addrlen >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
      IPv6Addr address;
      std::memcpy(address.bytes.data(), &in6->sin6_addr, address.bytes.size());
      address.scopeId = in6->sin6_scope_id;
      entry.addresses6.push_back(address);
    }
  }
  // A successful answer may still hold no usable entry. Reporting that as EAI_NODATA keeps the
  // rule that 0 means at least one address, and lets lookupHost go on to IPv6.
  if (entry.addresses.empty() && entry.addresses6.empty()) return EAI_NODATA;
  if (entry.name.empty()) entry.name = name;
  return 0;
}

bool isLinkLocalOrMulticast(const IPv6Addr& address) {
  // Link-local is fe80::/10, so only the top two bits of the second byte count: FE80 to FEBF
  // match, while FEC0 gives 0xC0 and does not. Multicast is ff00::/8.
  return (address.bytes[0] == 0xFE && (address.bytes[1] & 0xC0) == 0x80) ||
         address.bytes[0] == 0xFF;
}

}  // namespace

std::optional<HostEntry> gethostbyname(const std::string& name, const sys::Calls& calls) {
  HostEntry entry;
  if (const int rc = lookupFamily(name, AF_INET, calls, entry); rc != 0) {
    // Stored after lookupFamily has returned and freed its list, since those library calls may
    // change errno too.
    SetLastError(lookupErrorFromResolver(rc));
    return std::nullopt;
  }
  return entry;
}

std::optional<HostEntry> lookupHost(const std::string& name, const sys::Calls& calls) {
  if (isIPv6Text(name)) {
    SetLastError(kErrHostNotFound);
    return std::nullopt;
  }
  HostEntry entry;
  const int rc = lookupFamily(name, AF_INET, calls, entry);
  if (rc == 0) return entry;
  const std::uint32_t error = lookupErrorFromResolver(rc);
  // A name without IPv4 addresses may have IPv6 ones; some resolvers (the hosts file) call such
  // a name unknown to IPv4.
  if (error == kErrNoData || error == kErrHostNotFound) {
    // A fresh entry, because the IPv4 attempt may have left a canonical name in the first one, and
    // lookupFamily sets the name only while it is empty.
    HostEntry entry6;
    if (lookupFamily(name, AF_INET6, calls, entry6) == 0 && !entry6.addresses6.empty())
      return entry6;
  }
  // Set last, so the IPv6 attempt cannot disturb it: a name with no IPv4 address (11004) whose
  // IPv6 lookup times out still reports 11004, not 11002.
  SetLastError(error);
  return std::nullopt;
}

bool isIPv6Text(const std::string& text) { return text.find_first_of(":[]") != std::string::npos; }

std::optional<IPv6Addr> parseIPv6Address(const std::string& text) {
  // The longest sensible literal: brackets, a full address, '%' and an interface name.
  if (text.size() > 2 + INET6_ADDRSTRLEN + 1 + IF_NAMESIZE) return std::nullopt;
  std::string_view rest = text;
  if (rest.starts_with('[')) {
    // A lone "[" fails here, and "[]" passes but leaves an empty address, which is refused below.
    if (!rest.ends_with(']')) return std::nullopt;
    rest = rest.substr(1, rest.size() - 2);
  }
  const auto percent = rest.find('%');
  // Without a '%' the count is npos and the whole text is taken. The copy gives inet_pton the
  // terminator that a view lacks.
  const std::string address(rest.substr(0, percent));
  IPv6Addr result;
  if (address.empty() || ::inet_pton(AF_INET6, address.c_str(), result.bytes.data()) != 1)
    return std::nullopt;
  if (percent == std::string_view::npos) return result;
  const std::string zone(rest.substr(percent + 1));
  // Refuses both "fe80::1%", whose zone is empty, and "2001:db8::1%eth0", whose address takes no
  // zone.
  if (zone.empty() || !isLinkLocalOrMulticast(result)) return std::nullopt;
  const char* const end = zone.data() + zone.size();
  // Must start at 0: from_chars reads all the digits of 4294967296 but leaves index unchanged on
  // overflow, and the zero is then refused below, like an unknown interface name.
  std::uint32_t index = 0;
  if (std::all_of(zone.begin(), zone.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (std::from_chars(zone.data(), end, index).ptr != end) return std::nullopt;
  } else {
    index = ::if_nametoindex(zone.c_str());
  }
  char name[IF_NAMESIZE];
  // A numeric zone must also belong to an existing interface, so the outcome depends on the
  // machine. The name itself is not used.
  if (index == 0 || ::if_indextoname(index, name) == nullptr) return std::nullopt;
  result.scopeId = index;
  return result;
}

std::string formatIPv6Address(const IPv6Addr& address) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, address.bytes.data(), text, sizeof text);
  std::string result = text;
  if (address.scopeId != 0) {
    char name[IF_NAMESIZE] = {};
    result += '%';
    // The interface may have gone since the address was read; the number then stands in for its
    // name, as in "fe80::1%2".
    result += ::if_indextoname(address.scopeId, name) != nullptr ? std::string(name)
                                                                 : std::to_string(address.scopeId);
  }
  return result;
}

std::vector<IPAddr> interfaceAddresses() {
  const sys::Calls& calls = sys::calls();
  ifaddrs* list = nullptr;
  if (calls.getifaddrs(&list) != 0) return {};
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, calls.freeifaddrs);
  std::vector<IPAddr> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs gives a null address for an interface that has none, so this is tested before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    IPAddr address;
    std::memcpy(&address, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr,
                sizeof address);
    // 127.0.0.0/8 is loopback on whatever interface it stands.
    if ((ntohl(address) >> 24) == IN_LOOPBACKNET) continue;
    addresses.push_back(address);
  }
  return addresses;
}

// Read it straight after the failed call, since any later library call may overwrite errno.
int WSAGetLastError() { return static_cast<int>(GetLastError()); }

}  // namespace kav::net
