// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The machine's interfaces as a test says, in place of the system's through the system call
// table: the local addresses the window shows then come out the same wherever the tests run.
#pragma once

#include <net/if.h>

#include <string>
#include <vector>

namespace kav::test {

// One address of an interface, as getifaddrs lists it.
struct FakeInterface {
  std::string name;
  std::string address;  // IPv4 or IPv6 text; empty for an entry without one (a link's own)
  unsigned flags = IFF_UP;
};

// Puts getifaddrs and freeifaddrs of its own into the system call table for its life. Used
// from one thread.
class FakeInterfaces {
 public:
  explicit FakeInterfaces(std::vector<FakeInterface> interfaces);
  ~FakeInterfaces();
  FakeInterfaces(const FakeInterfaces&) = delete;
  FakeInterfaces& operator=(const FakeInterfaces&) = delete;

  // The interfaces listed from now on, in this order.
  void set(std::vector<FakeInterface> interfaces);
  // getifaddrs fails with error from now on.
  void failWith(int error);
  // The machine's own interfaces from now on, as the system lists them.
  void useSystem();
};

}  // namespace kav::test
