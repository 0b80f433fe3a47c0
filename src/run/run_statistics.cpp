// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "run_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <utility>

namespace kav::stats {

namespace {

// Both texts are keys in failures_ as well, and so the labels of their rows in tableText().
constexpr char kUnknownHost[] = "Unknown host";
constexpr char kCancelled[] = "Cancelled";

// The pattern must take an int precision and then a double, as "%.*f" does.
std::string format(const char* pattern, double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, decimals, value);
  return text;
}

// The nearest rank of p95: the smallest that 95% of n values do not exceed, from 1.
std::uint64_t p95Rank(std::uint64_t n) {
  // Of 10 values the rank is ceil(9.5) = 10, of 30 it is ceil(28.5) = 29. Ranks count from 1, so a
  // sorted vector is read at rank - 1.
  const auto rank = static_cast<std::uint64_t>(std::ceil(0.95 * static_cast<double>(n)));
  return std::max<std::uint64_t>(rank, 1);
}

// Shared by both modes, so that they use one formula; n must not be 0. For 10 and 20, sum is 30
// and squares 500: avg is 15 and mdev sqrt(250 - 225) = 5.
void setMeans(RunStatistics::Times& times, double sum, double squares, std::uint64_t n) {
  times.avg = sum / static_cast<double>(n);
  // iputils: sqrt(mean of squares - square of mean), never below 0 for rounding's sake.
  times.mdev = std::sqrt(std::max(0.0, squares / static_cast<double>(n) - times.avg * times.avg));
}

}  // namespace

std::string failureText(const std::string& statusText, const std::string& reportedBy) {
  return reportedBy.empty() ? statusText : statusText + " from " + reportedBy;
}

std::string formatMilliseconds(double microseconds) {
  // Round to the last digit shown first: 9,995 µs rounds to 10.00 and so has 3 significant
  // digits only with one decimal, 10.0.
  double unit = 1;  // µs per last digit: 3 decimals
  // 1130 µs gives 1130 digits at unit 1, too many, then 113 at unit 10: 1.13 with two decimals.
  for (int decimals = 3; decimals > 0; --decimals, unit *= 10) {
    const double digits = std::round(microseconds / unit);
    if (digits < 1000) return format("%.*f", digits * unit / 1000, decimals);
  }
  // Reached from 99,950 µs on, where even one decimal would need a fourth digit: it shows as 100.
  return format("%.*f", std::round(microseconds / 1000), 0);
}

std::string formatPercent(double percent) { return format("%.*f", percent, 1); }

void RunStatistics::clear() {
  const bool bounded = bounded_;
  const bool unresolvedLost = unresolvedLost_;
  *this = RunStatistics{};
  bounded_ = bounded;
  unresolvedLost_ = unresolvedLost;
}

// A bounded run cannot go back once it has loops, because its single round trips are no longer
// held.
void RunStatistics::setBounded(bool bounded) {
  if (bounded == bounded_ || (!bounded && loops_ != 0)) return;
  bounded_ = bounded;
  // The flag is set first, so addRoundTrip() feeds the sums and the sketch instead of refilling
  // the vector. exchange() empties roundTrips_ and hands over its old values, and received() then
  // counts the same replies from the sketch.
  for (const std::uint32_t microseconds : std::exchange(roundTrips_, {}))
    addRoundTrip(microseconds);
}

// Only unresolved and cancelled loops have counters of their own. Replies are counted by their
// stored round trips, and a failure shows up as a loop that was sent but not received.
void RunStatistics::add(const LoopResult& result) {
  ++loops_;
  std::string text;
  switch (result.outcome) {
    case LoopResult::Outcome::Reply: addRoundTrip(result.roundTripUs); return;
    case LoopResult::Outcome::UnknownHost:
      ++unknownHosts_;
      text = kUnknownHost;
      break;
    case LoopResult::Outcome::Cancelled:
      ++cancelled_;
      text = kCancelled;
      break;
    case LoopResult::Outcome::Failure: text = result.failure; break;
  }
  // Entries match on the whole text, so the same error from two routers makes two entries. New
  // ones go to the end, which keeps the order of first sight.
  const auto seen = std::ranges::find(failures_, text, &std::pair<std::string, int>::first);
  if (seen != failures_.end())
    ++seen->second;
  else
    failures_.emplace_back(text, 1);
}

