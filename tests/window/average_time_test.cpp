// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The run's average round-trip time, on its own: no window is opened.
#include <QtTest>

#include <cstdint>

#include "PingP.h"

// Checks averageTime by value alone: a total and a count go in, and the mean comes back as a whole
// number, with ties going to the even neighbour.
class AverageTimeTest : public QObject {
  Q_OBJECT

 private slots:
  void roundsToTheNearestHalvesToEven_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("average");
    QTest::newRow("exact") << 12 << 4 << 3;
    QTest::newRow("all zero") << 0 << 3 << 0;
    QTest::newRow("one value") << 17 << 1 << 17;
    QTest::newRow("below a half") << 4 << 3 << 1;
    QTest::newRow("above a half") << 5 << 3 << 2;
    QTest::newRow("half, down to even 0") << 1 << 2 << 0;
    QTest::newRow("half, up to even 2") << 3 << 2 << 2;
    QTest::newRow("half, down to even 2") << 5 << 2 << 2;
    QTest::newRow("half, up to even 4") << 7 << 2 << 4;
    QTest::newRow("largest total") << INT32_MAX << 1 << INT32_MAX;
    // 2147483647 / 2 is 1073741823.5, and the even neighbour is the upper one. Adding half the
    // count to the total first would overflow 32 bits here.
    QTest::newRow("largest total, half up to even") << INT32_MAX << 2 << 1073741824;
    // Ties below zero go to the even side too: -1.5 and -2.5 both give -2.
    QTest::newRow("negative, half to even -2") << -3 << 2 << -2;
    QTest::newRow("negative, half to even -2 again") << -5 << 2 << -2;
    QTest::newRow("negative, below a half") << -4 << 3 << -1;
  }
  void roundsToTheNearestHalvesToEven() {
    QFETCH(int, total);
    QFETCH(int, count);
    QFETCH(int, average);
    QCOMPARE(averageTime(total, count), average);
  }

  // Weeks of continuous pinging sum to more than 32 bits hold.
  void averageOfATotalPast32Bits() {
    QCOMPARE(averageTime(std::int64_t{3'000'000'001}, 1'000'000), 3000);
    // Widening comes before the multiplication, so the product is formed in 64 bits and cannot
    // overflow int.
    QCOMPARE(averageTime(std::int64_t{INT32_MAX} * 3, 3), INT32_MAX);
  }
};

QTEST_APPLESS_MAIN(AverageTimeTest)
#include "average_time_test.moc"
