// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The program's command line: kavping [HOST] [--loops N] [--start] [--export-csv FILE], with
// --help and --version. Qt Core only: it is read before any window or display is needed.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kav {

struct CommandLine {
  QString host;              // empty: the window's own first host
  std::optional<int> loops;  // 1..100, as the loop setting takes
  bool start = false;        // press Ping once the window shows
  QString exportCsv;         // write the run's CSV here when the run ends

  // Set when the program ends here: the text for standard output (help, version) or standard
  // error (a fault), and the exit code (0, or 2 for a fault).
  std::optional<int> exitCode;
  QString output;
  // The fault is an option this program does not know: perhaps one of Qt's own.
  bool unknownOption = false;
};

// The exit code of a command line that cannot be followed.
inline constexpr int kUsageErrorExit = 2;

// Reads arguments (the program's name first). A URL as HOST (from the desktop) gives its host.
CommandLine parseCommandLine(const QStringList& arguments);

}  // namespace kav
