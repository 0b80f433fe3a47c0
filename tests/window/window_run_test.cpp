// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Runs of the main window against this machine, with the real component and engine: loops and
// their log lines, the statistics and charts, the timer, Cancel and host edits, the question at
// the end of a run, lookups that fail or cannot start, and the bar chart's sliding window.
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>

#include "round_trip_bar_chart.h"
#include "round_trip_summary_chart.h"
#include "run_panel.h"
#include "system_calls.h"
#include "typist.h"
#include "window_driver.h"

using namespace window_test;

namespace {

// The log of one loop that got a reply from the loopback address.
QStringList replyLoop(int loop, const QString& host, int roundTrip) {
  return {QString("Loop: %1").arg(loop), QString("Resolving host '%1'").arg(host),
          QString("Host '%1' is 127.0.0.1").arg(host), "Sending 32 bytes to 127.0.0.1 (127.0.0.1)",
          QString("Received 32 bytes from 127.0.0.1 in %1 msecs").arg(roundTrip)};
}

QStringList chartLabels(const TRoundTripBarChart& chart) {
  QStringList labels;
  for (int i = 0; i < chart.Count(); ++i) labels.append(chart.Label(i));
  return labels;
}

QStringList pointLabels(const TRoundTripSummaryChart& chart) {
  QStringList labels;
  for (int i = 0; i < chart.Count(); ++i) labels.append(chart.Label(i));
  return labels;
}

QList<int> pointValues(const TRoundTripSummaryChart& chart) {
  QList<int> values;
  for (int i = 0; i < chart.Count(); ++i) values.append(int(chart.Value(i)));
  return values;
}

QList<int> barValues(const TRoundTripBarChart& chart) {
  QList<int> values;
  for (int i = 0; i < chart.Count(); ++i) values.append(int(chart.Value(i)));
  return values;
}

// Sends that take their time: each send waits the next of sendDelays (milliseconds) before it
// goes out, which the round trip then includes (the engine starts its clocks before the send;
// a wait after it would not count, since the kernel stamps the reply when it arrives).
std::atomic<int> sendsMade{0};
QList<int> sendDelays;

ssize_t delayedSendto(int fd, const void* data, size_t length, int flags, const sockaddr* to,
                      socklen_t toLength) {
  const int send = sendsMade++;
  if (!sendDelays.isEmpty())
    std::this_thread::sleep_for(std::chrono::milliseconds(sendDelays.at(send % sendDelays.size())));
  return kav::sys::systemCalls().sendto(fd, data, length, flags, to, toLength);
}

// Echoes that never arrive: send n is dropped where bit n of droppedSends is set (from 0).
std::atomic<std::uint64_t> droppedSends{0};

ssize_t droppingSendto(int fd, const void* data, size_t length, int flags, const sockaddr* to,
                       socklen_t toLength) {
  const int send = sendsMade++;
  if (send < 64 && ((droppedSends.load() >> send) & 1u) != 0) return ssize_t(length);
  return kav::sys::systemCalls().sendto(fd, data, length, flags, to, toLength);
}

QStringList markTexts(const TRoundTripSummaryChart& chart) {
  QStringList texts;
  for (int i = 0; i < chart.Count(); ++i) texts.append(chart.MarkText(i));
  return texts;
}

bool isLoopback(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

// Echoes to anywhere but the loopback range go nowhere: they are lost on the way. The window
// takes a dotted address as it is, with no lookup to stop it.
ssize_t loopbackOnlySendto(int fd, const void* data, size_t length, int flags, const sockaddr* to,
                           socklen_t toLength) {
  if (to == nullptr || to->sa_family != AF_INET ||
      !isLoopback(reinterpret_cast<const sockaddr_in*>(to)->sin_addr))
    return ssize_t(length);
  return kav::sys::systemCalls().sendto(fd, data, length, flags, to, toLength);
}

int noThreads(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

}  // namespace

class WindowRunTest : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(openForm()); }

  void cleanup() { closeForm(); }

