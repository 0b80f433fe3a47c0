// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A run's round trips reduced for drawing on a time line: per pixel column the min, max and
// median of the loops that fall there, how many were lost, and the gaps where nothing was
// pinged. Plain C++; the History view draws it, tables test it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kav::history {

// What a loop adds to the time line.
enum class LoopKind : std::uint8_t {
  Reply,  // has a round trip
  Lost,   // failed: sent without a reply, or the name did not resolve; drawn as a mark
  Other,  // neither (a cancelled loop): the program was pinging, so no gap, but nothing to draw
};

struct Sample {
  std::int64_t timeMs = 0;  // milliseconds since the epoch, UTC
  std::uint32_t roundTripUs = 0;
  LoopKind kind = LoopKind::Reply;
};

// Where nothing was pinged for longer than the gap time: from the last loop before to the
// first after. A gap is no loss.
struct Gap {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
};

// One pixel column's loops. Round trips only where replies > 0.
struct Column {
  std::uint32_t loops = 0;
  std::uint32_t replies = 0;
  std::uint32_t lost = 0;
  std::uint32_t minUs = 0;
  std::uint32_t maxUs = 0;
  double medianUs = 0;
};

// The figures of a span of time, for the History window's statistics table.
struct SpanStatistics {
  std::uint64_t loops = 0;
  std::uint64_t replies = 0;
  std::uint64_t lost = 0;
  struct Times {
    double min = 0;
    double avg = 0;
    double max = 0;
    double mdev = 0;  // population standard deviation, as RunStatistics
    double median = 0;
    double p95 = 0;  // nearest rank
  };
  std::optional<Times> times;  // none without a reply
  // Median and p95 come from group medians when the span holds more than kExactLoops loops.
  bool approximate = false;
  std::size_t gaps = 0;
  std::int64_t gapMs = 0;  // the part of the gaps inside the span
  double lossPercent() const {
    return replies + lost == 0 ? 0.0 : 100.0 * static_cast<double>(lost) / (replies + lost);
  }
};

// The loops of one run in time order, with a pyramid of groups above them: each group of
// level k holds up to kFanout groups of level k - 1 (level 0: the loops), never across a gap,
// with their count, losses, min, max, sums and an approximate median (the weighted median of
// its parts' medians; exact at level 1). Drawing a span reads the finest level that has at most
// kPerColumn groups per column there, plus the parts of the groups cut by the span's ends, so
// the cost of a redraw depends on the columns, not on the loops. Memory: about 30 bytes a loop.
class RoundTripSeries {
 public:
  static constexpr std::size_t kFanout = 4;
  static constexpr std::size_t kPerColumn = 4;
  static constexpr std::size_t kExactLoops = 100000;

  // gapMs: a time between two loops over this is a gap: the interval plus the time-out plus
  // one second.
  explicit RoundTripSeries(std::int64_t gapMs);

  // Loops come in time order; one timed before the last is taken as at the last one's time.
  void add(Sample sample);

  std::size_t size() const { return samples_.size(); }
  bool empty() const { return samples_.empty(); }
  std::int64_t gapMs() const { return gapMs_; }
  std::int64_t firstMs() const { return samples_.empty() ? 0 : samples_.front().timeMs; }
  std::int64_t lastMs() const { return samples_.empty() ? 0 : samples_.back().timeMs; }
  const std::vector<Gap>& gaps() const { return gaps_; }
  // The gaps that overlap [startMs, endMs).
  std::vector<Gap> gaps(std::int64_t startMs, std::int64_t endMs) const;

  // [startMs, endMs) cut into `count` equal columns, into `columns` (reused between paints).
  void columns(std::int64_t startMs, std::int64_t endMs, int count,
               std::vector<Column>& columns) const;
  std::vector<Column> columns(std::int64_t startMs, std::int64_t endMs, int count) const;

  SpanStatistics statistics(std::int64_t startMs, std::int64_t endMs) const;

 private:
  struct Group {
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    std::uint32_t firstPart = 0;  // index of its first part in the level below
    std::uint32_t loops = 0;
    std::uint32_t replies = 0;
    std::uint32_t lost = 0;
    std::uint32_t minUs = 0;
    std::uint32_t maxUs = 0;
    std::uint32_t medianUs = 0;
    double sumUs = 0;
    double squaresUs = 0;
  };
  class Visitor;

  std::size_t partCount(std::size_t level) const;
  Group partOf(std::size_t level, std::size_t index) const;
  void regroup(std::size_t level, bool newPart);
  void summarize(std::size_t level, std::size_t index);
  static void merge(Group& into, const Group& part);
  // The parts of `level` that overlap [startMs, endMs): first and one past the last.
  std::pair<std::size_t, std::size_t> partsIn(std::size_t level, std::int64_t startMs,
                                              std::int64_t endMs) const;
  // The finest level at which [startMs, endMs) holds at most `budget` parts.
  std::size_t levelFor(std::int64_t startMs, std::int64_t endMs, std::size_t budget) const;
  // Hands the visitor every whole part of `level` inside the span and, for parts cut by the
  // span's ends, their parts inside it, in time order.
  void visit(std::size_t level, std::int64_t startMs, std::int64_t endMs, Visitor& visitor) const;
  void visitPart(std::size_t level, std::size_t index, std::int64_t startMs, std::int64_t endMs,
                 Visitor& visitor) const;

  std::int64_t gapMs_;
  std::vector<Sample> samples_;
  std::vector<std::vector<Group>> levels_;  // levels_[k - 1] is level k
  std::vector<Gap> gaps_;
};

}  // namespace kav::history
