// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The time line's reduction as tables: a single lost loop and a single spike show at every
// zoom, every loop lands in exactly one column, gaps are gaps and never loss.
#include "round_trip_series.h"

#include <QtTest>

#include <algorithm>

#include "run_statistics.h"

using kav::history::Column;
using kav::history::LoopKind;
using kav::history::RoundTripSeries;
using kav::history::Sample;

namespace {

constexpr qint64 kStart = 1'700'000'000'000;  // ms since the epoch
constexpr qint64 kSecond = 1000;
constexpr qint64 kDay = 86'400 * kSecond;
constexpr qint64 kGap = 6 * kSecond;  // 1 s interval, 4 s time-out, 1 s
constexpr int kLostLoop = 31'337;
constexpr int kSpikeLoop = 64'001;
constexpr std::uint32_t kSpikeUs = 900'000;

// A day of 1 ms loops, one a second, with one lost loop and one 900 ms spike.
const RoundTripSeries& day() {
  static const RoundTripSeries series = [] {
    RoundTripSeries day(kGap);
    for (int loop = 0; loop < 86'400; ++loop) {
      const LoopKind kind = loop == kLostLoop ? LoopKind::Lost : LoopKind::Reply;
      const std::uint32_t us = loop == kSpikeLoop ? kSpikeUs : 1000 + loop % 7;
      day.add({kStart + loop * kSecond, kind == LoopKind::Reply ? us : 0, kind});
    }
    return day;
  }();
  return series;
}

struct Seen {
  std::uint32_t loops = 0;
  std::uint32_t lost = 0;
  int lostColumn = -1;
  std::uint32_t max = 0;
  int maxColumn = -1;
};

Seen look(const std::vector<Column>& columns) {
  Seen seen;
  for (int index = 0; index < static_cast<int>(columns.size()); ++index) {
    const Column& column = columns[static_cast<std::size_t>(index)];
    seen.loops += column.loops;
    seen.lost += column.lost;
    if (column.lost != 0) seen.lostColumn = index;
    if (column.replies != 0 && column.maxUs > seen.max) {
      seen.max = column.maxUs;
      seen.maxColumn = index;
    }
  }
  return seen;
}

int columnOf(qint64 timeMs, qint64 startMs, qint64 endMs, int count) {
  return static_cast<int>((timeMs - startMs) * count / (endMs - startMs));
}

}  // namespace

class RoundTripSeriesTest : public QObject {
  Q_OBJECT

