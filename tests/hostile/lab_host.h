// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The lab's host behind the router, as the lab script tells the command it runs.
#pragma once

#include <cstdlib>
#include <string>

namespace kavping::hostile {

// Dotted text, or empty when not run through tests/lab/lab.
inline std::string labHost() {
  const char* value = std::getenv("LAB_HOST");
  return value != nullptr ? value : "";
}

}  // namespace kavping::hostile
