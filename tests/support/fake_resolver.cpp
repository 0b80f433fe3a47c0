// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "fake_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "system_calls.h"

namespace kav::test {
namespace {

// The count belongs to the entry, not to the name looked up: all names answered by one suffix
// entry share it.
struct Entry {
  FakeHost host;
  int attempts = 0;
};

// What the installed resolver knows. Never destroyed: a lookup thread may still use it when the
// process ends.
struct State {
  // Guards everything below, as lookups may run on several threads at once.
  std::mutex mutex;
  bool installed = false;
  FakeResolver::Others others = FakeResolver::Others::kSystem;
  std::map<std::string, Entry> hosts;
  std::function<void(const std::string&)> observer;
  std::vector<std::string> lookups;
  std::set<const addrinfo*> lists;  // the answers handed out and not yet freed
  sys::Calls saved{};
};

State& state() {
  static auto* instance = new State;
  return *instance;
}

// The entry that answers name: its own, else the longest suffix entry that fits.
Entry* find(State& s, const std::string& name) {
  if (const auto found = s.hosts.find(name); found != s.hosts.end()) return &found->second;
  // A suffix has to be shorter than the name. With ".test" and ".kavping.test" both added,
  // "a.kavping.test" gets the second, 13 characters against 5.
  Entry* best = nullptr;
  std::size_t bestLength = 0;
  for (auto& [key, entry] : s.hosts)
    if (key.front() == '.' && name.size() > key.size() && name.ends_with(key) &&
        key.size() > bestLength) {
      best = &entry;
      bestLength = key.size();
    }
  return best;
}

// The host's addresses of family (AF_UNSPEC: all), or nothing when it has none.
addrinfo* makeList(const FakeHost& host, int family) {
  addrinfo* head = nullptr;
  addrinfo** tail = &head;
  for (const std::string& text : host.addresses) {
    const int own = text.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    if (family != AF_UNSPEC && family != own) continue;
    // Room for either family; freed as what it is.
    auto* address = new sockaddr_in6{};
    address->sin6_family = static_cast<sa_family_t>(own);
    if (own == AF_INET6)
      inet_pton(AF_INET6, text.c_str(), &address->sin6_addr);
    else
      inet_pton(AF_INET, text.c_str(), &reinterpret_cast<sockaddr_in*>(address)->sin_addr);
    auto* entry = new addrinfo{};
    entry->ai_family = own;
    // The socket type is fixed, whatever the hints ask for.
    entry->ai_socktype = SOCK_RAW;
    entry->ai_addr = reinterpret_cast<sockaddr*>(address);
    // The length is that of the family in use, although the block behind it has the size of the
    // larger one.
    entry->ai_addrlen = own == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (head == nullptr) {
      const std::string& name = host.canonicalName.empty() ? text : host.canonicalName;
      entry->ai_canonname = strdup(name.c_str());
    }
    *tail = entry;
    tail = &entry->ai_next;
  }
  return head;
}

// A lookup is noted and shown to the observer, then matched to an entry, and only then delayed,
// failed or answered. The observer and the host's wait run without the mutex, so they may call
// back into FakeResolver and do not hold up other lookups.
int fakeGetaddrinfo(const char* node, const char* service, const addrinfo* hints,
                    addrinfo** result) {
  State& s = state();
  const std::string name = node != nullptr ? node : "";
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard lock(s.mutex);
    s.lookups.push_back(name);
    // Copied, so that setObserver may replace it while this lookup is calling it.
    observer = s.observer;
  }
  if (observer) observer(name);

  FakeHost host;
  int attempt = 0;
  {
    std::lock_guard lock(s.mutex);
    // Matched only after the observer has run, so a host it adds already answers this lookup.
    Entry* entry = find(s, name);
    if (entry == nullptr) {
      if (s.others == FakeResolver::Others::kNotFound) return EAI_NONAME;
      return sys::systemCalls().getaddrinfo(node, service, hints, result);
    }
    attempt = ++entry->attempts;
    // A copy, because once the mutex is released add may replace the entry or the destructor may
    // remove it.
    host = entry->host;
  }
  if (host.before) host.before();
  // Attempts count from 1, so bit 0 has no effect. A mask of 10 (binary 1010) fails attempts 1 and
  // 3. The bound comes first because shifting a 64-bit value by 64 or more is undefined.
  if (attempt < 64 && ((host.failingAttempts >> attempt) & 1u) != 0) return EAI_NONAME;
  if (host.error != 0) return host.error;
  addrinfo* list = makeList(host, hints != nullptr ? hints->ai_family : AF_UNSPEC);
  // The name exists but has no address of the family asked for, which differs from EAI_NONAME.
  if (list == nullptr) return EAI_NODATA;
  std::lock_guard lock(s.mutex);
  s.lists.insert(list);
  *result = list;
  return 0;
}

void fakeFreeaddrinfo(addrinfo* list) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    // A list that was not recorded came from the system and has to be freed there.
    if (s.lists.erase(list) == 0) {
      sys::systemCalls().freeaddrinfo(list);
      return;
    }
  }
  // No mutex is needed here: once off the record, the list belongs to this caller alone.
  while (list != nullptr) {
    addrinfo* next = list->ai_next;
    std::free(list->ai_canonname);
    delete reinterpret_cast<sockaddr_in6*>(list->ai_addr);
    delete list;
    list = next;
  }
}

}  // namespace

FakeResolver::FakeResolver(Others others) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.installed) std::abort();  // one at a time
  s.installed = true;
  s.others = others;
  // Hosts, observer and lookups start empty, but lists is left alone, as answers from an earlier
  // resolver may still be waiting to be freed.
  s.hosts.clear();
  s.observer = nullptr;
  s.lookups.clear();
  sys::Calls& calls = sys::swappableCalls();
  s.saved = calls;
  calls.getaddrinfo = fakeGetaddrinfo;
  calls.freeaddrinfo = fakeFreeaddrinfo;
}

FakeResolver::~FakeResolver() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  sys::Calls& calls = sys::swappableCalls();
  calls.getaddrinfo = s.saved.getaddrinfo;
  calls.freeaddrinfo = s.saved.freeaddrinfo;
  // A lookup still under way goes on to the system, and its answer is freed as it was made.
  s.hosts.clear();
  s.others = Others::kSystem;
  s.observer = nullptr;
  s.installed = false;
}

void FakeResolver::add(const std::string& name, FakeHost host) {
  std::lock_guard lock(state().mutex);
  // A new Entry, so the attempts start again from 0 even for a name already known.
  state().hosts[name] = Entry{std::move(host), 0};
}

void FakeResolver::setObserver(std::function<void(const std::string& name)> observer) {
  std::lock_guard lock(state().mutex);
  state().observer = std::move(observer);
}

std::vector<std::string> FakeResolver::lookups() const {
  std::lock_guard lock(state().mutex);
  // Returns a copy made under the mutex, which later lookups do not change.
  return state().lookups;
}

}  // namespace kav::test
