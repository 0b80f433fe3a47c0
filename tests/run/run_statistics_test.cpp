// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The run's statistics from tables of loop results, and the iputils-style figures.
#include "run_statistics.h"

#include <QtTest>

#include <cmath>
#include <string>

using kav::stats::LoopResult;
using kav::stats::RunStatistics;

namespace {

// "54" a reply after 54 µs, "u" an unresolved host, "c" a cancelled lookup, anything else a
// failure with that text.
RunStatistics runOf(const QStringList& loops) {
  // Each loop starts from a fresh LoopResult, so no outcome or text carries over from the one
  // before.
  RunStatistics run;
  for (const QString& loop : loops) {
    LoopResult result;
    bool number = false;
    // A text counts as a reply only if the whole of it is an unsigned number, so a failure text
    // made of digits alone could not be tested through this helper.
    const auto us = loop.toUInt(&number);
    if (number) {
      // The outcome keeps LoopResult's default here, so every table relies on that default meaning
      // a reply.
      result.roundTripUs = us;
    } else if (loop == "u") {
      result.outcome = LoopResult::Outcome::UnknownHost;
    } else if (loop == "c") {
      result.outcome = LoopResult::Outcome::Cancelled;
    } else {
      result.outcome = LoopResult::Outcome::Failure;
      result.failure = loop.toStdString();
    }
    run.add(result);
  }
  return run;
}

// These texts go in as loop results, and the expected tables below spell them out again, so a
// change here needs the same change there.
const QString kTimeout = "Request timed out";
const QString kExpired = "TTL expired in transit from 198.18.1.1";

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The rows of loops go through runOf into a RunStatistics of their own, whose texts or
// figures are then compared, so no test depends on another.
class RunStatisticsTest : public QObject {
  Q_OBJECT

 private slots:
  void millisecondsHaveThreeSignificantDigits_data() {
    QTest::addColumn<double>("microseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 µs") << 0.0 << "0.000";
    QTest::newRow("54 µs") << 54.0 << "0.054";
    QTest::newRow("999 µs") << 999.0 << "0.999";
    // Three decimals would give 1.000, which is four digits, so the number of decimals has to be
    // chosen after rounding.
    QTest::newRow("999.5 µs rounds into the next digit") << 999.5 << "1.00";
    QTest::newRow("1,130 µs") << 1130.0 << "1.13";
    QTest::newRow("9,994 µs") << 9994.0 << "9.99";
    // The same step one digit higher: 9,994 stays at 9.99, while 9,995 rounds up to 10.00 and
    // gives up a decimal.
    QTest::newRow("9,995 µs") << 9995.0 << "10.0";
    QTest::newRow("48,900 µs") << 48900.0 << "48.9";
    QTest::newRow("99,949 µs") << 99949.0 << "99.9";
    QTest::newRow("99,950 µs") << 99950.0 << "100";
    // From 100 ms on there are no decimals, but whole milliseconds are kept: 1235, not 1230.
    QTest::newRow("1,234,567 µs") << 1234567.0 << "1235";
  }
  void millisecondsHaveThreeSignificantDigits() {
    QFETCH(double, microseconds);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(kav::stats::formatMilliseconds(microseconds)), text);
  }