  void runToTheQuestion_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("loops");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("newRun");
    QTest::newRow("127.0.0.1, Ja") << "127.0.0.1" << 1 << "&Ja" << false;
    QTest::newRow("localhost, Ja") << "localhost" << 1 << "&Ja" << false;
    QTest::newRow("Enter answers Ja") << "127.0.0.1" << 1 << "Enter" << false;
    QTest::newRow("127.0.0.1, Nein") << "127.0.0.1" << 1 << "&Nein" << true;
    QTest::newRow("localhost, Nein") << "localhost" << 1 << "&Nein" << true;
    QTest::newRow("Escape answers Nein") << "127.0.0.1" << 1 << "Escape" << true;
    QTest::newRow("closing the box answers Nein") << "127.0.0.1" << 1 << "close" << true;
    QTest::newRow("Loops 3 runs four loops") << "127.0.0.1" << 3 << "&Ja" << false;
  }

  void runToTheQuestion() {
    QFETCH(QString, host);
    QFETCH(int, loops);
    QFETCH(QString, answer);
    QFETCH(bool, newRun);
    setLoops(loops);
    QCOMPARE(PingRunState::LoopLimit(), loops);
    form_->Timer1->setInterval(20);
    form_->HostEdit->setEditText(host);
    // A new run after the answer ends at its own question, answered "&Ja"; after "&Ja", a
    // further press asks again at once.
    BoxAnswerer answerer({answer, "&Ja"});
    form_->PingButton->click();
    QVERIFY(waitFor([&] {
      return !answerer.seen().isEmpty() && QApplication::activeModalWidget() == nullptr;
    }));
    if (!newRun) {
      QCOMPARE(PingRunState::RepeatCount(), loops + 1);
      form_->PingButton->click();
    }
    QVERIFY(waitFor([&] { return answerer.done(); }));
    QCOMPARE(answerer.seen().size(), 2);

    const BoxSeen& box = answerer.seen().first();
    QCOMPARE(box.title, QString("Bestätigung"));
    QCOMPARE(box.text, QString("That`s it!  Programm beenden??"));
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.buttons, QStringList({"&Ja", "&Nein"}));
    QCOMPARE(box.defaultButton, QString("&Ja"));
    QCOMPARE(box.escapeButton, QString("&Nein"));
    // Screen readers speak the run's figures with the question.
    const QRegularExpression figures(
        QString(R"(^%1/%1 received · 0\.0% loss · avg [\d.]+ ms · mdev [\d.]+ ms$)")
            .arg(loops + 1));
    QVERIFY2(figures.match(box.description).hasMatch(), qPrintable(box.description));
    QVERIFY((box.geometry.center() - form_->frameGeometry().center()).manhattanLength() <= 2);

    // loops + 1 loops, each logged, charted and summed up; the log of a new run starts afresh.
    const int run = loops + 1;
    QCOMPARE(form_->Chart1->Count(), run);
    const QList<int> values = barValues(*form_->Chart1);
    QStringList expected;
    for (int loop = 1; loop <= run; ++loop) expected += replyLoop(loop, host, values.at(loop - 1));
    QCOMPARE(logLines(*form_), expected);
    QStringList labels;
    for (int loop = 1; loop <= run; ++loop) labels.append(QString::number(loop));
    QCOMPARE(chartLabels(*form_->Chart1), labels);
    QCOMPARE(form_->Chart1->Title(), host);
    QCOMPARE(form_->Chart2->Title(), host);
    const int total = std::accumulate(values.begin(), values.end(), 0);
    const int max = *std::max_element(values.begin(), values.end());
    const int min = *std::min_element(values.begin(), values.end());
    QCOMPARE(pointLabels(*form_->Chart2), QStringList({"Max", "Min", "Average", "Current"}));
    QCOMPARE(pointValues(*form_->Chart2),
             QList<int>({max, min, averageTime(total, run), values.last()}));
    QCOMPARE(PingRunState::PingCount(), run);
    QCOMPARE(PingRunState::TotalTime(), total);
    QCOMPARE(form_->Label3->text(), QString("127.0.0.1"));
    QCOMPARE(form_->Label7->text().toStdString(), LocalAddress(1));
    QCOMPARE(form_->Label8->text(), QString("127.0.0.1"));
    // "&Ja" leaves everything as it was: no timer, Cancel still enabled.
    QVERIFY(!form_->Timer1->isActive());
    QVERIFY(form_->PingButton->isEnabled());
    QVERIFY(form_->CancelButton->isEnabled());
  }

  // With two windows open, each one's question box stands over that window, not in the middle
  // of the screen, so that it can be told whose it is.
  void questionOverItsOwnWindow() {
    auto other = std::make_unique<TPingForm>();
    other->show();
    QVERIFY(QTest::qWaitForWindowExposed(other.get()));
    const QRect screen = form_->screen()->availableGeometry();
    form_->move(screen.topLeft() + QPoint(10, 10));
    other->move(screen.topLeft() + QPoint(screen.width() / 2, screen.height() / 3));
    for (TPingForm* window : {form_.get(), other.get()}) {
      window->Timer1->setInterval(20);
      window->HostEdit->setEditText("127.0.0.1");
      BoxAnswerer answerer({"&Ja"});
      window->PingButton->click();
      QVERIFY(waitFor([&] { return answerer.done(); }));
      const QPoint offCentre =
          answerer.seen().first().geometry.center() - window->frameGeometry().center();
      QVERIFY2(offCentre.manhattanLength() <= 2,
               qPrintable(QString("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    }
    QVERIFY(form_->frameGeometry().center() != other->frameGeometry().center());
    other->close();
  }

  // A press while waiting runs the next loop at once; the armed timer keeps its first schedule.
  void pressWhileWaiting() {
    setLoops(5);
    form_->Timer1->setInterval(60000);
    form_->HostEdit->setEditText("127.0.0.1");
    QVERIFY(pressPing());
    QCOMPARE(runState(*form_), kWaiting);
    const int left = form_->Timer1->remainingTime();
    QTest::qWait(50);
    QVERIFY(pressPing());
    QCOMPARE(PingRunState::PingCount(), 2);
    QCOMPARE(PingRunState::RepeatCount(), 1);
    QVERIFY(form_->Timer1->remainingTime() < left);
  }

  void cancelWhileWaiting_data() {
    QTest::addColumn<int>("loops");
    QTest::addColumn<int>("loopsBefore");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Loops 3: the next press starts anew") << 3 << 1 << false << false;
    QTest::newRow("Loops 1 after two loops: the next press asks first") << 1 << 2 << true << false;
    QTest::newRow("Escape cancels, Enter presses Ping") << 3 << 2 << false << true;
  }

  void cancelWhileWaiting() {
    QFETCH(int, loops);
    QFETCH(int, loopsBefore);
    QFETCH(bool, asks);
    QFETCH(bool, byKey);
    setLoops(loops);
    form_->Timer1->setInterval(60000);
    form_->HostEdit->setEditText("127.0.0.1");
    for (int loop = 1; loop <= loopsBefore; ++loop) QVERIFY(pressPing());
    QCOMPARE(runState(*form_), kWaiting);
    const QStringList before = logLines(*form_);
    if (byKey)
      QTest::keyClick(form_->HostEdit, Qt::Key_Escape);
    else
      form_->CancelButton->click();
    QCOMPARE(runState(*form_), kIdle);
    QCOMPARE(PingRunState::PingCount(), 0);
    QCOMPARE(logLines(*form_), before);

    BoxAnswerer answerer({"&Nein"});
    if (byKey)
      QTest::keyClick(form_->HostEdit, Qt::Key_Return);
    else
      form_->PingButton->click();
    QVERIFY(waitFor([&] { return form_->PingButton->isEnabled(); }));
    QCOMPARE(answerer.seen().size(), asks ? 1 : 0);
    QCOMPARE(PingRunState::PingCount(), 1);
    QCOMPARE(PingRunState::RepeatCount(), 0);
    QCOMPARE(logLines(*form_).first(), QString("Loop: 1"));
    QCOMPARE(logLines(*form_).size(), 5);
    QCOMPARE(form_->Chart1->Count(), 1);
  }

  void hostEditWhileWaiting_data() {
    QTest::addColumn<QString>("edit");
    QTest::newRow("typing") << "typing";
    QTest::newRow("arrow key picks another preset") << "arrow";
    QTest::newRow("opening the list") << "list";
  }

  void hostEditWhileWaiting() {
    QFETCH(QString, edit);
    form_->HostEdit->setCurrentIndex(1);  // 127.0.0.1, a dotted preset
    form_->Timer1->setInterval(60000);
    QVERIFY(pressPing());
    QCOMPARE(runState(*form_), kWaiting);
    const QStringList before = logLines(*form_);
    if (edit == "typing") QTest::keyClicks(form_->HostEdit, "x");
    if (edit == "arrow") QTest::keyClick(form_->HostEdit, Qt::Key_Down);
    if (edit == "list") {
      form_->HostEdit->showPopup();
      form_->HostEdit->hidePopup();
    }
    QCOMPARE(runState(*form_), kIdle);
    QCOMPARE(PingRunState::PingCount(), 0);
    QCOMPARE(logLines(*form_), before);
  }

  // Typing over the host as a person types: the box holds what was typed, and the run resolves
  // it, also where the text begins like a preset that the box offers to complete.
  void typedHostIsThePingedHost_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("outcome");  // the loop's third line
    for (const char* host : {"localhostx.invalid", "wwwx.invalid", "nonexistent.invalid"})
      QTest::newRow(host) << QString(host) << QString("Unknown Host '%1'").arg(host);
    for (const char* host : {"198.18.0.2", "127.0.0.2"})
      QTest::newRow(host) << QString(host) << QString("Host '%1' is %1").arg(host);
  }

  void typedHostIsThePingedHost() {
    QFETCH(QString, typed);
    QFETCH(QString, outcome);
    kav::sys::ScopedCall<decltype(kav::sys::Calls::sendto)> sendLoopbackOnly(
        &kav::sys::Calls::sendto, &loopbackOnlySendto);
    form_->Ping1->SetTimeout(100);
    form_->Timer1->setInterval(60000);
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->HostEdit->setFocus();
    form_->HostEdit->lineEdit()->selectAll();
    QVERIFY(typeLikeAPerson(form_->windowHandle(), typed));
    QCOMPARE(form_->HostEdit->currentText(), typed);
    QVERIFY(pressPing());
    QCOMPARE(logLines(*form_).mid(0, 3),
             QStringList({"Loop: 1", QString("Resolving host '%1'").arg(typed), outcome}));
  }

  // White space around a pasted host is no part of it: the run logs, resolves and titles the
  // charts with the name alone.
  void hostTextIsTrimmed_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("replies");
    QTest::newRow("leading space") << " localhost"
                                   << "localhost" << true;
    QTest::newRow("trailing space") << "localhost "
                                    << "localhost" << true;
    QTest::newRow("address between spaces") << " 127.0.0.1  "
                                            << "127.0.0.1" << true;
    QTest::newRow("tab") << "\tlocalhost"
                         << "localhost" << true;
    QTest::newRow("no-break spaces") << "\u00a0localhost\u00a0"
                                     << "localhost" << true;
    QTest::newRow("unknown name") << "  nonexistent.invalid "
                                  << "nonexistent.invalid" << false;
    QTest::newRow("nothing but spaces") << "   "
                                        << "" << false;
  }

  void hostTextIsTrimmed() {
    QFETCH(QString, pasted);
    QFETCH(QString, host);
    QFETCH(bool, replies);
    form_->Timer1->setInterval(60000);
    form_->HostEdit->setEditText(pasted);
    QCOMPARE(form_->HostEdit->currentText(), pasted);
    QVERIFY(pressPing());
    if (replies) {
      QCOMPARE(form_->Chart1->Count(), 1);
      QCOMPARE(logLines(*form_), replyLoop(1, host, int(form_->Chart1->Value(0))));
    } else {
      QCOMPARE(logLines(*form_), QStringList({"Loop: 1", QString("Resolving host '%1'").arg(host),
                                              QString("Unknown Host '%1'").arg(host)}));
    }
    QCOMPARE(form_->Chart1->Title(), host);
    QCOMPARE(form_->Chart2->Title(), host);
  }

  // Undo in the log takes back what the user typed there, never one of the program's lines.
  void undoInTheLog_data() {
    QTest::addColumn<QString>("typed");  // at the end of the log, after the run
    QTest::addColumn<int>("undos");
    QTest::newRow("one undo after a run") << "" << 1;
    QTest::newRow("five undos after a run") << "" << 5;
    QTest::newRow("one undo after typing") << " checked" << 1;
    QTest::newRow("five undos after typing") << "\nchecked the cable" << 5;
  }

  void undoInTheLog() {
    QFETCH(QString, typed);
    QFETCH(int, undos);
    setLoops(2);
    form_->Timer1->setInterval(20);
    form_->HostEdit->setEditText("127.0.0.1");
    BoxAnswerer answerer({"&Ja"});
    form_->PingButton->click();
    QVERIFY(
        waitFor([&] { return answerer.done() && QApplication::activeModalWidget() == nullptr; }));
    const QString logged = form_->DisplayMemo->toPlainText();
    QCOMPARE(logLines(*form_).size(), 15);
    form_->DisplayMemo->setFocus();
    form_->DisplayMemo->moveCursor(QTextCursor::End);
    for (const QString& line : typed.split('\n')) {
      if (line != typed.split('\n').first()) QTest::keyClick(form_->DisplayMemo, Qt::Key_Return);
      QTest::keyClicks(form_->DisplayMemo, line);
    }
    QCOMPARE(form_->DisplayMemo->toPlainText(), logged + typed);
    for (int press = 0; press < undos; ++press)
      QTest::keySequence(form_->DisplayMemo, QKeySequence::Undo);
    QCOMPARE(form_->DisplayMemo->toPlainText(), logged);
    // Redo brings back what the user took back, and only that.
    QTest::keySequence(form_->DisplayMemo, QKeySequence::Redo);
    const QString redone = form_->DisplayMemo->toPlainText();
    QVERIFY2(typed.isEmpty() ? redone == logged : redone.startsWith(logged) && redone != logged,
             qPrintable(redone));
  }

  // The user's note in the middle of the log, written while the run goes on, can be taken back
  // after more lines have come; the menu's Undo does the same as the key.
  void undoTypingDuringARun() {
    setLoops(5);
    form_->Timer1->setInterval(60000);
    form_->HostEdit->setEditText("127.0.0.1");
    QVERIFY(pressPing());
    form_->DisplayMemo->setFocus();
    form_->DisplayMemo->moveCursor(QTextCursor::Start);
    form_->DisplayMemo->moveCursor(QTextCursor::Down);
    QTest::keyClicks(form_->DisplayMemo, "first try ");
    QVERIFY(pressPing());
    QVERIFY(pressPing());
    const QStringList lines = logLines(*form_);
    QCOMPARE(lines.size(), 15);
    QCOMPARE(lines.at(1), QString("first try Resolving host '127.0.0.1'"));
    std::unique_ptr<QMenu> menu(form_->DisplayMemo->CreateContextMenu({0, 0}));
    // The menu the pane shows: its own entries, then the window's.
    QList<QAction*> windows = menu->actions().mid(menu->actions().indexOf(form_->SaveLog1));
    windows.removeIf([](const QAction* action) { return action->isSeparator(); });
    QCOMPARE(windows, (QList<QAction*>{form_->SaveLog1, form_->ExportRun1, form_->PingContinuously1,
                                       form_->KeepHistory1, form_->History1, form_->Alerts1}));
    auto* undo = menu->findChild<QAction*>("edit-undo");
    QVERIFY(undo != nullptr && undo->isEnabled());
    undo->trigger();
    QStringList expected = lines;
    expected[1] = "Resolving host '127.0.0.1'";
    QCOMPARE(logLines(*form_), expected);
    menu.reset(form_->DisplayMemo->CreateContextMenu({0, 0}));
    QVERIFY(!menu->findChild<QAction*>("edit-undo")->isEnabled());
    menu->findChild<QAction*>("edit-redo")->trigger();
    QCOMPARE(logLines(*form_), lines);
  }

  // Leaving the host list, or pressing Enter in it, with a preset's text typed in is no change.
  void hostListCompletionIsNoChange() {
    form_->HostEdit->setEditText("127.0.0.1");
    form_->Timer1->setInterval(60000);
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->HostEdit->setFocus();
    QTest::keyClick(form_->HostEdit, Qt::Key_Return);
    QVERIFY(waitFor([&] { return form_->PingButton->isEnabled(); }));
    QCOMPARE(runState(*form_), kWaiting);
    form_->DisplayMemo->setFocus();
    QVERIFY(waitFor([&] { return form_->DisplayMemo->hasFocus(); }));
    QCOMPARE(runState(*form_), kWaiting);
    QCOMPARE(PingRunState::PingCount(), 1);
  }

  // Stopped while resolving: logged as the unknown host the written window says, but counted
  // as cancelled, neither sent nor lost, even where the name resolves.
  void stopWhileResolving_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("loggedHost");
    QTest::newRow("Cancel") << kSlowHost << "Cancel" << kSlowHost;
    QTest::newRow("Escape") << kSlowHost << "Escape" << kSlowHost;
    QTest::newRow("editing the host") << kSlowHost << "edit" << QString(kSlowHost) + "x";
    QTest::newRow("Cancel, a name that resolves") << kLateHost << "Cancel" << kLateHost;
  }

  void stopWhileResolving() {
    QFETCH(QString, host);
    QFETCH(QString, how);
    QFETCH(QString, loggedHost);
    form_->HostEdit->setEditText(host);
    form_->PingButton->click();
    QVERIFY(!form_->PingButton->isEnabled());
    QVERIFY(form_->CancelButton->isEnabled());
    if (how == "Cancel") form_->CancelButton->click();
    if (how == "Escape") QTest::keyClick(form_->HostEdit, Qt::Key_Escape);
    if (how == "edit") QTest::keyClicks(form_->HostEdit, "x");
    QCOMPARE(logLines(*form_), QStringList({"Loop: 1", QString("Resolving host '%1'").arg(host),
                                            QString("Unknown Host '%1'").arg(loggedHost)}));
    QCOMPARE(runState(*form_), kIdle);
    QCOMPARE(PingRunState::PingCount(), 0);
    QCOMPARE(form_->StatisticsPanel->text(), QString("0/0 received · 1 cancelled"));
    const auto& records = form_->StatisticsPanel->records();
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].loop, 1);
    QCOMPARE(kav::outcomeText(records[0].result), QString("cancelled"));
    // The lookup's own late answer changes nothing.
    QTest::qWait(2500);
    QCOMPARE(logLines(*form_).size(), 3);
    QCOMPARE(form_->Chart1->Count(), 0);
    QCOMPARE(records.size(), std::size_t(1));
  }

  // A failed lookup stops the loop but keeps the run: the next press goes on with it.
  void failedLookupKeepsTheRun() {
    resolver_.add(kFlakyHost, flakyHost(1u << 1));
    form_->Timer1->setInterval(60000);
    setLoops(5);
    form_->HostEdit->setEditText(kFlakyHost);
    QVERIFY(pressPing());
    QCOMPARE(runState(*form_), kIdle);
    const QStringList failed = {"Loop: 1", QString("Resolving host '%1'").arg(kFlakyHost),
                                QString("Unknown Host '%1'").arg(kFlakyHost)};
    QCOMPARE(logLines(*form_), failed);
    QCOMPARE(PingRunState::PingCount(), 1);
    QCOMPARE(form_->Chart1->Count(), 0);
    QVERIFY(pressPing());
    QCOMPARE(runState(*form_), kWaiting);
    QCOMPARE(logLines(*form_), failed + replyLoop(2, kFlakyHost, int(form_->Chart1->Value(0))));
    QCOMPARE(chartLabels(*form_->Chart1), QStringList({"2"}));
  }

  // Values from the network or the system (the resolved name, the addresses) are never read as
  // rich text; the charts' titles, the host text, are checked in tests/charts.
  void valuesArePlainText() {
    form_->Timer1->setInterval(60000);
    form_->HostEdit->setEditText(kLocalHost);
    QVERIFY(pressPing());
    QCOMPARE(form_->Label8->text(), QString("127.0.0.1"));
    for (QLabel* value : {form_->Label3, form_->Label5, form_->Label7, form_->Label8})
      QCOMPARE(value->textFormat(), Qt::PlainText);
  }

  // A lookup that cannot start is shown as an error, and Ping can be pressed again.
  void lookupThatCannotStart() {
    form_->Timer1->setInterval(60000);
    form_->HostEdit->setEditText("localhost");
    BoxAnswerer answerer({"Enter"});
    {
      kav::sys::ScopedCall<decltype(kav::sys::Calls::pthread_create)> refuse(
          &kav::sys::Calls::pthread_create, &noThreads);
      form_->PingButton->click();
    }
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().text,
             QString("localhost: can't start DNS lookup, error #%1").arg(EAGAIN));
    QCOMPARE(answerer.seen().first().icon, QMessageBox::Critical);
    QCOMPARE(runState(*form_), kIdle);
    QCOMPARE(logLines(*form_), QStringList({"Loop: 1", "Resolving host 'localhost'"}));
    QVERIFY(pressPing());
    QCOMPARE(runState(*form_), kWaiting);
    QCOMPARE(chartLabels(*form_->Chart1), QStringList({"2"}));
  }

  // The average is the mean of the values charted in the run, not of its loops.
  void averageOverChartedValues() {
    resolver_.add(kFlakyHost, flakyHost(1u << 1));
    sendsMade = 0;
    sendDelays = {20, 60};
    kav::sys::ScopedCall<decltype(kav::sys::Calls::sendto)> slow(&kav::sys::Calls::sendto,
                                                                 &delayedSendto);
    form_->Timer1->setInterval(60000);
    setLoops(5);
    form_->HostEdit->setEditText(kFlakyHost);
    for (int loop = 1; loop <= 3; ++loop) QVERIFY(pressPing());
    QCOMPARE(PingRunState::PingCount(), 3);
    const QList<int> values = barValues(*form_->Chart1);
    QCOMPARE(values.size(), 2);
    QVERIFY(values.at(0) >= 20 && values.at(1) >= 60);
    const int total = values.at(0) + values.at(1);
    QCOMPARE(pointLabels(*form_->Chart2), QStringList({"Max", "Min", "Average", "Current"}));
    QCOMPARE(pointValues(*form_->Chart2),
             QList<int>({values.at(1), values.at(0), averageTime(total, 2), values.at(1)}));
    QVERIFY(averageTime(total, 2) != averageTime(total, 3));
  }

  // A loop without a reply keeps its slot with a "lost" mark that stands out, and stays out of
  // the statistics: Max, Min and Average are of the replies, Current is the last loop as it was.
  // A screen reader hears it as lost, never as a reply of 0 ms.
  void lostEchoes_data() {
    QTest::addColumn<QString>("loops");  // r: a reply, l: lost
    QTest::newRow("one lost") << "l";
    QTest::newRow("all lost") << "lll";
    QTest::newRow("lost, then a reply") << "lr";
    QTest::newRow("a reply, then lost") << "rrl";
    QTest::newRow("mixed") << "rlrlr";
  }

  void lostEchoes() {
    QFETCH(QString, loops);
    std::uint64_t dropped = 0;
    for (int loop = 0; loop < loops.size(); ++loop)
      if (loops[loop] == 'l') dropped |= std::uint64_t(1) << loop;
    sendsMade = 0;
    droppedSends = dropped;
    kav::sys::ScopedCall<decltype(kav::sys::Calls::sendto)> drop(&kav::sys::Calls::sendto,
                                                                 &droppingSendto);
    form_->Ping1->SetTimeout(100);
    form_->Timer1->setInterval(60000);
    setLoops(10);
    form_->HostEdit->setEditText("127.0.0.1");
    QList<int> replies;
    QStringList heard;
    for (int loop = 1; loop <= loops.size(); ++loop) {
      QVERIFY(pressPing());
      const bool lost = loops[loop - 1] == 'l';
      const int bar = loop - 1;
      QCOMPARE(form_->Chart1->Count(), loop);
      QCOMPARE(form_->Chart1->Label(bar), QString::number(loop));
      QCOMPARE(form_->Chart1->HasValue(bar), !lost);
      if (lost) {
        QCOMPARE(form_->Chart1->Value(bar), 0.0);
        QCOMPARE(form_->Chart1->MarkText(bar), QString("lost"));
        QCOMPARE(logLines(*form_).last(),
                 QString("Cannot ping host (127.0.0.1) : Request timed out"));
      } else {
        replies.append(int(form_->Chart1->Value(bar)));
        QCOMPARE(form_->Chart1->MarkText(bar), QString::number(replies.last()));
        QCOMPARE(logLines(*form_).last(),
                 QString("Received 32 bytes from 127.0.0.1 in %1 msecs").arg(replies.last()));
      }
      const TChartMark mark = form_->Chart1->Marks().at(bar);
      QCOMPARE(mark.text, form_->Chart1->MarkText(bar));
      QCOMPARE(mark.standout, lost);
      heard.append(lost ? QString("Loop %1: lost").arg(loop)
                        : QString("Loop %1: %2 ms").arg(loop).arg(replies.last()));
      QCOMPARE(QAccessible::queryAccessibleInterface(form_->Chart1)->text(QAccessible::Description),
               heard.join(", "));

      QCOMPARE(pointLabels(*form_->Chart2), QStringList({"Max", "Min", "Average", "Current"}));
      QStringList expected;
      if (replies.isEmpty()) {
        expected = QStringList({"", "", ""});
        for (int point = 0; point < 3; ++point) QVERIFY(!form_->Chart2->HasValue(point));
        QCOMPARE(PingRunState::MaxTime(), 0);
        QCOMPARE(PingRunState::MinTime(), 99999);
      } else {
        const int max = *std::max_element(replies.begin(), replies.end());
        const int min = *std::min_element(replies.begin(), replies.end());
        const int total = std::accumulate(replies.begin(), replies.end(), 0);
        const int average = averageTime(total, int(replies.size()));
        expected = QStringList({QString("Max %1").arg(max), QString("Min %1").arg(min),
                                QString("Average %1").arg(average)});
        QCOMPARE(PingRunState::MaxTime(), max);
        QCOMPARE(PingRunState::MinTime(), min);
        QCOMPARE(PingRunState::TotalTime(), total);
      }
      expected.append(lost ? QString("Current lost") : QString("Current %1").arg(replies.last()));
      QCOMPARE(markTexts(*form_->Chart2), expected);
      QCOMPARE(form_->Chart2->HasValue(3), !lost);
      QCOMPARE(PingRunState::ReplyCount(), int(replies.size()));
    }
    QCOMPARE(logLines(*form_).size(), 5 * int(loops.size()));
  }

  // A tick of the still-armed timer while the question is open asks again, over the first box.
  void tickWhileAsking() {
    setLoops(1);
    form_->Timer1->setInterval(400);
    form_->HostEdit->setEditText("127.0.0.1");
    QVERIFY(pressPing());
    QVERIFY(pressPing());
    BoxAnswerer answerer({"hold", "&Ja", "&Ja"});
    form_->PingButton->click();
    QCOMPARE(answerer.seen().size(), 2);
    QCOMPARE(answerer.seen().at(1).boxesOpen, 2);
    QCOMPARE(PingRunState::RepeatCount(), 3);
    QCOMPARE(PingRunState::PingCount(), 2);
    QCOMPARE(form_->Chart1->Count(), 2);
    QVERIFY(!form_->Timer1->isActive());
  }

  void axisWindow_data() {
    QTest::addColumn<int>("loops");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::newRow("loop 1") << 1 << 0 << 12;
    QTest::newRow("loop 12") << 12 << 0 << 12;
    QTest::newRow("loop 13") << 13 << 1 << 13;
    QTest::newRow("loop 30") << 30 << 18 << 30;
  }

  void axisWindow() {
    QFETCH(int, loops);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    setLoops(100);
    form_->Timer1->setInterval(60000);
    form_->HostEdit->setEditText("127.0.0.1");
    for (int loop = 1; loop <= loops; ++loop) QVERIFY(pressPing());
    QCOMPARE(form_->Chart1->Count(), loops);
    QVERIFY(!form_->Chart1->AxisAutomatic());
    QCOMPARE(form_->Chart1->AxisMinimum(), double(minimum));
    QCOMPARE(form_->Chart1->AxisMaximum(), double(maximum));
  }

  // The window follows the loop number while bars stand at their running index: every loop
  // that charted nothing widens the gap at the right edge by one.
  void axisWindowGap() {
    resolver_.add(kFlakyHost, flakyHost((1u << 2) | (1u << 5)));
    setLoops(100);
    form_->Timer1->setInterval(60000);
    form_->HostEdit->setEditText(kFlakyHost);
    for (int loop = 1; loop <= 13; ++loop) QVERIFY(pressPing());
    QCOMPARE(PingRunState::PingCount(), 13);
    QCOMPARE(form_->Chart1->Count(), 11);
    QCOMPARE(form_->Chart1->Label(10), QString("13"));
    QCOMPARE(form_->Chart1->AxisMinimum(), 1.0);
    QCOMPARE(form_->Chart1->AxisMaximum(), 13.0);
    QCOMPARE(form_->Chart1->AxisMaximum() - (form_->Chart1->Count() - 1), 3.0);
  }
};

QTEST_MAIN(WindowRunTest)
#include "window_run_test.moc"
