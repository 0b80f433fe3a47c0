// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The main window's memory over a continuous run: LOOPS loops (default 20,000) to 127.0.0.1 at
// a 10 ms interval, every loop kept in a history store of its own, on the offscreen platform.
// Prints the VmRSS growth from loop 1,000 (after warm-up) to the last loop as
// "history: rss growth after warm-up MiB: X". The interval is below what users may set: only
// this program sets it, past the command line's check.
//
// usage: history_rss_bench [LOOPS]   (ping sockets or the echo program must be open to the user)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "PingP.h"
#include "command_line.h"
#include "history_store.h"
#include "run_panel.h"

namespace {

constexpr int kWarmUpLoops = 1000;
// The log's 10,000 lines, five a loop, are all there from this loop on.
constexpr int kLogFullLoops = 2000;
constexpr int kIntervalMs = 10;

// The process's resident set in KiB, from /proc/self/status; -1 where it cannot be read.
long residentKiB() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
  qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
  QApplication app(argc, argv);
  const int loops = argc > 1 ? std::max(kWarmUpLoops + 1, std::atoi(argv[1])) : 20000;

  TPingForm form;
  form.show();
  kav::CommandLine line;
  line.host = "127.0.0.1";
  line.continuous = true;
  line.intervalMs = kIntervalMs;
  line.start = true;
  QString error;
  if (!form.ApplyCommandLine(line, &error)) {
    std::fprintf(stderr, "history: %s\n", qPrintable(error));
    return 1;
  }

  int traced = 0;
  long warmKiB = -1;
  long logFullKiB = -1;
  qint64 warmMs = 0;
  int status = 0;
  QElapsedTimer clock;
  clock.start();
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const int done = form.StatisticsPanel->statistics().loops();
    // The shape of the growth, for whoever reads past the last line.
    if (done >= traced + 2000) {
      traced = done / 2000 * 2000;
      std::fprintf(stderr, "history: VmRSS %ld KiB at loop %d\n", residentKiB(), done);
    }
    if (logFullKiB < 0 && done >= kLogFullLoops) logFullKiB = residentKiB();
    if (warmKiB < 0 && done >= kWarmUpLoops) {
      warmKiB = residentKiB();
      warmMs = clock.elapsed();
    }
    if (done < loops) return;
    const long lastKiB = residentKiB();
    std::fprintf(stderr, "history: %.2f ms a loop after warm-up, %.2f ms before\n",
                 static_cast<double>(clock.elapsed() - warmMs) / (done - kWarmUpLoops),
                 static_cast<double>(warmMs) / kWarmUpLoops);
    form.CancelButtonClick();
    const auto& statistics = form.StatisticsPanel->statistics();
    std::fprintf(stderr,
                 "history: %d loops, %d replies, %d kept in the store; VmRSS %ld KiB at "
                 "loop %d, %ld KiB at loop %d\n",
                 statistics.loops(), statistics.received(),
                 form.HistoryRun() != 0 ? int(form.History().run(form.HistoryRun())->loops) : 0,
                 warmKiB, kWarmUpLoops, lastKiB, loops);
    if (logFullKiB >= 0)
      std::fprintf(stderr, "history: rss growth from loop %d, the log full, MiB: %.2f\n",
                   kLogFullLoops, static_cast<double>(lastKiB - logFullKiB) / 1024);
    if (statistics.received() < loops * 9 / 10 || form.HistoryRun() == 0) {
      std::fprintf(stderr, "history: the run did not get its replies or was not kept\n");
      status = 1;
    }
    std::printf("history: rss growth after warm-up MiB: %.2f\n",
                static_cast<double>(lastKiB - warmKiB) / 1024);
    app.quit();
  });
  watch.start(5);
  app.exec();
  return status;
}
