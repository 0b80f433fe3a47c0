// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What the component tests share: recording OnDnsLookupDone, and finding out whether the echo
// engine can start here at all.
#pragma once

#include <QtTest>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Ping.h"

struct LookupEvent {
  TPing* sender;
  std::uint16_t error;
  std::string result;  // LookupResult as the handler saw it
};

namespace QTest {
template <>
inline char* toString(const std::string& text) {
  return qstrdup(text.c_str());
}
}  // namespace QTest

inline void recordLookups(TPing& ping, std::vector<LookupEvent>& events) {
  ping.SetOnDnsLookupDone([&events](TPing* sender, std::uint16_t error) {
    events.push_back({sender, error, sender->LookupResult()});
  });
}

// A component with its lookups recorded. The record outlives the component, whose
// destruction may fire one more event.
struct RecordedPing {
  std::vector<LookupEvent> events;
  TPing ping;
  RecordedPing() { recordLookups(ping, events); }
};

// The component owns an echo engine, which needs an ICMP socket: root, or ping sockets.
#define REQUIRE_ECHO_ENGINE()                                                              \
  do {                                                                                     \
    try {                                                                                  \
      TPing probe;                                                                         \
    } catch (const TICMPException& error) {                                                \
      if (geteuid() != 0) QSKIP("the echo engine cannot open an ICMP socket as non-root"); \
      QFAIL(error.what());                                                                 \
    }                                                                                      \
  } while (false)
