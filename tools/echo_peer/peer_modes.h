// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The echo data lengths that tell the test peer how to answer; tests send these sizes.
#pragma once

#include <cstddef>

namespace kavping::peer {

inline constexpr std::size_t kPlain = 64;
inline constexpr std::size_t kDelayed = 101;
inline constexpr std::size_t kWrongId = 102;
inline constexpr std::size_t kWrongSeq = 103;
inline constexpr std::size_t kWrongSource = 104;
inline constexpr std::size_t kWrongData = 105;
inline constexpr std::size_t kDuplicate = 106;
inline constexpr std::size_t kRunt = 107;
inline constexpr std::size_t kShortError = 108;
inline constexpr std::size_t kOtherError = 109;
inline constexpr std::size_t kSilent = 110;
inline constexpr std::size_t kSlow = 111;
inline constexpr std::size_t kLate = 112;
inline constexpr std::size_t kBadChecksum = 113;
inline constexpr std::size_t kSourceQuench = 114;

// A flood of packets that are not the answer, for kFloodMs, and never the true reply.
inline constexpr std::size_t kFlood = 120;
inline constexpr int kFloodMs = 1000;

}  // namespace kavping::peer
