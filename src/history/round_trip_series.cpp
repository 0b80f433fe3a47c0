// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "round_trip_series.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kav::history {

namespace {

using Weighted = std::vector<std::pair<double, std::uint64_t>>;  // value, how many loops

// The value of rank 1 to the total weight, in ascending order.
double valueAtRank(Weighted& values, std::uint64_t rank) {
  // Needs `values` sorted ascending. Each weight stands for that many equal values: with 10 three
  // times and 20 once, rank 3 gives 10 and rank 4 gives 20. A rank beyond the total falls back to
  // the largest value, and an empty list gives 0.
  std::uint64_t seen = 0;
  for (const auto& [value, weight] : values) {
    seen += weight;
    if (seen >= rank) return value;
  }
  return values.empty() ? 0 : values.back().first;
}

// The median as RunStatistics takes it: the middle value, or the mean of the two middle ones.
double weightedMedian(Weighted& values) {
  // Sorts the caller's vector in place, and `statistics` relies on that order afterwards for its
  // p95. With 10 once and 20 three times the total is 4, so ranks 2 and 3 are averaged, both 20.
  std::ranges::sort(values);
  std::uint64_t total = 0;
  for (const auto& part : values) total += part.second;
  if (total == 0) return 0;
  if (total % 2 != 0) return valueAtRank(values, total / 2 + 1);
  return (valueAtRank(values, total / 2) + valueAtRank(values, total / 2 + 1)) / 2;
}

}  // namespace

// Takes the parts a span is read from, in time order.
class RoundTripSeries::Visitor {
 public:
  virtual ~Visitor() = default;
  // `part` is a single loop or a whole group. It refers to a local of `visitPart`, so take what is
  // needed from it before returning.
  virtual void take(const Group& part) = 0;
};

RoundTripSeries::RoundTripSeries(std::int64_t gapMs) : gapMs_(gapMs) {}

void RoundTripSeries::add(Sample sample) {
  if (!samples_.empty()) {
    const std::int64_t last = samples_.back().timeMs;
    // Times must never decrease, because `partsIn` and `gaps` find their ends by binary search.
    sample.timeMs = std::max(sample.timeMs, last);
    if (sample.timeMs - last > gapMs_) gaps_.push_back({last, sample.timeMs});
  }
  samples_.push_back(sample);
  regroup(1, true);
}

std::size_t RoundTripSeries::partCount(std::size_t level) const {
  return level == 0 ? samples_.size() : levels_[level - 1].size();
}

// Level 0 has no stored groups: a loop is turned into a group of one here, so that the code above
// it treats loops and groups alike.
RoundTripSeries::Group RoundTripSeries::partOf(std::size_t level, std::size_t index) const {
  if (level != 0) return levels_[level - 1][index];
  const Sample& sample = samples_[index];
  Group loop;
  loop.firstMs = loop.lastMs = sample.timeMs;
  loop.loops = 1;
  // A loop of kind Other adds to `loops` only, so `loops` can exceed `replies + lost`.
  loop.lost = sample.kind == LoopKind::Lost ? 1 : 0;
  if (sample.kind == LoopKind::Reply) {
    loop.replies = 1;
    loop.minUs = loop.maxUs = loop.medianUs = sample.roundTripUs;
    loop.sumUs = sample.roundTripUs;
    // Multiplied as doubles: a 32-bit product would overflow from a round trip of 65536 µs.
    loop.squaresUs = loop.sumUs * loop.sumUs;
  }
  return loop;
}

// Level `level` takes the newest part of the level below: a new one, or the last one changed.
// A group ends after kFanout parts or where a gap begins; a level is made once the level below
// has two parts and fewer than the level below it (gaps alone could keep every level as wide).
void RoundTripSeries::regroup(std::size_t level, bool newPart) {
  const std::size_t parts = partCount(level - 1);
  const bool made = levels_.size() < level;
  if (made) {
    if (parts < 2 || (level > 1 && parts == partCount(level - 2))) return;
    levels_.emplace_back();
  }
  std::vector<Group>& groups = levels_[level - 1];
  bool started = false;
  for (std::size_t part = made ? 0 : parts - 1; part < parts; ++part) {
    bool start = groups.empty();
    if (!start && newPart) {
      start = part - groups.back().firstPart >= kFanout ||
              partOf(level - 1, part).firstMs - partOf(level - 1, part - 1).lastMs > gapMs_;
    }
    if (start) {
      groups.emplace_back();
      groups.back().firstPart = static_cast<std::uint32_t>(part);
      started = true;
    }
  }
  // In a level that already existed only the last group can have changed. The groups before it
  // were summarised when their last part came in.
  for (std::size_t group = made ? 0 : groups.size() - 1; group < groups.size(); ++group)
    summarize(level, group);
  // The level above must learn whether it got another part or its last one merely changed. The
  // recursion ends at the first level that is not worth making yet.
  regroup(level + 1, started);
}