 private slots:
  void singleLossAndSpikeShowAtEveryZoom_data() {
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<qint64>("endMs");
    QTest::addColumn<int>("columns");
    const qint64 lost = kStart + kLostLoop * kSecond;
    const qint64 spike = kStart + kSpikeLoop * kSecond;
    const qint64 both = lost + (spike - lost) / 2;
    auto around = [](qint64 at, qint64 span) { return std::pair{at - span / 2, at + span / 2}; };
    for (const int columns : {1000, 333, 7, 1}) {
      const auto name = [columns](const char* what) {
        return qPrintable(QString("%1, %2 columns").arg(what).arg(columns));
      };
      QTest::newRow(name("whole day")) << kStart << kStart + kDay << columns;
      for (const auto& [what, span] :
           {std::pair{"10 hours", 10 * 3600 * kSecond}, std::pair{"1 hour", 3600 * kSecond}}) {
        const auto [from, to] = around(both, std::max(span, spike - lost + 2 * kSecond));
        QTest::newRow(name(what)) << from << to << columns;
      }
      // Spans that cut groups of loops at both ends, near and far from the loops in question.
      QTest::newRow(name("odd span from 1 s before the loss"))
          << lost - 1000 << spike + 4'321'017 << columns;
      QTest::newRow(name("span ending 1 ms after the spike"))
          << lost - 77'777 << spike + 1 << columns;
      const auto [from, to] = around(lost, 10 * kSecond);
      QTest::newRow(name("10 s round the loss, with the spike far outside"))
          << from << to << columns;
    }
  }
  void singleLossAndSpikeShowAtEveryZoom() {
    QFETCH(qint64, startMs);
    QFETCH(qint64, endMs);
    QFETCH(int, columns);
    const auto seen = look(day().columns(startMs, endMs, columns));
    const auto inSpan = [&](int loop) {
      const qint64 at = kStart + loop * kSecond;
      return at >= startMs && at < endMs;
    };
    // Every loop of the span in exactly one column.
    const qint64 first = std::max<qint64>(0, (startMs - kStart + kSecond - 1) / kSecond);
    const qint64 last = std::min<qint64>(86'400, (endMs - kStart + kSecond - 1) / kSecond);
    QCOMPARE(seen.loops, static_cast<std::uint32_t>(last - first));
    QCOMPARE(seen.lost, inSpan(kLostLoop) ? 1u : 0u);
    if (inSpan(kLostLoop)) {
      const int at = columnOf(kStart + kLostLoop * kSecond, startMs, endMs, columns);
      QVERIFY2(std::abs(seen.lostColumn - at) <= 1, qPrintable(QString::number(seen.lostColumn)));
    }
    QCOMPARE(seen.max, inSpan(kSpikeLoop) ? kSpikeUs : 1006u);
    if (inSpan(kSpikeLoop)) {
      const int at = columnOf(kStart + kSpikeLoop * kSecond, startMs, endMs, columns);
      QVERIFY2(std::abs(seen.maxColumn - at) <= 1, qPrintable(QString::number(seen.maxColumn)));
    }
    // A spike is in the band, never in the line: every column's median stays near 1 ms.
    for (const Column& column : day().columns(startMs, endMs, columns))
      if (column.replies > 1) QVERIFY(column.medianUs >= 1000 && column.medianUs <= 1006);
  }

  // Loops spaced by up to the gap time are a run; more is a gap, never a loss.
  void gapsAreGapsNotLoss_data() {
    QTest::addColumn<qint64>("pauseMs");
    QTest::addColumn<int>("gaps");
    QTest::newRow("a time-out's length: no gap") << 5 * kSecond << 0;
    QTest::newRow("exactly the gap time: no gap") << kGap << 0;
    QTest::newRow("1 ms over: a gap") << kGap + 1 << 1;
    QTest::newRow("two hours asleep") << 7200 * kSecond << 1;
    QTest::newRow("three days closed") << 3 * kDay << 1;
  }
  void gapsAreGapsNotLoss() {
    QFETCH(qint64, pauseMs);
    QFETCH(int, gaps);
    // An hour, the pause, an hour.
    RoundTripSeries series(kGap);
    for (int loop = 0; loop < 7200; ++loop) {
      const qint64 at = kStart + loop * kSecond + (loop >= 3600 ? pauseMs - kSecond : 0);
      series.add({at, 2000, LoopKind::Reply});
    }
    const auto span = series.statistics(series.firstMs(), series.lastMs() + 1);
    QCOMPARE(span.loops, 7200u);
    QCOMPARE(span.lost, 0u);
    QCOMPARE(span.lossPercent(), 0.0);
    QCOMPARE(span.gaps, static_cast<std::size_t>(gaps));
    QCOMPARE(span.gapMs, gaps != 0 ? pauseMs : 0);
    QCOMPARE(series.gaps().size(), static_cast<std::size_t>(gaps));
    // The columns inside the gap are empty: nothing drawn, no mark.
    const auto columns = series.columns(series.firstMs(), series.lastMs() + 1, 1000);
    QVERIFY(std::ranges::none_of(columns, [](const Column& c) { return c.lost != 0; }));
    if (gaps != 0 && pauseMs > 3600 * kSecond) {
      const Column& middle = columns[500];
      QCOMPARE(middle.loops, 0u);
    }
    // A span inside the gap counts only its own part of it.
    if (gaps != 0) {
      const qint64 from = kStart + 3599 * kSecond + 1;
      const auto inside = series.statistics(from, from + 1000);
      QCOMPARE(inside.loops, 0u);
      QCOMPARE(inside.gapMs, 1000);
      QVERIFY(!inside.times);
    }
  }

  // The visible span's figures are the run's figures where the span is the run.
  void spanStatisticsMatchTheRunStatistics() {
    kav::stats::RunStatistics exact;
    RoundTripSeries series(kGap);
    std::uint32_t value = 12345;
    for (int loop = 0; loop < 5000; ++loop) {
      value = value * 1103515245u + 12345u;
      kav::stats::LoopResult result;
      if (loop % 97 == 0) {
        result.outcome = kav::stats::LoopResult::Outcome::Failure;
        result.failure = "Request timed out";
      } else {
        result.roundTripUs = 500 + (value >> 16) % 50'000;
      }
      exact.add(result);
      const bool reply = result.outcome == kav::stats::LoopResult::Outcome::Reply;
      series.add(
          {kStart + loop * kSecond, result.roundTripUs, reply ? LoopKind::Reply : LoopKind::Lost});
    }
    const auto span = series.statistics(series.firstMs(), series.lastMs() + 1);
    QVERIFY(!span.approximate);
    QCOMPARE(span.replies, static_cast<std::uint64_t>(exact.received()));
    QCOMPARE(span.lost, static_cast<std::uint64_t>(exact.lost()));
    QCOMPARE(span.lossPercent(), exact.lossPercent());
    const auto times = exact.times();
    QCOMPARE(span.times->min, times->min);
    QCOMPARE(span.times->max, times->max);
    QCOMPARE(span.times->median, times->median);
    QCOMPARE(span.times->p95, times->p95);
    QVERIFY(qFuzzyCompare(span.times->avg, times->avg));
    QVERIFY(qFuzzyCompare(span.times->mdev, times->mdev));
  }
};

QTEST_APPLESS_MAIN(RoundTripSeriesTest)
#include "round_trip_series_test.moc"
