// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The history's costs: the database's size per loop after a WAL checkpoint, and the time to
// paint the History view of an 86,400-loop run (a day at 1 s) at the whole-run zoom, 1000 by
// 400 pixels on the offscreen platform, the run loaded from the store: the median of 20 paints.
// Prints "history: database bytes per loop: X" and "history: redraw ms at 86400 loops: X".
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "history_store.h"
#include "history_time_line.h"

namespace {

constexpr int kLoops = 86'400;
constexpr int kPaints = 20;

// A day of loops a second apart: round trips of a few ms, a spike now and then, a loss an hour.
kav::RunRecord loop(int index, qint64 startMs) {
  kav::RunRecord record;
  record.loop = index + 1;
  record.time = QDateTime::fromMSecsSinceEpoch(startMs + qint64{index} * 1000);
  record.host = "bench.example";
  record.address = "127.0.0.1";
  if (index % 3600 == 1800) {
    record.result.outcome = kav::stats::LoopResult::Outcome::Failure;
    record.result.failure = "Request timed out";
    return record;
  }
  const auto us =
      static_cast<std::uint32_t>(900 + (index * 7919) % 2300 + (index % 997 == 0 ? 250'000 : 0));
  record.result.roundTripUs = us;
  record.roundTripMs = us / 1000;
  record.ttl = 64;
  record.bytes = 32;
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir folder;
  const QString path = folder.filePath("history.sqlite");
  kav::history::HistoryStore store;
  if (!store.open(path)) {
    std::fprintf(stderr, "history: %s\n", qPrintable(store.message()));
    return 1;
  }
  const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64{kLoops} * 1000;
  const qint64 run =
      store.beginRun({"bench.example", 1000, 3000}, QDateTime::fromMSecsSinceEpoch(start));
  QElapsedTimer writing;
  writing.start();
  for (int index = 0; index < kLoops; ++index) {
    if (!store.addLoop(run, loop(index, start))) {
      std::fprintf(stderr, "history: %s\n", qPrintable(store.message()));
      return 1;
    }
  }
  store.finishRun(run);
  std::fprintf(stderr, "history: %d loops kept, one commit each, in %lld ms\n", kLoops,
               static_cast<long long>(writing.elapsed()));
  store.checkpoint();
  const double bytes = static_cast<double>(QFileInfo(path).size()) / kLoops;

  QElapsedTimer loading;
  loading.start();
  const auto series = store.series(run);
  std::fprintf(stderr, "history: run loaded from the store in %lld ms\n",
               static_cast<long long>(loading.elapsed()));
  HistoryTimeLine view;
  view.resize(1000, 400);
  view.setSeries(series.get());
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<double> paints;
  for (int paint = 0; paint < kPaints; ++paint) {
    QElapsedTimer timer;
    timer.start();
    view.render(&image);
    paints.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::ranges::sort(paints);
  const double median = (paints[kPaints / 2 - 1] + paints[kPaints / 2]) / 2;

  std::printf("history: database bytes per loop: %.1f\n", bytes);
  std::printf("history: redraw ms at 86400 loops: %.2f\n", median);
  return 0;
}
