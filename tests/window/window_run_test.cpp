// Runs of the main window against this machine, with the real component and engine: loops and
// their log lines, the statistics and charts, the timer, Cancel and host edits, the question at
// the end of a run, lookups that fail or cannot start, and the bar chart's sliding window.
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
#include "typist.h"
#include "window_driver.h"

using namespace window_test;

namespace {

// The log of one loop that got a reply from the loopback address.
QStringList ReplyLoop(int loop, const QString& host, int roundTrip) {
  return {QString("Loop: %1").arg(loop), QString("Resolving host '%1'").arg(host),
          QString("Host '%1' is 127.0.0.1").arg(host),
          "Sending 32 bytes to 127.0.0.1 (127.0.0.1)",
          QString("Received 32 bytes from 127.0.0.1 in %1 msecs").arg(roundTrip)};
}

QStringList ChartLabels(const TRoundTripBarChart& chart) {
  QStringList labels;
  for (int i = 0; i < chart.Count(); ++i) labels.append(chart.Label(i));
  return labels;
}

QStringList PointLabels(const TRoundTripSummaryChart& chart) {
  QStringList labels;
  for (int i = 0; i < chart.Count(); ++i) labels.append(chart.Label(i));
  return labels;
}

QList<int> PointValues(const TRoundTripSummaryChart& chart) {
  QList<int> values;
  for (int i = 0; i < chart.Count(); ++i) values.append(int(chart.Value(i)));
  return values;
}

QList<int> BarValues(const TRoundTripBarChart& chart) {
  QList<int> values;
  for (int i = 0; i < chart.Count(); ++i) values.append(int(chart.Value(i)));
  return values;
}

// Sends that take their time: each send waits the next of SendDelays (milliseconds) after it
// has gone out, which the round trip then includes.
std::atomic<int> SendsMade{0};
QList<int> SendDelays;

ssize_t DelayedSendto(int fd, const void* data, size_t length, int flags, const sockaddr* to,
                      socklen_t toLength) {
  const ssize_t sent = kav::sys::systemCalls().sendto(fd, data, length, flags, to, toLength);
  const int send = SendsMade++;
  if (!SendDelays.isEmpty())
    std::this_thread::sleep_for(std::chrono::milliseconds(SendDelays.at(send % SendDelays.size())));
  return sent;
}

// Echoes that never arrive: send n is dropped where bit n of DroppedSends is set (from 0).
std::atomic<std::uint64_t> DroppedSends{0};

ssize_t DroppingSendto(int fd, const void* data, size_t length, int flags, const sockaddr* to,
                       socklen_t toLength) {
  const int send = SendsMade++;
  if (send < 64 && ((DroppedSends.load() >> send) & 1u) != 0) return ssize_t(length);
  return kav::sys::systemCalls().sendto(fd, data, length, flags, to, toLength);
}

QStringList MarkTexts(const TRoundTripSummaryChart& chart) {
  QStringList texts;
  for (int i = 0; i < chart.Count(); ++i) texts.append(chart.MarkText(i));
  return texts;
}

int NoThreads(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

bool IsLoopback(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

// Echoes to anywhere but the loopback range go nowhere: they are lost on the way. The window
// takes a dotted address as it is, with no lookup to stop it.
ssize_t LoopbackOnlySendto(int fd, const void* data, size_t length, int flags, const sockaddr* to,
                           socklen_t toLength) {
  if (to == nullptr || to->sa_family != AF_INET ||
      !IsLoopback(reinterpret_cast<const sockaddr_in*>(to)->sin_addr))
    return ssize_t(length);
  return kav::sys::systemCalls().sendto(fd, data, length, flags, to, toLength);
}

// Loopback addresses and the tests' own names resolve, nothing else.
int LoopbackOnlyGetaddrinfo(const char* node, const char* service, const addrinfo* hints,
                            addrinfo** result) {
  in_addr address{};
  const bool numeric = node != nullptr && inet_pton(AF_INET, node, &address) == 1;
  if (numeric && !IsLoopback(address)) return EAI_NONAME;
  if (!numeric && (node == nullptr || (!EndsWith(node, ".kavping.test") &&
                                      std::strcmp(node, "localhost") != 0)))
    return EAI_NONAME;
  return TestGetaddrinfo(node, service, hints, result);
}

}  // namespace

class WindowRunTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TestResolver> resolver;
  std::unique_ptr<TPingForm> form;

  void ExpectWaiting() {
    QVERIFY(form->Timer1->isActive());
    QVERIFY(form->PingButton->isEnabled());
    QVERIFY(form->CancelButton->isEnabled());
  }

  void ExpectIdle() {
    QVERIFY(!form->Timer1->isActive());
    QVERIFY(form->PingButton->isEnabled());
    QVERIFY(!form->CancelButton->isEnabled());
  }

 private slots:
  void initTestCase() { resolver = std::make_unique<TestResolver>(); }

  void init() {
    form = OpenForm();
    FlakyAttempts = 0;
    FlakyFailures = 0;
  }

  void cleanup() { CloseForm(form); }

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
    SetLoops(*form, loops);
    QCOMPARE(PingRunState::LoopLimit(), loops);
    form->Timer1->setInterval(20);
    form->HostEdit->setEditText(host);
    // A new run after the answer ends at its own question, answered "&Ja"; after "&Ja", a
    // further press asks again at once.
    BoxAnswerer answerer({answer, "&Ja"});
    form->PingButton->click();
    QVERIFY(WaitFor([&] {
      return !answerer.Seen().isEmpty() && QApplication::activeModalWidget() == nullptr;
    }));
    if (!newRun) {
      QCOMPARE(PingRunState::RepeatCount(), loops + 1);
      form->PingButton->click();
    }
    QVERIFY(WaitFor([&] { return answerer.Done(); }));
    QCOMPARE(answerer.Seen().size(), 2);

    const BoxSeen& box = answerer.Seen().first();
    QCOMPARE(box.title, QString("Bestätigung"));
    QCOMPARE(box.text, QString("That`s it!  Programm beenden??"));
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.buttons, QStringList({"&Ja", "&Nein"}));
    QCOMPARE(box.defaultButton, QString("&Ja"));
    QCOMPARE(box.escapeButton, QString("&Nein"));
    QVERIFY((box.geometry.center() - form->frameGeometry().center()).manhattanLength() <= 2);