void RoundTripSeries::summarize(std::size_t level, std::size_t index) {
  std::vector<Group>& groups = levels_[level - 1];
  // A group stores only where it begins, so its end is the start of the next group, or the end of
  // the level below for the last one.
  const std::size_t end =
      index + 1 < groups.size() ? groups[index + 1].firstPart : partCount(level - 1);
  // The group is computed afresh from its parts, since a median cannot be updated from the old
  // median and one more part.
  Weighted medians;
  Group sum;
  sum.firstPart = groups[index].firstPart;
  sum.firstMs = partOf(level - 1, sum.firstPart).firstMs;
  sum.lastMs = partOf(level - 1, end - 1).lastMs;
  for (std::size_t part = sum.firstPart; part < end; ++part) {
    const Group loops = partOf(level - 1, part);
    if (loops.replies != 0) medians.emplace_back(loops.medianUs, loops.replies);
    merge(sum, loops);
  }
  // Rounded to whole microseconds, halves upwards: medians 10 and 11 of one reply each give 11.
  sum.medianUs = static_cast<std::uint32_t>(std::lround(weightedMedian(medians)));
  groups[index] = sum;
}

// Adds counts, extremes and sums only. Times, `firstPart` and the median are left to the caller.
void RoundTripSeries::merge(Group& into, const Group& part) {
  if (part.replies != 0) {
    // The zeros of a part without replies must not pass for a minimum, hence the outer check.
    // `into.replies` has to be read before it is increased below, as it tells whether `into` holds
    // a round trip yet.
    into.minUs = into.replies == 0 ? part.minUs : std::min(into.minUs, part.minUs);
    into.maxUs = into.replies == 0 ? part.maxUs : std::max(into.maxUs, part.maxUs);
  }
  into.loops += part.loops;
  into.replies += part.replies;
  into.lost += part.lost;
  into.sumUs += part.sumUs;
  into.squaresUs += part.squaresUs;
}

std::pair<std::size_t, std::size_t> RoundTripSeries::partsIn(std::size_t level,
                                                             std::int64_t startMs,
                                                             std::int64_t endMs) const {
  // Parts are in time order and never overlap, so both ends are found by halving.
  const auto firstWhere = [&](std::size_t low, auto&& before) {
    std::size_t high = partCount(level);
    while (low < high) {
      const std::size_t mid = (low + high) / 2;
      if (before(partOf(level, mid)))
        low = mid + 1;
      else
        high = mid;
    }
    return low;
  };
  const std::size_t first = firstWhere(0, [&](const Group& g) { return g.lastMs < startMs; });
  // The second search starts at `first`, so the range is never reversed and `last - first` cannot
  // wrap around in `levelFor`.
  return {first, firstWhere(first, [&](const Group& g) { return g.firstMs < endMs; })};
}

std::size_t RoundTripSeries::levelFor(std::int64_t startMs, std::int64_t endMs,
                                      std::size_t budget) const {
  std::size_t level = 0;
  // The top level is not tested: it is the answer when no finer one fits, even if it exceeds the
  // budget.
  for (; level < levels_.size(); ++level) {
    const auto [first, last] = partsIn(level, startMs, endMs);
    if (last - first <= budget) break;
  }
  return level;
}

void RoundTripSeries::visit(std::size_t level, std::int64_t startMs, std::int64_t endMs,
                            Visitor& visitor) const {
  const auto [first, last] = partsIn(level, startMs, endMs);
  for (std::size_t index = first; index < last; ++index)
    visitPart(level, index, startMs, endMs, visitor);
}

void RoundTripSeries::visitPart(std::size_t level, std::size_t index, std::int64_t startMs,
                                std::int64_t endMs, Visitor& visitor) const {
  const Group part = partOf(level, index);
  // Needed for the children of a cut group, some of which lie outside the span.
  if (part.lastMs < startMs || part.firstMs >= endMs) return;
  // A loop has equal first and last times, so at level 0 it is either outside or taken here, and
  // the descent below never runs with level 0.
  if (part.firstMs >= startMs && part.lastMs < endMs) {
    visitor.take(part);
    return;
  }
  // Cut by an end of the span: its parts decide one by one.
  const std::vector<Group>& groups = levels_[level - 1];
  const std::size_t end =
      index + 1 < groups.size() ? groups[index + 1].firstPart : partCount(level - 1);
  for (std::size_t child = part.firstPart; child < end; ++child)
    visitPart(level - 1, child, startMs, endMs, visitor);
}

std::vector<Gap> RoundTripSeries::gaps(std::int64_t startMs, std::int64_t endMs) const {
  // Gaps are appended in time order, so both their starts and their ends ascend.
  const auto first = std::ranges::lower_bound(gaps_, startMs, {}, &Gap::endMs);
  std::vector<Gap> inside;
  for (auto gap = first; gap != gaps_.end() && gap->startMs < endMs; ++gap) inside.push_back(*gap);
  return inside;
}

