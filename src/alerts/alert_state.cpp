// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "alert_state.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kav::alerts {

namespace {

using Outcome = stats::LoopResult::Outcome;

// Decides the alert state loop by loop and words each change. A loop is first classed as reply,
// failure or ignored; the counted ones update the rows and the two windows, from which the state
// that the rules now call for is worked out. That target becomes the state at once if it is worse,
// and after enough loops in a row if it is better. The change is then returned as an event with
// its figures and texts. The helpers here build those texts; anything beyond 255 characters in one
// formatted piece is cut.
std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// A threshold as the user gave it: 100, 0.5, 12.5.
std::string figure(double value) { return format("%g", value); }

// formatMilliseconds() is given microseconds, hence the factor.
std::string milliseconds(double ms) { return stats::formatMilliseconds(ms * 1000); }

// A window of one loop is told as that loop.
std::string lossText(const Figures& figures, const AlertRules& rules) {
  // The loss rule is set whenever this text is wanted, since only that rule leads to Lossy; the 0
  // merely avoids reading an empty optional.
  const std::string threshold = figure(rules.lossPercent.value_or(0));
  if (figures.windowLoops == 1)
    return format(figures.windowLost == 1 ? "the last loop was lost (alert at %s%%)"
                                          : "the last loop was not lost (alert at %s%%)",
                  threshold.c_str());
  return format("%d of the last %d loops lost (%s%%; alert at %s%%)", figures.windowLost,
                figures.windowLoops, stats::formatPercent(figures.lossPercent).c_str(),
                threshold.c_str());
}

std::string slowText(const Figures& figures, const AlertRules& rules) {
  const std::string median = milliseconds(figures.medianMs.value_or(0));
  const std::string threshold = figure(rules.slowMs.value_or(0));
  if (rules.window == 1)
    return format("the last reply took %s ms (alert over %s ms)", median.c_str(),
                  threshold.c_str());
  return format("median %s ms of the last %d replies (alert over %s ms)", median.c_str(),
                rules.window, threshold.c_str());
}

// Why the state went from one to the other, in the figures that made it.
std::string reasonText(State from, State to, const Figures& figures, const AlertRules& rules) {
  // Up to two parts, joined by "; ". Down to lossy gives the replies and then the loss; down to up
  // gives the replies alone; slow to up gives the median that is now back within its limit.
  std::string reason;
  if (from == State::Down)
    reason = format(
        figures.repliesInRow == 1 ? "%d reply (last %s ms)" : "%d replies in a row (last %s ms)",
        figures.repliesInRow, milliseconds(figures.lastRoundTripMs.value_or(0)).c_str());
  // The rule that now holds, or for a return to up from slow or lossy, the one that ended (the
  // replies above tell the end of down).
  const State told = to != State::Up || from == State::Down ? to : from;
  std::string because;
  switch (told) {
    case State::Down:
      because = format(figures.failedInRow == 1 ? "%d loop failed (last: %s)"
                                                : "%d loops in a row failed (last: %s)",
                       figures.failedInRow, figures.lastFailure.c_str());
      break;
    case State::Lossy: because = lossText(figures, rules); break;
    case State::Slow: because = slowText(figures, rules); break;
    case State::Up: break;
  }
  if (!because.empty()) reason += (reason.empty() ? "" : "; ") + because;
  return reason;
}

}  // namespace

const char* stateName(State state) {
  switch (state) {
    case State::Up: return "up";
    case State::Slow: return "slow";
    case State::Lossy: return "lossy";
    case State::Down: return "down";
  }
  return "up";
}

LoopCount countOf(const stats::LoopResult& result) {
  // No switch: an outcome added later falls to Ignored instead of breaking the build.
  if (result.outcome == Outcome::Reply) return LoopCount::Reply;
  if (result.outcome == Outcome::Failure || result.outcome == Outcome::UnknownHost)
    return LoopCount::Failure;
  return LoopCount::Ignored;
}

