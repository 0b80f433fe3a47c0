// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The thread's last-error value, which failed calls leave behind for their caller. On POSIX it
// is errno: it is per thread and shared by every library in the process, the dynamically loaded
// echo helper included. Besides errno's own numbers it carries the resolver's (11001..11004)
// and the echo helper's status codes (11001..11255).
#pragma once

#include <cerrno>
#include <cstdint>

namespace kav {

inline std::uint32_t GetLastError() { return static_cast<std::uint32_t>(errno); }
inline void SetLastError(std::uint32_t code) { errno = static_cast<int>(code); }

}  // namespace kav
