#include "socket_services.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>

#include "last_error.h"
#include "system_calls.h"

namespace kav::net {

int WSAStartup(std::uint16_t version) {
  // Only 1.1 and later are known; the low byte is the major version.
  if ((version & 0xFF) < 1) return kErrVersionNotSupported;
  return sys::calls().socketStartup();
}

void WSACleanup() {}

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
    default: return kErrNoRecovery;
  }
}

std::optional<HostEntry> gethostbyname(const std::string& name) {
  return gethostbyname(name, sys::calls());
}

std::optional<HostEntry> gethostbyname(const std::string& name, const sys::Calls& calls) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_RAW;  // one entry per address, not one per socket type
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  const int rc = calls.getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    SetLastError(lookupErrorFromResolver(rc));
    return std::nullopt;
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(list, calls.freeaddrinfo);
  HostEntry entry;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (entry.name.empty() && ai->ai_canonname != nullptr) entry.name = ai->ai_canonname;
    if (ai->ai_family != AF_INET || ai->ai_addr == nullptr ||
        ai->ai_addrlen < static_cast<socklen_t>(sizeof(sockaddr_in)))
      continue;
    IPAddr address;
    std::memcpy(&address, &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr,
                sizeof address);
    entry.addresses.push_back(address);
  }
  if (entry.addresses.empty()) {
    SetLastError(kErrNoData);
    return std::nullopt;
  }
  if (entry.name.empty()) entry.name = name;
  return entry;
}

int gethostname(char* buffer, int length) {
  if (buffer == nullptr || length <= 0) return -1;
  if (sys::calls().gethostname(buffer, static_cast<size_t>(length)) != 0) {
    buffer[0] = '\0';
    return -1;
  }
  buffer[length - 1] = '\0';  // POSIX leaves a truncated name unterminated
  return 0;
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }

}  // namespace kav::net
