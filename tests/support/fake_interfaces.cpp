// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "fake_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "system_calls.h"

namespace kav::test {
namespace {

// Decides how fakeGetifaddrs answers: from the test's list, with an error, or by asking the
// system.
enum class Mode { kListed, kFailing, kSystem };

// The table holds plain functions, which get no object to work on, so what FakeInterfaces sets has
// to reach them through this one shared state.
struct State {
  bool installed = false;
  Mode mode = Mode::kListed;
  int error = 0;
  std::vector<FakeInterface> interfaces;
  std::set<const ifaddrs*> lists;  // handed out and not yet freed
  sys::Calls saved{};
};

State& state() {
  static State instance;
  return instance;
}

int fakeGetifaddrs(ifaddrs** result) {
  State& s = state();
  // This has to reach the real function: through the swapped entry it would call itself without
  // end. The list is not recorded in lists, so fakeFreeifaddrs hands it back to the system.
  if (s.mode == Mode::kSystem) return sys::systemCalls().getifaddrs(result);
  if (s.mode == Mode::kFailing) {
    errno = s.error;
    return -1;
  }
  ifaddrs* head = nullptr;
  // tail points at the link to fill next, which keeps the test's order and needs no special case
  // for the first entry.
  ifaddrs** tail = &head;
  for (const FakeInterface& interface : s.interfaces) {
    auto* entry = new ifaddrs{};
    entry->ifa_name = strdup(interface.name.c_str());
    entry->ifa_flags = interface.flags;
    if (!interface.address.empty()) {
      // Room for either family; freed as what it is.
      auto* address = new sockaddr_in6{};
      // A colon marks IPv6 text. An entry with no text skips all this and keeps a null ifa_addr.
      if (interface.address.find(':') != std::string::npos) {
        address->sin6_family = AF_INET6;
        inet_pton(AF_INET6, interface.address.c_str(), &address->sin6_addr);
      } else {
        auto* in = reinterpret_cast<sockaddr_in*>(address);
        in->sin_family = AF_INET;
        inet_pton(AF_INET, interface.address.c_str(), &in->sin_addr);
      }
      entry->ifa_addr = reinterpret_cast<sockaddr*>(address);
    }
    *tail = entry;
    tail = &entry->ifa_next;
  }
  // With no interfaces head is null, and that is recorded too, so freeing it also ends here.
  s.lists.insert(head);
  *result = head;
  return 0;
}

void fakeFreeifaddrs(ifaddrs* list) {
  State& s = state();
  // The record decides, not the mode, as the mode may have changed since the list was made.
  if (s.lists.erase(list) == 0) {
    sys::systemCalls().freeifaddrs(list);
    return;
  }
  while (list != nullptr) {
    ifaddrs* next = list->ifa_next;
    // The name came from strdup, so it needs free; the rest came from new.
    std::free(list->ifa_name);
    delete reinterpret_cast<sockaddr_in6*>(list->ifa_addr);
    delete list;
    list = next;
  }
}

}  // namespace

FakeInterfaces::FakeInterfaces(std::vector<FakeInterface> interfaces) {
  State& s = state();
  // A second one would save the fakes as the functions to restore.
  if (s.installed) std::abort();  // one at a time
  s.installed = true;
  sys::Calls& calls = sys::swappableCalls();
  s.saved = calls;
  calls.getifaddrs = fakeGetifaddrs;
  calls.freeifaddrs = fakeFreeifaddrs;
  set(std::move(interfaces));
}

FakeInterfaces::~FakeInterfaces() {
  State& s = state();
  sys::Calls& calls = sys::swappableCalls();
  // Only these two entries go back, so other changes made to the table meanwhile are kept.
  calls.getifaddrs = s.saved.getifaddrs;
  calls.freeifaddrs = s.saved.freeifaddrs;
  s.installed = false;
}

// This also ends an earlier failWith or useSystem.
void FakeInterfaces::set(std::vector<FakeInterface> interfaces) {
  state().mode = Mode::kListed;
  state().interfaces = std::move(interfaces);
}

void FakeInterfaces::failWith(int error) {
  state().mode = Mode::kFailing;
  state().error = error;
}

void FakeInterfaces::useSystem() { state().mode = Mode::kSystem; }

}  // namespace kav::test
