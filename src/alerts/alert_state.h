// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A run's alert state with hysteresis, from its loops one by one: down after N failed loops in a
// row and up again after M replies in a row; slow while the median of the last K replies is over
// T ms; lossy while the loss over the last K loops is at least P %. Where two hold, down wins
// over lossy and lossy over slow. Every rule is off until its figure is set, so a run without
// rules never changes state. Plain C++: tables of loops test it without a window.
//
// Hysteresis: a worse state comes at once (N failures in a row, or a full window over its
// figure); a better one only once it has held for M loops in a row (for leaving down: M replies
// in a row). So a median or a loss that swings about its threshold gives one change, not one a
// loop.
//
// Use: one AlertMonitor per run (a new run, a new monitor or reset()); add() each loop's result
// and act on the event it returns, if any: log event.logLine, write it to JSON Lines, set the
// metrics' state, notify, run the user's program, announce event.text.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "run_statistics.h"

namespace kav::alerts {

// In order of precedence: each is worse than the one before.
enum class State : std::uint8_t { Up, Slow, Lossy, Down };

// "up", "slow", "lossy", "down": one name for the log, JSON Lines, the user's program and the
// metrics.
const char* stateName(State state);

// What is watched. A rule is off while its figure is empty.
struct AlertRules {
  static constexpr int kDefaultDownAfter = 3;
  static constexpr int kDefaultUpAfter = 2;
  static constexpr int kDefaultWindow = 10;
  static constexpr int kMaxCount = 1000;  // for N, M and K
  static constexpr double kMaxSlowMs = 60000;

  std::optional<int> downAfter;       // N: failed loops in a row that make the host down
  int upAfter = kDefaultUpAfter;      // M: replies in a row that end down; loops in a row that
                                      // confirm any better state
  std::optional<double> slowMs;       // T: the median of the last K replies must stay at most this
  std::optional<double> lossPercent;  // P: the loss of the last K loops must stay under this
  int window = kDefaultWindow;        // K, shared by slow and lossy

  bool anyOn() const { return downAfter || slowMs || lossPercent; }
  friend bool operator==(const AlertRules&, const AlertRules&) = default;
};

// How a loop counts. A reply and a failure count; a name that did not resolve counts as a
// failure (an outage often takes the resolver down too). Anything else (a cancelled lookup, an
// outcome this code does not know) neither breaks a row nor fills the windows.
enum class LoopCount : std::uint8_t { Reply, Failure, Ignored };
LoopCount countOf(const stats::LoopResult& result);

// The figures as they stood after the loop that changed the state.
struct Figures {
  int failedInRow = 0;
  int repliesInRow = 0;
  int windowLoops = 0;                    // counted loops in the window, at most K
  int windowLost = 0;                     // failures among them
  double lossPercent = 0;                 // windowLost of windowLoops, 0 with none
  std::optional<double> medianMs;         // of the last K replies, once K replies came
  std::optional<double> lastRoundTripMs;  // of the latest reply in the run
  std::string lastFailure;                // the latest failure's outcome text
};

// Where and when the loop was.
struct LoopInfo {
  int loop = 0;
  std::chrono::system_clock::time_point time;
  std::string host;     // as typed
  std::string address;  // what it resolved to; empty where it did not
};

struct AlertEvent {
  State from = State::Up;
  State to = State::Up;
  LoopInfo loop;  // the loop that made the change
  Figures figures;
  // The figures that made it, in words: "3 loops in a row failed (last: Request timed out)".
  std::string reason;
  // "peer.lab.test is down: " and the reason: for the announcement and the user's program.
  std::string text;
  // The log's line: the local time of day, then the text: "14:05:07 Alert: peer... is down: ...".
  std::string logLine;
};

class AlertMonitor {
 public:
  explicit AlertMonitor(AlertRules rules = {});

  // A new run: state up, nothing seen.
  void reset();
  // The state after this loop, and the event when it changed.
  std::optional<AlertEvent> add(const stats::LoopResult& result, const LoopInfo& loop);

  State state() const { return state_; }
  const AlertRules& rules() const { return rules_; }
  Figures figures() const;

 private:
  State target() const;

  AlertRules rules_;
  State state_ = State::Up;
  int failedInRow_ = 0;
  int repliesInRow_ = 0;
  int betterInRow_ = 0;                    // loops in a row whose target was better than the state
  std::deque<bool> lostWindow_;            // the last K counted loops: true for a failure
  std::deque<std::uint32_t> replyWindow_;  // the last K replies' round trips in µs
  std::optional<std::uint32_t> lastReplyUs_;
  std::string lastFailure_;
};

// The local time of day "HH:MM:SS" of a time point, as the log line starts.
std::string timeOfDay(std::chrono::system_clock::time_point time);

}  // namespace kav::alerts
