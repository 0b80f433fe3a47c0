// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The program's command line: kavping [HOST] [--loops N] [--start] [--continuous]
// [--interval SECONDS] [--history|--no-history] [--history-days DAYS] [--export-csv FILE]
// [--jsonl FILE|-] [--alert-... ] [--metrics-...], with --help, --help-all and --version. Qt Core
// only: all of it is read before any window or display is needed. Qt's own options (-platform,
// -style, ...) are passed over here; QApplication takes them.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "alert_settings.h"
#include "metrics_server.h"

namespace kav {

struct CommandLine {
  QString host;                     // empty: the window's own first host
  std::optional<int> loops;         // 1..100, as the loop setting takes
  bool start = false;               // press Ping once the window shows
  bool continuous = false;          // runs go on until Cancel, a host edit or close
  std::optional<int> intervalMs;    // between a reply and the next loop; kShortestIntervalMs up
  std::optional<bool> keepHistory;  // --history (true) or --no-history (false); else the menu's
  std::optional<int> historyDays;   // how long the history keeps loops; 0 for ever
  QString exportCsv;                // write the run's CSV here at every end of it; a writable place
  QString jsonLines;                // follow the run as JSON Lines here ("-": standard output)
  alerts::AlertSettings alerts;     // the stored settings with the alert options over them
  metrics::MetricsOptions metrics;  // where Prometheus's figures go; nothing by default

  // Set when the program ends here: the text for standard output (help, version) or standard
  // error (a fault), and the exit code (0, or 2 for a fault).
  std::optional<int> exitCode;
  QString output;
};

// The shortest time between a reply and the next loop that a user may set: the classic limit of
// ping for users, which the echo program holds to as well.
inline constexpr int kShortestIntervalMs = 200;
inline constexpr int kLongestIntervalMs = 3600 * 1000;
inline constexpr int kLongestHistoryDays = 36500;

// The exit code of a command line that cannot be followed.
inline constexpr int kUsageErrorExit = 2;

// Reads arguments (the program's name first). A URL as HOST (from the desktop) gives its host.
// The alert options apply over storedAlerts (what the Alerts dialog stored).
CommandLine parseCommandLine(const QStringList& arguments,
                             const alerts::AlertSettings& storedAlerts = {});

}  // namespace kav
