// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The alert states as a table of loop sequences: the state after each loop and the log lines
// the changes give, near the thresholds too, where hysteresis must keep a swing from flapping.
#include "alert_state.h"

#include <QtTest>

#include <time.h>

#include <chrono>

using kav::alerts::AlertMonitor;
using kav::alerts::AlertRules;
using kav::alerts::State;
using kav::stats::LoopResult;

namespace {

// "down=3 up=2 slow=100 loss=20 window=5": the rules that are on.
AlertRules rulesOf(const QString& text) {
  // Rules not named keep their defaults, so a row without "up=" relies on up=2, and an empty text
  // leaves down, slow and loss off.
  AlertRules rules;
  for (const QString& rule : text.split(' ', Qt::SkipEmptyParts)) {
    const QString name = rule.section('=', 0, 0);
    const double value = rule.section('=', 1).toDouble();
    if (name == "down") rules.downAfter = static_cast<int>(value);
    if (name == "up") rules.upAfter = static_cast<int>(value);
    if (name == "slow") rules.slowMs = value;
    if (name == "loss") rules.lossPercent = value;
    if (name == "window") rules.window = static_cast<int>(value);
  }
  return rules;
}

// A reply of so many ms ("150", "0.5"); "t" a time-out, "x" a router's error, "u" a name that
// did not resolve, "c" an outcome the alerts do not know (as a cancelled lookup).
LoopResult resultOf(const QString& token) {
  // A number sets only the round trip and leaves the outcome at its default, which the rows count
  // as a reply.
  LoopResult result;
  bool number = false;
  const double ms = token.toDouble(&number);
  if (number) {
    // From milliseconds to whole microseconds, cut off and not rounded: "0.5" gives 500 and "2.5"
    // gives 2500.
    result.roundTripUs = static_cast<std::uint32_t>(ms * 1000);
  } else if (token == "t") {
    result.outcome = LoopResult::Outcome::Failure;
    result.failure = "Request timed out";
  } else if (token == "x") {
    result.outcome = LoopResult::Outcome::Failure;
    result.failure = "TTL expired in transit from 198.18.1.1";
  } else if (token == "u") {
    result.outcome = LoopResult::Outcome::UnknownHost;
  } else {
    // Any token not matched above ends here, so a mistyped one counts as an unknown outcome and
    // does not stop the test by itself.
    result.outcome = static_cast<LoopResult::Outcome>(99);
  }
  return result;
}

// The first letter of the state's name in upper case. This works as long as no two states begin
// with the same letter: U, S, L and D.
QChar letter(State state) { return QChar(kav::alerts::stateName(state)[0]).toUpper(); }

// 14:05:00 UTC on the day; the test adds the loop's number in seconds, so loop 4 ends at 14:05:04.
const auto kStart = std::chrono::sys_days(std::chrono::year_month_day(
                        std::chrono::year(2024), std::chrono::month(3), std::chrono::day(9))) +
                    std::chrono::hours(14) + std::chrono::minutes(5);

}  // namespace

class AlertStateTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The log line's time of day is local time: UTC here.
    qputenv("TZ", "UTC");
    // Makes the C library take up the new TZ. It has to follow qputenv(), since not every local
    // time function reads the variable again by itself.
    tzset();
  }

  // Loops are separated by spaces, "|" starts a new run. states has a letter a loop: Up,
  // Slow, Lossy, Down. Loop n ends at 14:05:0n.
  void loopsGiveStatesAndLines_data() {
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("loops");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QStringList>("lines");

    // Only this part goes through arg(); the reasons are appended afterwards, so the percent signs
    // in them are never taken for places to fill.
    const QString host = "14:05:%1 Alert: peer.lab.test is ";
    QTest::newRow("all off: nothing changes") << ""
                                              << "t t t t t 900 900"
                                              << "UUUUUUU" << QStringList();
    // Failures 2, 3 and 4 make the row, so the change comes at loop 4, and loop 5 adds no second
    // line. The reply at loop 6 is one of two, so up waits for loop 7.
    QTest::newRow("down after 3 failures in a row, up after 2 replies")
        << "down=3"
        << "1 t t t t 1 1 1"
        << "UUUDDDUU"
        << QStringList{host.arg("04") + "down: 3 loops in a row failed (last: Request timed out)",
                       host.arg("07") + "up: 2 replies in a row (last 1.00 ms)"};
    // Six of nine loops fail, but each reply sets the row back to zero: down counts a row, not a
    // share.
    QTest::newRow("failures never 3 in a row: no change") << "down=3"
                                                          << "t t 1 t t 1 t t 1"
                                                          << "UUUUUUUUU" << QStringList();
    // The replies at loops 4 and 6 are each followed by a failure, which starts the count of
    // replies again. Loops 8 and 9 are the first two in a row.
    QTest::newRow("down: single replies between failures do not bring it up")
        << "down=3 up=2"
        << "t t t 1 t 1 t 1 1"
        << "UUDDDDDDU"
        << QStringList{host.arg("03") + "down: 3 loops in a row failed (last: Request timed out)",
                       host.arg("09") + "up: 2 replies in a row (last 1.00 ms)"};
    QTest::newRow("down after 1, up after 1: a router's error")
        << "down=1 up=1"
        << "x 2.5 2.5"
        << "DUU"
        << QStringList{host.arg("01") +
                           "down: 1 loop failed (last: TTL expired in transit from 198.18.1.1)",
                       host.arg("02") + "up: 1 reply (last 2.50 ms)"};
    // With a window of one, the lost loop 1 is also 100% loss, over the 50% alert. Down is the
    // worse state and gives the line.
    QTest::newRow("figures out of range are taken as the nearest: down after 0 is after 1")
        << "down=0 up=0 window=0 loss=50"
        << "t 1 t"
        << "DUD"
        << QStringList{host.arg("01") + "down: 1 loop failed (last: Request timed out)",
                       host.arg("02") + "up: 1 reply (last 1.00 ms)",
                       host.arg("03") + "down: 1 loop failed (last: Request timed out)"};
    QTest::newRow("a name that does not resolve counts as a failure")
        << "down=2"
        << "u u 1 1"
        << "UDDU"
        << QStringList{host.arg("02") + "down: 2 loops in a row failed (last: Unknown host)",
                       host.arg("04") + "up: 2 replies in a row (last 1.00 ms)"};
    // Loop 3 neither adds to the row of failures nor ends it: the count stays at 2 and loop 4
    // makes it 3.
    QTest::newRow("an unknown outcome breaks no row of failures")
        << "down=3"
        << "t t c t"
        << "UUUD"
        << QStringList{host.arg("04") + "down: 3 loops in a row failed (last: Request timed out)"};
    // The same for replies: loop 4 is passed over, so loops 3 and 5 count as two in a row.
    QTest::newRow("an unknown outcome is no reply")
        << "down=2 up=2"
        << "t t 1 c 1"
        << "UDDDU"
        << QStringList{host.arg("02") + "down: 2 loops in a row failed (last: Request timed out)",
                       host.arg("05") + "up: 2 replies in a row (last 1.00 ms)"};
    // Four failures with a new run between them. Were the row kept over the reset, the third would
    // bring the state down.
    QTest::newRow("a new run starts up and forgets the row") << "down=3"
                                                             << "t t | t t"
                                                             << "UUUU" << QStringList();
    // Loop 3 has 50, 150, 150 with median 150, so slow. At loop 6 the replies are 150, 50, 50 with
    // median 50, but a better state needs two loops in a row (up=2), so up comes at loop 7.
    QTest::newRow("slow: the median of a full window of replies over T")
        << "slow=100 window=3"
        << "50 150 150 150 50 50 50"
        << "UUSSSSU"
        << QStringList{
               host.arg("03") + "slow: median 150 ms of the last 3 replies (alert over 100 ms)",
               host.arg("07") + "up: median 50.0 ms of the last 3 replies (alert over 100 ms)"};
    QTest::newRow("slow: a median at T is not over it") << "slow=100 window=3"
                                                        << "100 100 100 100"
                                                        << "UUUU" << QStringList();
    // The medians from loop 3 on are 101, 101, 101, 99, 101, 99. Each 99 is a single better loop,
    // and the way up needs two in a row, so the state stays slow.
    QTest::newRow("slow: a median that swings about T changes once")
        << "slow=100 window=3"
        << "99 101 101 99 101 99 101 99"
        << "UUSSSSSS"
        << QStringList{host.arg("03") +
                       "slow: median 101 ms of the last 3 replies (alert over 100 ms)"};
    // The two time-outs are left out of this window, so loop 4 brings only the second reply and
    // fills it.
    QTest::newRow("slow: failures do not fill the window of replies")
        << "slow=10 window=2"
        << "20 t t 20"
        << "UUUS"
        << QStringList{host.arg("04") +
                       "slow: median 20.0 ms of the last 2 replies (alert over 10 ms)"};
    // Two of five is exactly 40%, which is enough here, while slow needs a median above its limit.
    // Loss falls to 20% at loop 7, and loop 8 is the second better loop.
    QTest::newRow("lossy: at least P % of a full window of loops")
        << "loss=40 window=5"
        << "1 t 1 t 1 1 1 1 1"
        << "UUUULLLUU"
        << QStringList{host.arg("05") + "lossy: 2 of the last 5 loops lost (40.0%; alert at 40%)",
                       host.arg("08") + "up: 1 of the last 5 loops lost (20.0%; alert at 40%)"};
    // Each full window in this row holds exactly two lost loops, so 40.0% stays under 40.1%.
    QTest::newRow("lossy: just under P % never") << "loss=40.1 window=5"
                                                 << "1 t 1 t 1 1 t 1 t"
                                                 << "UUUUUUUUU" << QStringList();
    QTest::newRow("lossy: a loss that swings about P changes once")
        << "loss=50 window=2"
        << "1 t 1 t 1 t 1 1 1"
        << "ULLLLLLLU"
        << QStringList{host.arg("02") + "lossy: 1 of the last 2 loops lost (50.0%; alert at 50%)",
                       host.arg("09") + "up: 0 of the last 2 loops lost (0.0%; alert at 50%)"};
    QTest::newRow("a window of one loop is told as that loop")
        << "slow=10 loss=100 window=1 up=1"
        << "20 t 1"
        << "SLU"
        << QStringList{host.arg("01") + "slow: the last reply took 20.0 ms (alert over 10 ms)",
                       host.arg("02") + "lossy: the last loop was lost (alert at 100%)",
                       host.arg("03") + "up: the last loop was not lost (alert at 100%)"};
    // Loop 3 turns lossy at once. Loss is gone from loop 5, but slow must wait for three better
    // loops, until loop 7, where replies of 20 and 1 have median 10.5, still over 10. Loops 8 to
    // 10 then bring it up.
    QTest::newRow("a better state waits M loops, a worse one none")
        << "slow=10 loss=50 window=2 up=3"
        << "20 20 t 20 20 20 1 1 1 1"
        << "USLLLLSSSU"
        << QStringList{
               host.arg("02") + "slow: median 20.0 ms of the last 2 replies (alert over 10 ms)",
               host.arg("03") + "lossy: 1 of the last 2 loops lost (50.0%; alert at 50%)",
               host.arg("07") + "slow: median 10.5 ms of the last 2 replies (alert over 10 ms)",
               host.arg("10") + "up: median 1.00 ms of the last 2 replies (alert over 10 ms)"};
    // At loop 9 two replies end down, but the window still has two lost of four, so lossy follows.
    // At loop 11 the replies 200, 200, 1, 1 have median 100.5, over 100 and written as 101, so
    // slow comes before up.
    QTest::newRow("down over lossy over slow, and back through them")
        << "down=3 up=2 loss=50 slow=100 window=4"
        << "200 200 200 200 t t t 200 200 1 1 1 1"
        << "UUUSSLDDLLSSU"
        << QStringList{
               host.arg("04") + "slow: median 200 ms of the last 4 replies (alert over 100 ms)",
               host.arg("06") + "lossy: 2 of the last 4 loops lost (50.0%; alert at 50%)",
               host.arg("07") + "down: 3 loops in a row failed (last: Request timed out)",
               host.arg("09") +
                   "lossy: 2 replies in a row (last 200 ms); 2 of the last 4 loops lost (50.0%; "
                   "alert at 50%)",
               host.arg("11") + "slow: median 101 ms of the last 4 replies (alert over 100 ms)",
               host.arg("13") + "up: median 1.00 ms of the last 4 replies (alert over 100 ms)"};
  }

  void loopsGiveStatesAndLines() {
    QFETCH(QString, rules);
    QFETCH(QString, loops);
    QFETCH(QString, states);
    QFETCH(QStringList, lines);

    AlertMonitor monitor(rulesOf(rules));
    QString seenStates;
    QStringList seenLines;
    // Counts over the whole row and gives the time, while inRun starts again at each "|" and is
    // the number handed to the monitor.
    int loop = 0;
    int inRun = 0;
    for (const QString& token : loops.split(' ')) {
      if (token == "|") {
        monitor.reset();
        inRun = 0;
        continue;
      }
      ++loop;
      // Read before add(), which may change the state; the event's from is compared with it.
      const State before = monitor.state();
      kav::alerts::LoopInfo info{++inRun, kStart + std::chrono::seconds(loop), "peer.lab.test",
                                 "198.18.1.2"};
      const auto event = monitor.add(resultOf(token), info);
      seenStates += letter(monitor.state());
      // No event must mean no change, so a state that moves without telling fails here, at the
      // loop where it happens.
      if (!event) {
        QCOMPARE(monitor.state(), before);
        continue;
      }
      QCOMPARE(event->from, before);
      QCOMPARE(event->to, monitor.state());
      QCOMPARE(event->loop.loop, inRun);
      // The log line ends with the text and the text with the reason, so comparing the log lines
      // below checks all three.
      QVERIFY(event->logLine.ends_with(event->text));
      QVERIFY(event->text.ends_with(": " + event->reason));
      seenLines << QString::fromStdString(event->logLine);
    }
    // Compared after the last loop, so that a failure shows the whole sequence side by side.
    QCOMPARE(seenStates, states);
    QCOMPARE(seenLines, lines);
  }

  // The figures an event carries are those after its loop.
  void eventCarriesItsFigures() {
    AlertMonitor monitor(rulesOf("down=2 loss=50 slow=5 window=4"));
    const QStringList loops{"4", "8", "t", "t"};
    std::optional<kav::alerts::AlertEvent> event;
    // Each pass replaces the event, so only what the fourth loop returned is left. Had that loop
    // changed nothing, the optional would be empty and the check below would stop the test.
    for (const QString& token : loops) event = monitor.add(resultOf(token), {});
    QVERIFY(event);
    QCOMPARE(event->to, State::Down);
    const kav::alerts::Figures& figures = event->figures;
    // Both limits are met at this loop, two failures in a row and 2 of 4 lost; down is worse than
    // lossy.
    QCOMPARE(figures.failedInRow, 2);
    QCOMPARE(figures.repliesInRow, 0);
    QCOMPARE(figures.windowLoops, 4);
    QCOMPARE(figures.windowLost, 2);
    QCOMPARE(figures.lossPercent, 50.0);
    QVERIFY(!figures.medianMs);  // two replies of a window of four
    // The time of the last reply is kept through the failures after it: 8 ms from loop 2, not
    // cleared by loops 3 and 4.
    QCOMPARE(figures.lastRoundTripMs.value_or(0), 8.0);
    QCOMPARE(figures.lastFailure, "Request timed out");
  }
};

QTEST_APPLESS_MAIN(AlertStateTest)
#include "alert_state_test.moc"