std::string timeOfDay(std::chrono::system_clock::time_point time) {
  // localtime_r fills the caller's own struct, where localtime would share one static buffer
  // between threads.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

AlertMonitor::AlertMonitor(AlertRules rules) : rules_(rules) {
  // Rules can be built without the settings' checks, so the counts are brought into range here. A
  // window of at least 1 also keeps figures() from taking the median of nothing. A downAfter of 0
  // becomes 1, not off: only an empty one is off.
  rules_.upAfter = std::clamp(rules_.upAfter, 1, AlertRules::kMaxCount);
  rules_.window = std::clamp(rules_.window, 1, AlertRules::kMaxCount);
  if (rules_.downAfter) rules_.downAfter = std::clamp(*rules_.downAfter, 1, AlertRules::kMaxCount);
}

// The rules survive; the rows, windows, last figures and state start afresh.
void AlertMonitor::reset() { *this = AlertMonitor(rules_); }

Figures AlertMonitor::figures() const {
  Figures figures;
  figures.failedInRow = failedInRow_;
  figures.repliesInRow = repliesInRow_;
  figures.windowLoops = static_cast<int>(lostWindow_.size());
  figures.windowLost = static_cast<int>(std::ranges::count(lostWindow_, true));
  if (figures.windowLoops > 0)
    figures.lossPercent = 100.0 * figures.windowLost / figures.windowLoops;
  // No median until K replies are held. Failures do not enter this window, so its replies can
  // reach further back than the last K loops.
  if (static_cast<int>(replyWindow_.size()) == rules_.window) {
    std::vector<std::uint32_t> sorted(replyWindow_.begin(), replyWindow_.end());
    std::ranges::sort(sorted);
    const auto n = sorted.size();
    // With an even count the two middle values are averaged: 1000, 2000, 3000 and 9000 µs give
    // 2500 µs, so 2.5 ms.
    const double medianUs = n % 2 != 0 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    figures.medianMs = medianUs / 1000;
  }
  if (lastReplyUs_) figures.lastRoundTripMs = *lastReplyUs_ / 1000.0;
  figures.lastFailure = lastFailure_;
  return figures;
}

// What the rules call for now, without the wait for a better state, which add() handles. The order
// of the checks is the order of precedence, so the first that holds wins.
State AlertMonitor::target() const {
  if (rules_.downAfter) {
    // Down holds until M replies in a row, whatever the windows say.
    const bool down =
        state_ == State::Down ? repliesInRow_ < rules_.upAfter : failedInRow_ >= *rules_.downAfter;
    if (down) return State::Down;
  }
  const Figures now = figures();
  // Until K loops are counted the loss rule stays silent; otherwise one failure in the first loop
  // would read as 100 % lost.
  const bool windowFull = now.windowLoops == rules_.window;
  // Compared in products, so that 2 of 10 lost meets 20 % exactly.
  if (rules_.lossPercent && windowFull &&
      100.0 * now.windowLost >= *rules_.lossPercent * now.windowLoops)
    return State::Lossy;
  // Strictly over: a median equal to the limit is not slow, while a loss equal to its limit is
  // lossy.
  if (rules_.slowMs && now.medianMs && *now.medianMs > *rules_.slowMs) return State::Slow;
  return State::Up;
}

std::optional<AlertEvent> AlertMonitor::add(const stats::LoopResult& result, const LoopInfo& loop) {
  const LoopCount count = countOf(result);
  // Leaves before anything is touched, so an ignored loop between two failures does not break
  // their row, nor the count towards a better state.
  if (count == LoopCount::Ignored) return std::nullopt;
  const auto window = static_cast<std::size_t>(rules_.window);
  if (count == LoopCount::Reply) {
    ++repliesInRow_;
    failedInRow_ = 0;
    lastReplyUs_ = result.roundTripUs;
    replyWindow_.push_back(result.roundTripUs);
    if (replyWindow_.size() > window) replyWindow_.pop_front();
  } else {
    ++failedInRow_;
    repliesInRow_ = 0;
    lastFailure_ = result.outcome == Outcome::UnknownHost ? "Unknown host" : result.failure;
  }
  lostWindow_.push_back(count == LoopCount::Failure);
  if (lostWindow_.size() > window) lostWindow_.pop_front();

  // Must come after the rows and windows are updated, so that the loop just added counts in the
  // decision.
  const State next = target();
  if (next == state_) {
    // One loop that calls for the current state again starts the wait for a better one over.
    betterInRow_ = 0;
    return std::nullopt;
  }
  // A better state must hold M loops in a row; leaving down took M replies in a row already.
  if (next < state_ && state_ != State::Down && ++betterInRow_ < rules_.upAfter)
    return std::nullopt;
  // With M 2, a lossy run whose target is up gets no event on the first such loop (1 < 2) and
  // changes on the second. The targets need not be the same: slow and then up also counts as two,
  // and the latest is taken.
  betterInRow_ = 0;

  AlertEvent event;
  event.from = state_;
  event.to = next;
  event.loop = loop;
  event.figures = figures();
  // state_ still holds the old state here and is set only once the event is complete.
  event.reason = reasonText(state_, next, event.figures, rules_);
  event.text = loop.host + " is " + stateName(next) + ": " + event.reason;
  event.logLine = timeOfDay(loop.time) + " Alert: " + event.text;
  state_ = next;
  return event;
}

}  // namespace kav::alerts