double RunStatistics::lossPercent() const {
  // With 10 loops, 2 unresolved, 1 cancelled and 6 replies, 7 were sent and 1 lost: 14.3%. Where
  // unresolved names count as lost, it is 3 of 9: 33.3%.
  const int counted = sent() + (unresolvedLost_ ? unknownHosts_ : 0);
  return counted == 0 ? 0.0 : 100.0 * lost() / counted;
}

void RunStatistics::addRoundTrip(std::uint32_t microseconds) {
  if (!bounded_) {
    roundTrips_.push_back(microseconds);
    return;
  }
  sum_ += microseconds;
  // The cast comes before the product, which in 32 bits would wrap from 65,536 µs on, a round trip
  // of only 66 ms.
  squares_ += static_cast<double>(microseconds) * microseconds;
  sketch_.add(microseconds);
}

std::optional<RunStatistics::Times> RunStatistics::times() const {
  if (bounded_) return boundedTimes();
  if (roundTrips_.empty()) return std::nullopt;
  // A sorted copy leaves roundTrips_ in order of arrival, and doubles keep the half when the
  // median averages two values.
  std::vector<double> sorted(roundTrips_.begin(), roundTrips_.end());
  std::ranges::sort(sorted);
  const auto n = sorted.size();
  Times times;
  times.min = sorted.front();
  times.max = sorted.back();
  const double sum = std::accumulate(sorted.begin(), sorted.end(), 0.0);
  const double squares = std::accumulate(sorted.begin(), sorted.end(), 0.0,
                                         [](double s, double x) { return s + x * x; });
  setMeans(times, sum, squares, n);
  // Of 3 values the median is index 1; of 4 it is the mean of indexes 1 and 2.
  times.median = n % 2 != 0 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  times.p95 = sorted[p95Rank(n) - 1];
  return times;
}

// The same figures as times(), from the running sums and the sketch, without a stored list to
// sort.
std::optional<RunStatistics::Times> RunStatistics::boundedTimes() const {
  const std::uint64_t n = sketch_.count();
  if (n == 0) return std::nullopt;
  Times times;
  times.min = sketch_.min();
  times.max = sketch_.max();
  setMeans(times, sum_, squares_, n);
  // Ranks start at 1 where indexes start at 0: of 3 values the median is rank 2, of 4 the mean of
  // ranks 2 and 3.
  times.median = n % 2 != 0 ? sketch_.valueAtRank(n / 2 + 1)
                            : (sketch_.valueAtRank(n / 2) + sketch_.valueAtRank(n / 2 + 1)) / 2;
  times.p95 = sketch_.valueAtRank(p95Rank(n));
  return times;
}

std::string RunStatistics::summaryText() const {
  if (loops_ == 0) return {};
  std::string text = std::to_string(received()) + "/" + std::to_string(sent()) + " received";
  // Without a send there is no loss to speak of, unless unresolved names count as lost.
  if (sent() != 0 || (unresolvedLost_ && unknownHosts_ != 0))
    text += " · " + formatPercent(lossPercent()) + "% loss";
  // Until a reply comes times() is empty, and the averages are left out rather than shown as 0.
  if (const auto t = times())
    text += " · avg " + formatMilliseconds(t->avg) + " ms · mdev " + formatMilliseconds(t->mdev) +
            " ms";
  if (unknownHosts_ != 0) text += " · " + std::to_string(unknownHosts_) + " unresolved";
  if (cancelled_ != 0) text += " · " + std::to_string(cancelled_) + " cancelled";
  return text;
}

std::string RunStatistics::tableText() const {
  if (loops_ == 0) return {};
  std::string text = "Loops: " + std::to_string(loops_) + "\nSent: " + std::to_string(sent()) +
                     "\nReceived: " + std::to_string(received()) +
                     "\nLost: " + std::to_string(lost());
  // The condition is on echoes sent, so a run of nothing but cancelled lookups shows no
  // percentage.
  if (sent() != 0) text += " (" + formatPercent(lossPercent()) + "%)";
  if (const auto t = times()) {
    for (const auto& [name, value] :
         {std::pair{"Min", t->min}, std::pair{"Avg", t->avg}, std::pair{"Max", t->max},
          std::pair{"Mdev", t->mdev}, std::pair{"Median", t->median}, std::pair{"P95", t->p95}})
      text += std::string("\n") + name + ": " + formatMilliseconds(value) + " ms";
  }
  // Unresolved and cancelled loops get their rows here too, since add() files them in failures_
  // beside the real failures.
  for (const auto& [failure, count] : failures_)
    text += "\n" + failure + ": " + std::to_string(count);
  return text;
}

}  // namespace kav::stats
