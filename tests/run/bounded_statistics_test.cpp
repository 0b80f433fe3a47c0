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
// Registering the function type with Qt's meta-type system lets a Draw be a column of a test table
// and be read back with QFETCH.
Q_DECLARE_METATYPE(Draw)

class BoundedStatisticsTest : public QObject {
  Q_OBJECT

 private slots:
  void boundedFiguresStayWithinTheirBound_data() {
    QTest::addColumn<int>("loops");
    QTest::addColumn<Draw>("draw");
    QTest::addColumn<int>("lostEvery");    // every nth loop times out; 0 for none
    QTest::addColumn<int>("boundedFrom");  // the loop before which it turns bounded
    QTest::newRow("one reply") << 1 << Draw([](std::mt19937&) { return 1234u; }) << 0 << 1;
    QTest::newRow("two replies, median between them")
        << 2 << Draw([](std::mt19937& g) { return g() % 2 == 0 ? 1000u : 3000u; }) << 0 << 1;
    QTest::newRow("0 µs replies on a fast link")
        << 1001 << Draw([](std::mt19937& g) { return static_cast<std::uint32_t>(g() % 3); }) << 0
        << 1;
    QTest::newRow("a LAN, uniform 200-900 µs") << 20000 << Draw([](std::mt19937& g) {
      return 200 + static_cast<std::uint32_t>(g() % 701);
    }) << 50 << 1;
    // The tail's median is 20000 µs. The cap of 6e7 µs, one minute, keeps an extreme draw within
    // the range of the 32-bit cast.
    QTest::newRow("long-tailed, 1 ms to seconds") << 86400 << Draw([](std::mt19937& g) {
      std::lognormal_distribution<double> tail(std::log(20000.0), 1.2);
      return static_cast<std::uint32_t>(std::min(tail(g), 6e7));
    }) << 7 << 1;
    // About 0.2% of the replies are spikes, far fewer than the 5% above p95, so the quantiles stay
    // near 1 ms while max and mdev take in the 900 ms.
    QTest::newRow("1 ms with a 900 ms spike every 500th") << 100000 << Draw([](std::mt19937& g) {
      return g() % 500 == 0 ? 900000u : 1000u + static_cast<std::uint32_t>(g() % 20);
    }) << 0 << 1;
    // A written run that the user lets go on without an end.
    QTest::newRow("turned bounded after 101 loops") << 5000 << Draw([](std::mt19937& g) {
      return 300 + static_cast<std::uint32_t>(g() % 5000);
    }) << 13 << 102;
  }
  // Feeds one generated series to two RunStatistics, one exact throughout and one that turns
  // bounded at boundedFrom. Counts, min and max must be equal, avg and mdev may differ by
  // rounding, and only the quantiles are allowed the sketch's error.
  void boundedFiguresStayWithinTheirBound() {
    QFETCH(int, loops);
    QFETCH(Draw, draw);
    QFETCH(int, lostEvery);
    QFETCH(int, boundedFrom);
    RunStatistics exact;
    RunStatistics bounded;
    std::mt19937 generator(7);
    for (int loop = 1; loop <= loops; ++loop) {
      // The switch comes before this loop is added: with 102, loops 1 to 101 are already held when
      // the mode changes, and the comparison at the end still covers them.
      if (loop == boundedFrom) bounded.setBounded(true);
      LoopResult result;
      // Testing for 0 first keeps the modulo from dividing by zero. Loops count from 1, so with 13
      // the first loss is loop 13.
      if (lostEvery != 0 && loop % lostEvery == 0) {
        result.outcome = LoopResult::Outcome::Failure;
        result.failure = "Request timed out";
      } else {
        result.roundTripUs = draw(generator);
      }
      exact.add(result);
      bounded.add(result);
    }
    QVERIFY(bounded.bounded());
    QCOMPARE(bounded.received(), exact.received());
    QCOMPARE(bounded.lost(), exact.lost());
    QCOMPARE(bounded.failures(), exact.failures());
    const auto e = exact.times();
    const auto b = bounded.times();
    QVERIFY(e && b);
    QCOMPARE(b->min, e->min);
    QCOMPARE(b->max, e->max);
    QVERIFY(std::abs(b->avg - e->avg) <= 1e-9 * e->avg);
    // The floor of 1.0 leaves a tolerance of 1e-6 where the exact deviation is 0, as with a single
    // reply.
    QVERIFY(std::abs(b->mdev - e->mdev) <= 1e-6 * std::max(e->mdev, 1.0));
    const double bound = QuantileSketch::kRelativeError;
    // The limit scales with the exact value, so an exact quantile of 0 would have to be met
    // exactly.
    QVERIFY2(std::abs(b->median - e->median) <= bound * e->median,
             qPrintable(QString("median %1 against %2").arg(b->median).arg(e->median)));
    QVERIFY2(std::abs(b->p95 - e->p95) <= bound * e->p95,
             qPrintable(QString("p95 %1 against %2").arg(b->p95).arg(e->p95)));
  }

  // A run without an end counts a name that did not resolve as lost; a written run does not.
  void unresolvedNamesCountAsLostOnlyWhenAsked_data() {
    QTest::addColumn<bool>("unresolvedLost");
    QTest::addColumn<int>("lost");
    QTest::addColumn<QString>("summary");
    QTest::newRow("written run") << false << 1
                                 << "1/2 received · 50.0% loss · avg 5.00 ms · "
                                    "mdev 0.000 ms · 2 unresolved";
    QTest::newRow("without an end") << true << 3
                                    << "1/2 received · 75.0% loss · avg 5.00 ms · "
                                       "mdev 0.000 ms · 2 unresolved";
  }
  void unresolvedNamesCountAsLostOnlyWhenAsked() {
    QFETCH(bool, unresolvedLost);
    QFETCH(int, lost);
    QFETCH(QString, summary);
    RunStatistics run;
    run.setUnresolvedLost(unresolvedLost);
    run.add(LoopResult{LoopResult::Outcome::Reply, 5000, {}});
    run.add(LoopResult{LoopResult::Outcome::UnknownHost, 0, {}});
    run.add(LoopResult{LoopResult::Outcome::Failure, 0, "Request timed out"});
    run.add(LoopResult{LoopResult::Outcome::UnknownHost, 0, {}});
    run.add(LoopResult{LoopResult::Outcome::Cancelled, 0, {}});
    // Only the reply and the timeout count as sent. A written run loses 1 of 2, 50%; with
    // unresolved names counted it is 3 of 4, 75%.
    QCOMPARE(run.sent(), 2);
    QCOMPARE(run.lost(), lost);
    QCOMPARE(QString::fromStdString(run.summaryText()), summary + " · 1 cancelled");
    // The unresolvedLost choice outlives clear(): the lone unknown host is then 1 lost of 1, 100%.
    // Without it nothing counts, and the loss reads 0.
    run.clear();
    run.add(LoopResult{LoopResult::Outcome::UnknownHost, 0, {}});
    QCOMPARE(run.lossPercent(), unresolvedLost ? 100.0 : 0.0);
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
    // Had the 5000 from before clear() survived, the median would not be 7000.
    QCOMPARE(run.times()->median, 7000.0);
  }
};

QTEST_APPLESS_MAIN(BoundedStatisticsTest)
#include "bounded_statistics_test.moc"
