// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Bounded statistics against the exact ones over the same loops: the same counts and sums,
// median and p95 within the sketch's stated error.
#include <QtTest>

#include <cmath>
#include <functional>
#include <random>

#include "quantile_sketch.h"
#include "run_statistics.h"

using kav::stats::LoopResult;
using kav::stats::QuantileSketch;
using kav::stats::RunStatistics;

using Draw = std::function<std::uint32_t(std::mt19937&)>;
Q_DECLARE_METATYPE(Draw)

class BoundedStatisticsTest : public QObject {
  Q_OBJECT

 private slots:
  void boundedFiguresStayWithinTheirBound_data() {
    QTest::addColumn<int>("loops");
    QTest::addColumn<Draw>("draw");
    QTest::addColumn<int>("lostEvery");  // every nth loop times out; 0 for none
    QTest::newRow("one reply") << 1 << Draw([](std::mt19937&) { return 1234u; }) << 0;
    QTest::newRow("two replies, median between them")
        << 2 << Draw([](std::mt19937& g) { return g() % 2 == 0 ? 1000u : 3000u; }) << 0;
    QTest::newRow("0 µs replies on a fast link")
        << 1001 << Draw([](std::mt19937& g) { return static_cast<std::uint32_t>(g() % 3); }) << 0;
    QTest::newRow("a LAN, uniform 200-900 µs")
        << 20000
        << Draw([](std::mt19937& g) { return 200 + static_cast<std::uint32_t>(g() % 701); }) << 50;
    QTest::newRow("long-tailed, 1 ms to seconds") << 86400 << Draw([](std::mt19937& g) {
      std::lognormal_distribution<double> tail(std::log(20000.0), 1.2);
      return static_cast<std::uint32_t>(std::min(tail(g), 6e7));
    }) << 7;
    QTest::newRow("1 ms with a 900 ms spike every 500th") << 100000 << Draw([](std::mt19937& g) {
      return g() % 500 == 0 ? 900000u : 1000u + static_cast<std::uint32_t>(g() % 20);
    }) << 0;
  }
  void boundedFiguresStayWithinTheirBound() {
    QFETCH(int, loops);
    QFETCH(Draw, draw);
    QFETCH(int, lostEvery);
    RunStatistics exact;
    RunStatistics bounded;
    bounded.setBounded(true);
    std::mt19937 generator(7);
    for (int loop = 1; loop <= loops; ++loop) {
      LoopResult result;
      if (lostEvery != 0 && loop % lostEvery == 0) {
        result.outcome = LoopResult::Outcome::Failure;
        result.failure = "Request timed out";
      } else {
        result.roundTripUs = draw(generator);
      }
      exact.add(result);
      bounded.add(result);
    }
    QCOMPARE(bounded.received(), exact.received());
    QCOMPARE(bounded.lost(), exact.lost());
    QCOMPARE(bounded.failures(), exact.failures());
    const auto e = exact.times();
    const auto b = bounded.times();
    QVERIFY(e && b);
    QCOMPARE(b->min, e->min);
    QCOMPARE(b->max, e->max);
    QVERIFY(std::abs(b->avg - e->avg) <= 1e-9 * e->avg);
    QVERIFY(std::abs(b->mdev - e->mdev) <= 1e-6 * std::max(e->mdev, 1.0));
    const double bound = QuantileSketch::kRelativeError;
    QVERIFY2(std::abs(b->median - e->median) <= bound * e->median,
             qPrintable(QString("median %1 against %2").arg(b->median).arg(e->median)));
    QVERIFY2(std::abs(b->p95 - e->p95) <= bound * e->p95,
             qPrintable(QString("p95 %1 against %2").arg(b->p95).arg(e->p95)));
  }

  void clearKeepsTheMode() {
    RunStatistics run;
    run.setBounded(true);
    run.add(LoopResult{LoopResult::Outcome::Reply, 5000, {}});
    run.clear();
    QVERIFY(run.bounded());
    QCOMPARE(run.loops(), 0);
    QVERIFY(!run.times());
    run.add(LoopResult{LoopResult::Outcome::Reply, 7000, {}});
    QCOMPARE(run.times()->median, 7000.0);
  }
};

QTEST_APPLESS_MAIN(BoundedStatisticsTest)
#include "bounded_statistics_test.moc"
