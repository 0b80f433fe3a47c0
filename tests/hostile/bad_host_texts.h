// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Host texts a user can type that are no host: each must end as a failed lookup, never as a
// crash, a format directive at work or a command run by a shell.
#pragma once

#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

namespace kavping::hostile {

// A file that only a shell running one of the texts below would create.
inline std::string shellMarker() { return "/tmp/kavping-shell-marker-" + std::to_string(getpid()); }

struct BadHostText {
  std::string name;  // a test name
  std::string text;
};

// Test output shows the name: the texts themselves are long or unprintable.
inline void PrintTo(const BadHostText& value, std::ostream* out) { *out << value.name; }

inline std::vector<BadHostText> badHostTexts() {
  const std::string touch = "touch " + shellMarker();
  return {
      {"Empty", ""},
      {"ThousandCharacters", std::string(1000, 'x')},
      {"NonAsciiUtf8", "Gr\u00fc\u00dfe-\u8def\u7531\u5668-\U0001F600.lab.test"},
      {"FormatDirectives", "%s%n%x"},
      {"ShellSequence", "; " + touch},
      {"ShellSubstitution", "$(" + touch + ")"},
      {"ShellBackticks", "`" + touch + "`"},
  };
}

// The name the lab's DNS server answers (see CMakeLists.txt); LAB_HOST is its address.
inline constexpr char kGoodName[] = "good.lab.test";

}  // namespace kavping::hostile
