// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "quantile_sketch.h"

#include <algorithm>
#include <cmath>

namespace kav::stats {

namespace {

const double kLogGrowth = std::log(QuantileSketch::kGrowth);

}  // namespace

void QuantileSketch::add(std::uint32_t microseconds) {
  // The first value sets both limits; otherwise the initial 0 would stay the minimum for good.
  min_ = count_ == 0 ? microseconds : std::min(min_, microseconds);
  max_ = count_ == 0 ? microseconds : std::max(max_, microseconds);
  ++count_;
  if (microseconds == 0) {
    ++zeros_;
    return;
  }
  // Zero has returned by now, as its logarithm is minus infinity and fits no bin. 1 µs goes to bin
  // 0; 100 µs gives 232.55, so bin 233, whose middle reads back as about 99.9.
  const auto bin = static_cast<std::size_t>(std::ceil(std::log(microseconds) / kLogGrowth));
  if (bin >= bins_.size()) bins_.resize(bin + 1);
  ++bins_[bin];
}

double QuantileSketch::valueAtRank(std::uint64_t rank) const {
  if (count_ == 0) return 0;
  // Rank 0 counts as 1, and a rank past the end as the last. The empty case must return first, or
  // the bounds would be reversed.
  rank = std::clamp<std::uint64_t>(rank, 1, count_);
  if (rank <= zeros_) return 0;
  std::uint64_t seen = zeros_;
  for (std::size_t bin = 0; bin < bins_.size(); ++bin) {
    seen += bins_[bin];
    if (seen < rank) continue;
    // The middle of (g^(i-1), g^i] that is as far, relatively, from either end.
    const double middle = 2 * std::pow(kGrowth, static_cast<double>(bin)) / (kGrowth + 1);
    return std::clamp(middle, static_cast<double>(min_), static_cast<double>(max_));
  }
  return max_;
}

}  // namespace kav::stats
