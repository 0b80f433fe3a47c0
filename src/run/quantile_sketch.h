// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Quantiles of round trips in bounded memory, for runs that go on for days. Plain C++.
#pragma once

#include <cstdint>
#include <vector>

namespace kav::stats {

// Counts of microsecond values in bins whose upper bounds grow by kGrowth each (0 µs has a bin
// of its own), so at most about 1,100 bins (9 KiB) whatever the number of values. A quantile's
// rank is exact; its value is the bin's middle, within kRelativeError of the true value of
// that rank, and never outside the smallest and largest value seen.
class QuantileSketch {
 public:
  static constexpr double kGrowth = 1.02;
  // (kGrowth - 1) / (kGrowth + 1): the largest relative error of a returned value.
  static constexpr double kRelativeError = (kGrowth - 1) / (kGrowth + 1);

  void add(std::uint32_t microseconds);
  std::uint64_t count() const { return count_; }
  std::uint32_t min() const { return min_; }
  std::uint32_t max() const { return max_; }
  // The value of rank 1 to count() in ascending order; 0 when empty.
  double valueAtRank(std::uint64_t rank) const;

 private:
  std::uint64_t count_ = 0;
  std::uint64_t zeros_ = 0;
  std::vector<std::uint64_t> bins_;  // bin i: (kGrowth^(i-1), kGrowth^i]
  std::uint32_t min_ = 0;
  std::uint32_t max_ = 0;
};

}  // namespace kav::stats