  // Loops counts everything, while Sent leaves out unresolved and cancelled names. In the row with
  // losses, 6 loops less 1 unknown host are 5 sent; 2 replies leave 3 lost, and 3 of 5 is 60.0%.
  void runsGiveTheirTexts_data() {
    QTest::addColumn<QStringList>("loops");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("table");
    // Both texts are empty before the first loop, rather than a row of zeros.
    QTest::newRow("no loop yet") << QStringList{} << ""
                                 << "";
    // The deviations from 60 are -20, 0 and 20 ms; their mean square is 266.7 and its root 16.3.
    // P95 is rank 3 of 3, as 0.95 * 3 = 2.85 rounds up.
    QTest::newRow("all answered")
        << QStringList{"40000", "60000", "80000"}
        << "3/3 received · 0.0% loss · avg 60.0 ms · mdev 16.3 ms"
        << "Loops: 3\nSent: 3\nReceived: 3\nLost: 0 (0.0%)\nMin: 40.0 ms\nAvg: 60.0 ms\n"
           "Max: 80.0 ms\nMdev: 16.3 ms\nMedian: 60.0 ms\nP95: 80.0 ms";
    // A failed loop is no 0 ms reply, and an unresolved name sent nothing.
    QTest::newRow("losses, errors and an unknown host")
        << QStringList{"1000", kTimeout, "2000", kExpired, "u", kTimeout}
        << "2/5 received · 60.0% loss · avg 1.50 ms · mdev 0.500 ms · 1 unresolved"
        << "Loops: 6\nSent: 5\nReceived: 2\nLost: 3 (60.0%)\nMin: 1.00 ms\nAvg: 1.50 ms\n"
           "Max: 2.00 ms\nMdev: 0.500 ms\nMedian: 1.50 ms\nP95: 2.00 ms\n"
           "Request timed out: 2\nTTL expired in transit from 198.18.1.1: 1\nUnknown host: 1";
    QTest::newRow("one in three lost")
        << QStringList{"54", kTimeout, "54"}
        << "2/3 received · 33.3% loss · avg 0.054 ms · mdev 0.000 ms"
        << "Loops: 3\nSent: 3\nReceived: 2\nLost: 1 (33.3%)\nMin: 0.054 ms\nAvg: 0.054 ms\n"
           "Max: 0.054 ms\nMdev: 0.000 ms\nMedian: 0.054 ms\nP95: 0.054 ms\n"
           "Request timed out: 1";
    // Whether times are shown depends on there being a reply, not on the time being above zero.
    QTest::newRow("a reply of 0 µs is a reply")
        << QStringList{"0"} << "1/1 received · 0.0% loss · avg 0.000 ms · mdev 0.000 ms"
        << "Loops: 1\nSent: 1\nReceived: 1\nLost: 0 (0.0%)\nMin: 0.000 ms\nAvg: 0.000 ms\n"
           "Max: 0.000 ms\nMdev: 0.000 ms\nMedian: 0.000 ms\nP95: 0.000 ms";
    // Without a reply there is nothing to average, so the time figures are left out, while the
    // loss still has 2 sent to be a share of.
    QTest::newRow("nothing answered")
        << QStringList{kTimeout, kTimeout} << "0/2 received · 100.0% loss"
        << "Loops: 2\nSent: 2\nReceived: 0\nLost: 2 (100.0%)\nRequest timed out: 2";
    // With nothing sent a percentage would divide by zero, so the summary names no loss and the
    // table gives a bare 0.
    QTest::newRow("nothing sent") << QStringList{"u"} << "0/0 received · 1 unresolved"
                                  << "Loops: 1\nSent: 0\nReceived: 0\nLost: 0\nUnknown host: 1";
    // A cancelled lookup sent nothing and lost nothing, though its name may well resolve.
    QTest::newRow("a cancelled lookup")
        << QStringList{"2000", kTimeout, "c"}
        << "1/2 received · 50.0% loss · avg 2.00 ms · mdev 0.000 ms · 1 cancelled"
        << "Loops: 3\nSent: 2\nReceived: 1\nLost: 1 (50.0%)\nMin: 2.00 ms\nAvg: 2.00 ms\n"
           "Max: 2.00 ms\nMdev: 0.000 ms\nMedian: 2.00 ms\nP95: 2.00 ms\n"
           "Request timed out: 1\nCancelled: 1";
  }
  void runsGiveTheirTexts() {
    QFETCH(QStringList, loops);
    QFETCH(QString, summary);
    QFETCH(QString, table);
    const RunStatistics run = runOf(loops);
    QCOMPARE(QString::fromStdString(run.summaryText()), summary);
    QCOMPARE(QString::fromStdString(run.tableText()), table);
  }

  // Median of an even count is the mean of the middle two; p95 is the nearest rank.
  void medianAndP95OfTwentyReplies() {
    QStringList loops;
    // The replies go in from slowest to fastest, so figures taken in order of arrival would come
    // out wrong.
    for (int ms = 20; ms >= 1; --ms) loops << QString::number(ms * 1000);
    const auto times = runOf(loops).times();
    // A failed QVERIFY leaves the test here, before the empty optional would be read.
    QVERIFY(times.has_value());
    // The times are in microseconds: the middle two, 10 and 11 ms, give 10500. P95 is rank 0.95 *
    // 20 = 19, hence 19 ms.
    QCOMPARE(times->median, 10500.0);
    QCOMPARE(times->p95, 19000.0);
    QCOMPARE(times->min, 1000.0);
    QCOMPARE(times->max, 20000.0);
    QCOMPARE(times->avg, 10500.0);
    // sqrt((n² - 1) / 12) ms for 1..n ms.
    QVERIFY(std::abs(times->mdev - 1000 * std::sqrt(399.0 / 12)) < 1e-6);
  }

  void clearStartsAfresh() {
    // One reply, one failure and one unresolved name, so that clear has something of each kind to
    // remove.
    RunStatistics run = runOf({"1000", kTimeout, "u"});
    run.clear();
    QCOMPARE(run.loops(), 0);
    QVERIFY(run.failures().empty());
    QVERIFY(!run.times().has_value());
    // Had the old reply of 1000 survived, the average would be 1.50 ms and not 2.00.
    run.add({LoopResult::Outcome::Reply, 2000, {}});
    QCOMPARE(QString::fromStdString(run.summaryText()),
             "1/1 received · 0.0% loss · avg 2.00 ms · mdev 0.000 ms");
  }

  void failureNamesTheRouterThatReportedIt() {
    QCOMPARE(kav::stats::failureText("TTL expired in transit", "198.18.1.1"),
             std::string("TTL expired in transit from 198.18.1.1"));
    QCOMPARE(kav::stats::failureText("Request timed out", ""), std::string("Request timed out"));
  }
};

// This main creates no application object, so nothing tested here may need one or its event loop.
QTEST_APPLESS_MAIN(RunStatisticsTest)
#include "run_statistics_test.moc"
