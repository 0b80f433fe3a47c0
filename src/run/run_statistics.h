// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The run's statistics beside the written whole-millisecond figures: counts, loss, and the
// precise round trips of the replies (min/avg/max/mdev, median, p95), with failures counted by
// outcome. Plain C++, so that tables of loop results can test it without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quantile_sketch.h"

namespace kav::stats {

// What one loop came to.
struct LoopResult {
  enum class Outcome : std::uint8_t {
    Reply,        // roundTripUs holds its precise round trip; 0 µs is still a reply
    Failure,      // an echo was sent and got no reply; failure says why
    UnknownHost,  // the name did not resolve: nothing was sent
    Cancelled,    // the lookup was cancelled before it ended: nothing was sent, nothing lost
  };
  Outcome outcome = Outcome::Reply;
  std::uint32_t roundTripUs = 0;
  // For failures: the status text, with " from ROUTER" for an ICMP error a router sent.
  std::string failure;
};

// The failure text of a status: "TTL expired in transit from 198.18.1.1" where a router
// reported it, the status text alone where nobody did (a time-out).
std::string failureText(const std::string& statusText, const std::string& reportedBy);

// Milliseconds from microseconds with 3 significant digits as iputils shows them: 0.054, 1.13,
// 10.0, 48.9, 100; from 1000 ms on, whole milliseconds.
std::string formatMilliseconds(double microseconds);

// A percentage to one decimal: 33.3.
std::string formatPercent(double percent);

class RunStatistics {
 public:
  // Starts afresh (a new run), in the same mode.
  void clear();
  void add(const LoopResult& result);

  // Bounded mode, for runs without an end: running sums and a QuantileSketch instead of every
  // round trip, so memory stays flat. Min, avg, max and mdev stay exact; median and p95 are
  // within QuantileSketch::kRelativeError (1%) of the exact figures. Turned on during a run, it
  // takes over the round trips so far; a bounded run stays bounded until clear().
  void setBounded(bool bounded);
  bool bounded() const { return bounded_; }

  // Counts a name that did not resolve as a lost loop, as a run without an end does: there an
  // outage often takes the resolver down too, and the run goes on. Kept over clear().
  void setUnresolvedLost(bool lost) { unresolvedLost_ = lost; }

  int loops() const { return loops_; }
  // Echoes sent: every loop but those whose host did not resolve or whose lookup was cancelled.
  int sent() const { return loops_ - unknownHosts_ - cancelled_; }
  int received() const { return static_cast<int>(bounded_ ? sketch_.count() : roundTrips_.size()); }
  // Echoes without a reply, and with setUnresolvedLost the names that did not resolve.
  int lost() const { return sent() - received() + (unresolvedLost_ ? unknownHosts_ : 0); }
  // lost / (sent + the unresolved that count as lost) in percent; 0 when nothing counts.
  double lossPercent() const;

  // Of the replies' precise round trips, in microseconds; nothing without a reply.
  struct Times {
    double min = 0;
    double avg = 0;
    double max = 0;
    double mdev = 0;  // the population standard deviation, as iputils' ping computes it
    double median = 0;
    double p95 = 0;  // nearest rank: the smallest time that 95% of the replies do not exceed
  };
  std::optional<Times> times() const;

  // Failures by outcome, in the order each was first seen: time-outs and each ICMP error with
  // its router under their own text, unresolved names under "Unknown host", cancelled lookups
  // under "Cancelled".
  const std::vector<std::pair<std::string, int>>& failures() const { return failures_; }

  // One line for the status bar: "3/3 received · 0.0% loss · avg 60.1 ms · mdev 16.4 ms";
  // empty before the first loop.
  std::string summaryText() const;
  // Everything, one figure a line, for the tooltip and the accessible description.
  std::string tableText() const;

 private:
  void addRoundTrip(std::uint32_t microseconds);
  std::optional<Times> boundedTimes() const;

  int loops_ = 0;
  int unknownHosts_ = 0;
  int cancelled_ = 0;
  std::vector<std::uint32_t> roundTrips_;
  std::vector<std::pair<std::string, int>> failures_;
  bool bounded_ = false;
  bool unresolvedLost_ = false;
  // Bounded mode's sums of the round trips and of their squares, and their distribution.
  double sum_ = 0;
  double squares_ = 0;
  QuantileSketch sketch_;
};

}  // namespace kav::stats
