// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The range of the loop setting, as the arrows beside Loops take it and as --loops checks it.
#pragma once

namespace kav {

inline constexpr int kFewestLoops = 1;
inline constexpr int kMostLoops = 100;

}  // namespace kav