void RoundTripSeries::columns(std::int64_t startMs, std::int64_t endMs, int count,
                              std::vector<Column>& columns) const {
  columns.assign(static_cast<std::size_t>(std::max(count, 0)), Column{});
  if (count <= 0 || endMs <= startMs || samples_.empty()) return;

  // Gathers the parts of one column and writes them out when a part of another column arrives.
  // This works because parts come in time order; columns that get none keep their zeros.
  class Filler : public Visitor {
   public:
    Filler(std::int64_t startMs, std::int64_t endMs, std::vector<Column>& columns)
        : startMs_(startMs), spanMs_(endMs - startMs), columns_(columns) {}
    void take(const Group& part) override {
      const auto count = static_cast<std::int64_t>(columns_.size());
      // A group counts wholly in the column of its first loop. In a span of 1000 ms with 4
      // columns, a part starting 600 ms in goes to 600 * 4 / 1000 = column 2.
      const std::size_t index = static_cast<std::size_t>(
          std::clamp<std::int64_t>((part.firstMs - startMs_) * count / spanMs_, 0, count - 1));
      if (index != current_) finish();
      current_ = index;
      if (part.replies != 0) medians_.emplace_back(part.medianUs, part.replies);
      merge(sum_, part);
    }
    void finish() {
      // False before the first part, when `current_` is still the largest `size_t`.
      if (current_ < columns_.size()) {
        Column& column = columns_[current_];
        column.loops = sum_.loops;
        column.replies = sum_.replies;
        column.lost = sum_.lost;
        column.minUs = sum_.minUs;
        column.maxUs = sum_.maxUs;
        column.medianUs = weightedMedian(medians_);
      }
      medians_.clear();
      sum_ = {};
    }

   private:
    std::int64_t startMs_;
    std::int64_t spanMs_;
    std::vector<Column>& columns_;
    std::size_t current_ = static_cast<std::size_t>(-1);
    Group sum_;
    Weighted medians_;
  } filler(startMs, endMs, columns);
  visit(levelFor(startMs, endMs, kPerColumn * static_cast<std::size_t>(count)), startMs, endMs,
        filler);
  // `take` writes a column only when the next one begins, so the last one is written here.
  filler.finish();
}

std::vector<Column> RoundTripSeries::columns(std::int64_t startMs, std::int64_t endMs,
                                             int count) const {
  std::vector<Column> result;
  columns(startMs, endMs, count, result);
  return result;
}

SpanStatistics RoundTripSeries::statistics(std::int64_t startMs, std::int64_t endMs) const {
  SpanStatistics span;
  for (const Gap& gap : gaps(startMs, endMs)) {
    ++span.gaps;
    // Only the part inside the span counts: a gap from 100 to 900 adds 400 to a span from 500 to
    // 2000.
    span.gapMs += std::min(gap.endMs, endMs) - std::max(gap.startMs, startMs);
  }

  class Summer : public Visitor {
   public:
    void take(const Group& part) override { merge(sum, part); }
    Group sum;
  } summer;
  // A coarse level is enough here: counts, extremes and sums add up the same from groups as from
  // loops, and groups cut by the span's ends are opened.
  visit(levelFor(startMs, endMs, 1024), startMs, endMs, summer);
  const Group& sum = summer.sum;
  span.loops = sum.loops;
  span.replies = sum.replies;
  span.lost = sum.lost;
  // Leaves `times` unset and avoids dividing by zero below.
  if (sum.replies == 0) return span;

  class Collector : public Visitor {
   public:
    void take(const Group& part) override {
      if (part.replies != 0) medians.emplace_back(part.medianUs, part.replies);
    }
    Weighted medians;
  } collector;
  // Medians do not add up as sums do, so a second pass reads a much finer level, the loops
  // themselves where they fit.
  const std::size_t level = levelFor(startMs, endMs, kExactLoops);
  visit(level, startMs, endMs, collector);
  span.approximate = level != 0;

  SpanStatistics::Times times;
  const auto n = static_cast<double>(sum.replies);
  times.min = sum.minUs;
  times.max = sum.maxUs;
  times.avg = sum.sumUs / n;
  // Mean of the squares less the square of the mean: replies of 10 and 20 give 250 - 225 = 25, so
  // 5. Rounding can push the difference just below zero, which `sqrt` would turn into NaN.
  times.mdev = std::sqrt(std::max(0.0, sum.squaresUs / n - times.avg * times.avg));
  times.median = weightedMedian(collector.medians);  // sorts them
  // With 10 replies, 9.5 rounds up to rank 10, the largest.
  const auto rank = static_cast<std::uint64_t>(std::ceil(0.95 * n));
  times.p95 = valueAtRank(collector.medians, std::max<std::uint64_t>(rank, 1));
  span.times = times;
  return span;
}

}  // namespace kav::history
