// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// One resolver of the tests' own, in place of the system's through the system call table: the
// names a test gives it answer as the test says, and no lookup of theirs leaves the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kav::test {

// How one name answers: FakeHost::answering({"198.18.0.1"}), FakeHost::failing(EAI_NONAME),
// each with .failingAt(...) or .waitingFirst(...) where wanted.
struct FakeHost {
  // Dotted IPv4 and IPv6 addresses, the host's first; a lookup gets those of the family it asks
  // for. None of that family: the name exists without such an address.
  std::vector<std::string> addresses;
  // The official name; empty for the first address, as the system names a dotted host.
  std::string canonicalName;
  // An EAI_ error to fail with instead of answering.
  int error = 0;
  // Bit n set: the n-th lookup of the name (counting from 1, up to 63) fails with EAI_NONAME.
  std::uint64_t failingAttempts = 0;
  // Runs first on the thread that looks the name up: a delay, or a gate the test opens.
  std::function<void()> before;

  static FakeHost answering(std::vector<std::string> addresses, std::string canonicalName = {}) {
    FakeHost host;
    host.addresses = std::move(addresses);
    host.canonicalName = std::move(canonicalName);
    return host;
  }
  static FakeHost failing(int error) {
    FakeHost host;
    host.error = error;
    return host;
  }
  FakeHost failingAt(std::uint64_t attempts) && {
    failingAttempts = attempts;
    return std::move(*this);
  }
  FakeHost waitingFirst(std::function<void()> wait) && {
    before = std::move(wait);
    return std::move(*this);
  }
};

// Puts getaddrinfo and freeaddrinfo of its own into the system call table for its
// life. Lookups may come from any thread, also after it is gone (a lookup thread that outlives
// a test then meets the table the test found). One at a time.
class FakeResolver {
 public:
  // Names it was not given: to the system's resolver (the hosts file, or the lab's DNS
  // server), or not found.
  enum class Others { kSystem, kNotFound };

  explicit FakeResolver(Others others = Others::kSystem);
  ~FakeResolver();
  FakeResolver(const FakeResolver&) = delete;
  FakeResolver& operator=(const FakeResolver&) = delete;

  // Answers name; a name that starts with '.' answers every name that ends in it. Replaces
  // what name answered before, attempts counted included.
  void add(const std::string& name, FakeHost host);
  // Runs with every name looked up, on the looking-up thread, before it is answered.
  void setObserver(std::function<void(const std::string& name)> observer);
  // Every name looked up since the start, in order.
  std::vector<std::string> lookups() const;
};

}  // namespace kav::test