    // loops + 1 loops, each logged, charted and summed up; the log of a new run starts afresh.
    const int run = loops + 1;
    QCOMPARE(form->Chart1->Count(), run);
    const QList<int> values = BarValues(*form->Chart1);
    QStringList expected;
    for (int loop = 1; loop <= run; ++loop)
      expected += ReplyLoop(loop, host, values.at(loop - 1));
    QCOMPARE(LogLines(*form), expected);
    QStringList labels;
    for (int loop = 1; loop <= run; ++loop) labels.append(QString::number(loop));
    QCOMPARE(ChartLabels(*form->Chart1), labels);
    QCOMPARE(form->Chart1->Title(), host);
    QCOMPARE(form->Chart2->Title(), host);
    const int total = std::accumulate(values.begin(), values.end(), 0);
    const int max = *std::max_element(values.begin(), values.end());
    const int min = *std::min_element(values.begin(), values.end());
    QCOMPARE(PointLabels(*form->Chart2), QStringList({"Max", "Min", "Average", "Current"}));
    QCOMPARE(PointValues(*form->Chart2),
             QList<int>({max, min, averageTime(total, run), values.last()}));
    QCOMPARE(PingRunState::PingCount(), run);
    QCOMPARE(PingRunState::TotalTime(), total);
    QCOMPARE(form->Label3->text(), QString("127.0.0.1"));
    QCOMPARE(form->Label7->text().toStdString(), LocalAddress(1));
    QCOMPARE(form->Label8->text(), QString("127.0.0.1"));
    // "&Ja" leaves everything as it was: no timer, Cancel still enabled.
    QVERIFY(!form->Timer1->isActive());
    QVERIFY(form->PingButton->isEnabled());
    QVERIFY(form->CancelButton->isEnabled());
  }

  // With two windows open, each one's question box stands over that window, not in the middle
  // of the screen, so that it can be told whose it is.
  void questionOverItsOwnWindow() {
    auto other = OpenForm();
    const QRect screen = form->screen()->availableGeometry();
    form->move(screen.topLeft() + QPoint(10, 10));
    other->move(screen.topLeft() + QPoint(screen.width() / 2, screen.height() / 3));
    for (TPingForm* window : {form.get(), other.get()}) {
      window->Timer1->setInterval(20);
      window->HostEdit->setEditText("127.0.0.1");
      BoxAnswerer answerer({"&Ja"});
      window->PingButton->click();
      QVERIFY(WaitFor([&] { return answerer.Done(); }));
      const QPoint offCentre =
          answerer.Seen().first().geometry.center() - window->frameGeometry().center();
      QVERIFY2(offCentre.manhattanLength() <= 2,
               qPrintable(QString("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    }
    QVERIFY(form->frameGeometry().center() != other->frameGeometry().center());
    CloseForm(other);
  }

  void averageRounding_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("average");
    QTest::newRow("1 and 2") << 3 << 2 << 2;
    QTest::newRow("1 and 4") << 5 << 2 << 2;
    QTest::newRow("3 and 4, half up to even") << 7 << 2 << 4;
    QTest::newRow("below a half") << 4 << 3 << 1;
    QTest::newRow("above a half") << 5 << 3 << 2;
    QTest::newRow("exact") << 12 << 4 << 3;
    QTest::newRow("all zero") << 0 << 3 << 0;
  }

  void averageRounding() {
    QFETCH(int, total);
    QFETCH(int, count);
    QFETCH(int, average);
    QCOMPARE(averageTime(total, count), average);
  }

  // A press while waiting runs the next loop at once; the armed timer keeps its first schedule.
  void pressWhileWaiting() {
    SetLoops(*form, 5);
    form->Timer1->setInterval(60000);
    form->HostEdit->setEditText("127.0.0.1");
    PressPing(*form);
    ExpectWaiting();
    const int left = form->Timer1->remainingTime();
    QTest::qWait(50);
    PressPing(*form);
    QCOMPARE(PingRunState::PingCount(), 2);
    QCOMPARE(PingRunState::RepeatCount(), 1);
    QVERIFY(form->Timer1->remainingTime() < left);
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
    SetLoops(*form, loops);
    form->Timer1->setInterval(60000);
    form->HostEdit->setEditText("127.0.0.1");
    for (int loop = 1; loop <= loopsBefore; ++loop) PressPing(*form);
    ExpectWaiting();
    const QStringList before = LogLines(*form);
    if (byKey)
      QTest::keyClick(form->HostEdit, Qt::Key_Escape);
    else
      form->CancelButton->click();
    ExpectIdle();
    QCOMPARE(PingRunState::PingCount(), 0);
    QCOMPARE(LogLines(*form), before);

    BoxAnswerer answerer({"&Nein"});
    if (byKey)
      QTest::keyClick(form->HostEdit, Qt::Key_Return);
    else
      form->PingButton->click();
    QVERIFY(WaitFor([&] { return form->PingButton->isEnabled(); }));
    QCOMPARE(answerer.Seen().size(), asks ? 1 : 0);
    QCOMPARE(PingRunState::PingCount(), 1);
    QCOMPARE(PingRunState::RepeatCount(), 0);
    QCOMPARE(LogLines(*form).first(), QString("Loop: 1"));
    QCOMPARE(LogLines(*form).size(), 5);
    QCOMPARE(form->Chart1->Count(), 1);
  }

  void hostEditWhileWaiting_data() {
    QTest::addColumn<QString>("edit");
    QTest::newRow("typing") << "typing";
    QTest::newRow("arrow key picks another preset") << "arrow";
    QTest::newRow("opening the list") << "list";
  }

  void hostEditWhileWaiting() {
    QFETCH(QString, edit);
    form->HostEdit->setCurrentIndex(1);  // 127.0.0.1, a dotted preset
    form->Timer1->setInterval(60000);
    PressPing(*form);
    ExpectWaiting();
    const QStringList before = LogLines(*form);
    if (edit == "typing") QTest::keyClicks(form->HostEdit, "x");
    if (edit == "arrow") QTest::keyClick(form->HostEdit, Qt::Key_Down);
    if (edit == "list") {
      form->HostEdit->showPopup();
      form->HostEdit->hidePopup();
    }
    ExpectIdle();
    QCOMPARE(PingRunState::PingCount(), 0);
    QCOMPARE(LogLines(*form), before);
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
    kav::sys::ScopedCall<decltype(kav::sys::Calls::getaddrinfo)> loopbackOnly(
        &kav::sys::Calls::getaddrinfo, &LoopbackOnlyGetaddrinfo);
    kav::sys::ScopedCall<decltype(kav::sys::Calls::sendto)> sendLoopbackOnly(
        &kav::sys::Calls::sendto, &LoopbackOnlySendto);
    form->Ping1->SetTimeout(100);
    form->Timer1->setInterval(60000);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->HostEdit->setFocus();
    form->HostEdit->lineEdit()->selectAll();
    QVERIFY(TypeLikeAPerson(form->windowHandle(), typed));
    QCOMPARE(form->HostEdit->currentText(), typed);
    PressPing(*form);
    QCOMPARE(LogLines(*form).mid(0, 3),
             QStringList({"Loop: 1", QString("Resolving host '%1'").arg(typed), outcome}));
  }

  // White space around a pasted host is no part of it: the run logs, resolves and titles the
  // charts with the name alone.
  void hostTextIsTrimmed_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("replies");
    QTest::newRow("leading space") << " localhost" << "localhost" << true;
    QTest::newRow("trailing space") << "localhost " << "localhost" << true;
    QTest::newRow("address between spaces") << " 127.0.0.1  " << "127.0.0.1" << true;
    QTest::newRow("tab") << "\tlocalhost" << "localhost" << true;
    QTest::newRow("no-break spaces") << "\u00a0localhost\u00a0" << "localhost" << true;
    QTest::newRow("unknown name") << "  nonexistent.invalid " << "nonexistent.invalid" << false;
    QTest::newRow("nothing but spaces") << "   " << "" << false;
  }

  void hostTextIsTrimmed() {
    QFETCH(QString, pasted);
    QFETCH(QString, host);
    QFETCH(bool, replies);
    kav::sys::ScopedCall<decltype(kav::sys::Calls::getaddrinfo)> loopbackOnly(
        &kav::sys::Calls::getaddrinfo, &LoopbackOnlyGetaddrinfo);
    form->Timer1->setInterval(60000);
    form->HostEdit->setEditText(pasted);
    QCOMPARE(form->HostEdit->currentText(), pasted);
    PressPing(*form);
    if (replies) {
      QCOMPARE(form->Chart1->Count(), 1);
      QCOMPARE(LogLines(*form), ReplyLoop(1, host, int(form->Chart1->Value(0))));
    } else {
      QCOMPARE(LogLines(*form), QStringList({"Loop: 1", QString("Resolving host '%1'").arg(host),
                                             QString("Unknown Host '%1'").arg(host)}));
    }
    QCOMPARE(form->Chart1->Title(), host);
    QCOMPARE(form->Chart2->Title(), host);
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
    SetLoops(*form, 2);
    form->Timer1->setInterval(20);
    form->HostEdit->setEditText("127.0.0.1");
    BoxAnswerer answerer({"&Ja"});
    form->PingButton->click();
    QVERIFY(WaitFor([&] { return answerer.Done() && QApplication::activeModalWidget() == nullptr; }));
    const QString logged = form->DisplayMemo->toPlainText();
    QCOMPARE(LogLines(*form).size(), 15);
    form->DisplayMemo->setFocus();
    form->DisplayMemo->moveCursor(QTextCursor::End);
    for (const QString& line : typed.split('\n')) {
      if (line != typed.split('\n').first()) QTest::keyClick(form->DisplayMemo, Qt::Key_Return);
      QTest::keyClicks(form->DisplayMemo, line);
    }
    QCOMPARE(form->DisplayMemo->toPlainText(), logged + typed);
    for (int press = 0; press < undos; ++press)
      QTest::keySequence(form->DisplayMemo, QKeySequence::Undo);
    QCOMPARE(form->DisplayMemo->toPlainText(), logged);
    // Redo brings back what the user took back, and only that.
    QTest::keySequence(form->DisplayMemo, QKeySequence::Redo);
    const QString redone = form->DisplayMemo->toPlainText();
    QVERIFY2(typed.isEmpty() ? redone == logged : redone.startsWith(logged) && redone != logged,
             qPrintable(redone));
  }

  // The user's note in the middle of the log, written while the run goes on, can be taken back
  // after more lines have come; the menu's Undo does the same as the key.
  void undoTypingDuringARun() {
    SetLoops(*form, 5);
    form->Timer1->setInterval(60000);
    form->HostEdit->setEditText("127.0.0.1");
    PressPing(*form);
    form->DisplayMemo->setFocus();
    form->DisplayMemo->moveCursor(QTextCursor::Start);
    form->DisplayMemo->moveCursor(QTextCursor::Down);
    QTest::keyClicks(form->DisplayMemo, "first try ");
    PressPing(*form);
    PressPing(*form);
    const QStringList lines = LogLines(*form);
    QCOMPARE(lines.size(), 15);
    QCOMPARE(lines.at(1), QString("first try Resolving host '127.0.0.1'"));
    std::unique_ptr<QMenu> menu(form->DisplayMemo->CreateContextMenu({0, 0}));
    auto* undo = menu->findChild<QAction*>("edit-undo");
    QVERIFY(undo != nullptr && undo->isEnabled());
    undo->trigger();
    QStringList expected = lines;
    expected[1] = "Resolving host '127.0.0.1'";
    QCOMPARE(LogLines(*form), expected);
    menu.reset(form->DisplayMemo->CreateContextMenu({0, 0}));
    QVERIFY(!menu->findChild<QAction*>("edit-undo")->isEnabled());
    menu->findChild<QAction*>("edit-redo")->trigger();
    QCOMPARE(LogLines(*form), lines);
  }

  // Leaving the host list, or pressing Enter in it, with a preset's text typed in is no change.
  void hostListCompletionIsNoChange() {
    form->HostEdit->setEditText("127.0.0.1");
    form->Timer1->setInterval(60000);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->HostEdit->setFocus();
    QTest::keyClick(form->HostEdit, Qt::Key_Return);
    QVERIFY(WaitFor([&] { return form->PingButton->isEnabled(); }));
    ExpectWaiting();
    form->DisplayMemo->setFocus();
    QVERIFY(WaitFor([&] { return form->DisplayMemo->hasFocus(); }));
    ExpectWaiting();
    QCOMPARE(PingRunState::PingCount(), 1);
  }

  void stopWhileResolving_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("loggedHost");
    QTest::newRow("Cancel") << "Cancel" << kSlowHost;
    QTest::newRow("Escape") << "Escape" << kSlowHost;
    QTest::newRow("editing the host") << "edit" << QString(kSlowHost) + "x";
  }

  void stopWhileResolving() {
    QFETCH(QString, how);
    QFETCH(QString, loggedHost);
    form->HostEdit->setEditText(kSlowHost);
    form->PingButton->click();
    QVERIFY(!form->PingButton->isEnabled());
    QVERIFY(form->CancelButton->isEnabled());
    if (how == "Cancel") form->CancelButton->click();
    if (how == "Escape") QTest::keyClick(form->HostEdit, Qt::Key_Escape);
    if (how == "edit") QTest::keyClicks(form->HostEdit, "x");
    QCOMPARE(LogLines(*form),
             QStringList({"Loop: 1", QString("Resolving host '%1'").arg(kSlowHost),
                          QString("Unknown Host '%1'").arg(loggedHost)}));
    ExpectIdle();
    QCOMPARE(PingRunState::PingCount(), 0);
    // The lookup's own late answer changes nothing.
    QTest::qWait(2500);
    QCOMPARE(LogLines(*form).size(), 3);
  }

  // A failed lookup stops the loop but keeps the run: the next press goes on with it.
  void failedLookupKeepsTheRun() {
    FlakyFailures = 1u << 1;
    form->Timer1->setInterval(60000);
    SetLoops(*form, 5);
    form->HostEdit->setEditText(kFlakyHost);
    PressPing(*form);
    ExpectIdle();
    const QStringList failed = {"Loop: 1", QString("Resolving host '%1'").arg(kFlakyHost),
                                QString("Unknown Host '%1'").arg(kFlakyHost)};
    QCOMPARE(LogLines(*form), failed);
    QCOMPARE(PingRunState::PingCount(), 1);
    QCOMPARE(form->Chart1->Count(), 0);
    PressPing(*form);
    ExpectWaiting();
    QCOMPARE(LogLines(*form), failed + ReplyLoop(2, kFlakyHost, int(form->Chart1->Value(0))));
    QCOMPARE(ChartLabels(*form->Chart1), QStringList({"2"}));
  }

  // A lookup that cannot start is shown as an error, and Ping can be pressed again.
  void lookupThatCannotStart() {
    form->Timer1->setInterval(60000);
    form->HostEdit->setEditText("localhost");
    BoxAnswerer answerer({"Enter"});
    {
      kav::sys::ScopedCall<decltype(kav::sys::Calls::pthread_create)> refuse(
          &kav::sys::Calls::pthread_create, &NoThreads);
      form->PingButton->click();
    }
    QCOMPARE(answerer.Seen().size(), 1);
    QCOMPARE(answerer.Seen().first().text,
             QString("localhost: can't start DNS lookup, error #%1").arg(EAGAIN));
    QCOMPARE(answerer.Seen().first().icon, QMessageBox::Critical);
    ExpectIdle();
    QCOMPARE(LogLines(*form), QStringList({"Loop: 1", "Resolving host 'localhost'"}));
    PressPing(*form);
    ExpectWaiting();
    QCOMPARE(ChartLabels(*form->Chart1), QStringList({"2"}));
  }

  // The average is the mean of the values charted in the run, not of its loops.
  void averageOverChartedValues() {
    FlakyFailures = 1u << 1;
    SendsMade = 0;
    SendDelays = {20, 60};
    kav::sys::ScopedCall<decltype(kav::sys::Calls::sendto)> slow(&kav::sys::Calls::sendto,
                                                                &DelayedSendto);
    form->Timer1->setInterval(60000);
    SetLoops(*form, 5);
    form->HostEdit->setEditText(kFlakyHost);
    for (int loop = 1; loop <= 3; ++loop) PressPing(*form);
    QCOMPARE(PingRunState::PingCount(), 3);
    const QList<int> values = BarValues(*form->Chart1);
    QCOMPARE(values.size(), 2);
    QVERIFY(values.at(0) >= 20 && values.at(1) >= 60);
    const int total = values.at(0) + values.at(1);
    QCOMPARE(PointLabels(*form->Chart2), QStringList({"Max", "Min", "Average", "Current"}));
    QCOMPARE(PointValues(*form->Chart2),
             QList<int>({values.at(1), values.at(0), averageTime(total, 2), values.at(1)}));
    QVERIFY(averageTime(total, 2) != averageTime(total, 3));
  }

  // A loop without a reply keeps its slot with a "lost" mark that stands out, and stays out of
  // the statistics: Max, Min and Average are of the replies, Current is the last loop as it was.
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
    SendsMade = 0;
    DroppedSends = dropped;
    kav::sys::ScopedCall<decltype(kav::sys::Calls::sendto)> drop(&kav::sys::Calls::sendto,
                                                                &DroppingSendto);
    form->Ping1->SetTimeout(100);
    form->Timer1->setInterval(60000);
    SetLoops(*form, 10);
    form->HostEdit->setEditText("127.0.0.1");
    QList<int> replies;
    for (int loop = 1; loop <= loops.size(); ++loop) {
      PressPing(*form);
      const bool lost = loops[loop - 1] == 'l';
      const int bar = loop - 1;
      QCOMPARE(form->Chart1->Count(), loop);
      QCOMPARE(form->Chart1->Label(bar), QString::number(loop));
      QCOMPARE(form->Chart1->HasValue(bar), !lost);
      if (lost) {
        QCOMPARE(form->Chart1->Value(bar), 0.0);
        QCOMPARE(form->Chart1->MarkText(bar), QString("lost"));
        QCOMPARE(LogLines(*form).last(),
                 QString("Cannot ping host (127.0.0.1) : Request timed out"));
      } else {
        replies.append(int(form->Chart1->Value(bar)));
        QCOMPARE(form->Chart1->MarkText(bar), QString::number(replies.last()));
        QCOMPARE(LogLines(*form).last(),
                 QString("Received 32 bytes from 127.0.0.1 in %1 msecs").arg(replies.last()));
      }
      const TChartMark mark = form->Chart1->Marks().at(bar);
      QCOMPARE(mark.text, form->Chart1->MarkText(bar));
      QCOMPARE(mark.standout, lost);

      QCOMPARE(PointLabels(*form->Chart2), QStringList({"Max", "Min", "Average", "Current"}));
      QStringList expected;
      if (replies.isEmpty()) {
        expected = QStringList({"", "", ""});
        for (int point = 0; point < 3; ++point) QVERIFY(!form->Chart2->HasValue(point));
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
      QCOMPARE(MarkTexts(*form->Chart2), expected);
      QCOMPARE(form->Chart2->HasValue(3), !lost);
      QCOMPARE(PingRunState::ReplyCount(), int(replies.size()));
    }
    QCOMPARE(LogLines(*form).size(), 5 * int(loops.size()));
  }

  // A tick of the still-armed timer while the question is open asks again, over the first box.
  void tickWhileAsking() {
    SetLoops(*form, 1);
    form->Timer1->setInterval(400);
    form->HostEdit->setEditText("127.0.0.1");
    PressPing(*form);
    PressPing(*form);
    BoxAnswerer answerer({"hold", "&Ja", "&Ja"});
    form->PingButton->click();
    QCOMPARE(answerer.Seen().size(), 2);
    QCOMPARE(answerer.Seen().at(1).boxesOpen, 2);
    QCOMPARE(PingRunState::RepeatCount(), 3);
    QCOMPARE(PingRunState::PingCount(), 2);
    QCOMPARE(form->Chart1->Count(), 2);
    QVERIFY(!form->Timer1->isActive());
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
    SetLoops(*form, 100);
    form->Timer1->setInterval(60000);
    form->HostEdit->setEditText("127.0.0.1");
    for (int loop = 1; loop <= loops; ++loop) PressPing(*form);
    QCOMPARE(form->Chart1->Count(), loops);
    QVERIFY(!form->Chart1->AxisAutomatic());
    QCOMPARE(form->Chart1->AxisMinimum(), double(minimum));
    QCOMPARE(form->Chart1->AxisMaximum(), double(maximum));
  }

  // The window follows the loop number while bars stand at their running index: every loop
  // that charted nothing widens the gap at the right edge by one.
  void axisWindowGap() {
    FlakyFailures = (1u << 2) | (1u << 5);
    SetLoops(*form, 100);
    form->Timer1->setInterval(60000);
    form->HostEdit->setEditText(kFlakyHost);
    for (int loop = 1; loop <= 13; ++loop) PressPing(*form);
    QCOMPARE(PingRunState::PingCount(), 13);
    QCOMPARE(form->Chart1->Count(), 11);
    QCOMPARE(form->Chart1->Label(10), QString("13"));
    QCOMPARE(form->Chart1->AxisMinimum(), 1.0);
    QCOMPARE(form->Chart1->AxisMaximum(), 13.0);
    QCOMPARE(form->Chart1->AxisMaximum() - (form->Chart1->Count() - 1), 3.0);
  }
};

QTEST_MAIN(WindowRunTest)
#include "window_run_test.moc"
