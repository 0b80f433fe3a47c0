// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Driving the main window as a user does: opening and closing it with the tests' own resolver,
// its log and its buttons, waiting on the event loop, and answering the message boxes it opens.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <netdb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "PingP.h"
#include "fake_interfaces.h"
#include "fake_resolver.h"

namespace window_test {

// An address or name the lab script (tests/lab/lab) hands the test; empty outside the lab.
inline QString lab(const char* name) { return qEnvironmentVariable(name); }

inline QStringList logLines(const TPingForm& form) {
  return form.DisplayMemo->toPlainText().split('\n', Qt::SkipEmptyParts);
}

// Runs the event loop until condition holds; false when it did not within the time.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 15000) {
  return QTest::qWaitFor(condition, milliseconds);
}

// The buttons and the timer, for comparing with kIdle or kWaiting: a failure shows them all.
inline QString runState(const TPingForm& form) {
  return QString("timer %1, Ping %2, Cancel %3")
      .arg(form.Timer1->isActive() ? "on" : "off", form.PingButton->isEnabled() ? "on" : "off",
           form.CancelButton->isEnabled() ? "on" : "off");
}
// No loop is under way or armed.
inline const QString kIdle = "timer off, Ping on, Cancel off";
// A loop has ended and the timer will start the next one.
inline const QString kWaiting = "timer on, Ping on, Cancel on";

// A dark desktop palette: light text on dark grounds.
inline QPalette darkPalette() {
  QPalette palette;
  const QColor window(0x35, 0x35, 0x35), base(0x2a, 0x2a, 0x2a), text(0xee, 0xee, 0xee);
  for (auto role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase})
    palette.setColor(role, window);
  palette.setColor(QPalette::Base, base);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(role, text);
  palette.setColor(QPalette::Dark, QColor(0x23, 0x23, 0x23));
  return palette;
}

// What a message box showed.
struct BoxSeen {
  QString title;
  QString text;
  Qt::TextFormat textFormat = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QString defaultButton;
  QString escapeButton;
  QString description;  // for screen readers
  QRect geometry;
  int boxesOpen = 0;  // message boxes shown at that moment, this one included
};

// Answers the modal message boxes the program opens, in turn, with the given answers: a
// button's text ("&Ja"), "Escape" or "Enter" (keys), "close" (the window's close), or "hold",
// which leaves that box open until a later box has come, and answers it with a later answer.
// A box beyond the answers is closed after a while, so that a failing test cannot hang.
class BoxAnswerer : public QObject {
 public:
  explicit BoxAnswerer(QStringList answers = {}) : answers_(std::move(answers)) {
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start(10);
  }
  const QList<BoxSeen>& seen() const { return seen_; }
  QStringList seenTexts() const {
    QStringList texts;
    for (const BoxSeen& box : seen_) texts.append(box.text);
    return texts;
  }
  bool done() const { return answers_.isEmpty(); }

 private:
  static int boxesOpen() {
    int open = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(window) != nullptr && window->isVisible()) ++open;
    return open;
  }

  void poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    if (!box->property("seen").toBool()) {
      box->setProperty("seen", true);
      box->setProperty("seenAt", int(seen_.size()));
      BoxSeen seen;
      seen.title = box->windowTitle();
      seen.text = box->text();
      seen.textFormat = box->textFormat();
      seen.icon = box->icon();
      for (QAbstractButton* button : box->buttons()) seen.buttons.append(button->text());
      if (box->defaultButton() != nullptr) seen.defaultButton = box->defaultButton()->text();
      if (box->escapeButton() != nullptr) seen.escapeButton = box->escapeButton()->text();
      seen.description = box->accessibleDescription();
      seen.geometry = box->geometry();
      seen.boxesOpen = boxesOpen();
      seen_.append(seen);
      shownSince_.start();
    }
    const bool waiting =
        answers_.isEmpty() ||
        (box->property("held").toBool() && seen_.size() <= box->property("seenAt").toInt() + 1);
    if (waiting) {
      if (shownSince_.elapsed() > 20000) box->close();
      return;
    }
    const QString answer = answers_.takeFirst();
    if (answer == "hold") {
      box->setProperty("held", true);
      return;
    }
    box->setProperty("held", false);
    if (answer == "Escape") {
      QTest::keyClick(box, Qt::Key_Escape);
    } else if (answer == "Enter") {
      QTest::keyClick(box, Qt::Key_Return);
    } else if (answer == "close") {
      box->close();
    } else {
      for (QAbstractButton* button : box->buttons())
        if (button->text() == answer) button->click();
    }
  }

  QStringList answers_;
  QList<BoxSeen> seen_;
  QElapsedTimer shownSince_;
  QTimer timer_;
};

// Host names the tests resolve themselves, so that no lookup leaves the machine.
// kFlakyHost answers 127.0.0.1, except at the attempts that flakyHost marks, where it does not
// exist. kSlowHost does not exist, and says so late; kLateHost answers 127.0.0.1, late. kLocalHost
// has 127.0.0.1 as its only address: the machine's real names differ between hosts files (Debian's
// own also lists localhost as ::1, which an IPv4 lookup answers as a second 127.0.0.1). Names in
// the reserved .invalid domain do not exist, and nobody is asked about them.
inline constexpr char kFlakyHost[] = "flaky.kavping.test";
inline constexpr char kSlowHost[] = "slow.kavping.test";
inline constexpr char kLateHost[] = "late.kavping.test";
inline constexpr char kLocalHost[] = "local.kavping.test";

// kFlakyHost, failing at the attempts whose bits are set (bit n: attempt n, counting from 1).
inline kav::test::FakeHost flakyHost(std::uint64_t failingAttempts) {
  return kav::test::FakeHost::answering({"127.0.0.1"}).failingAt(failingAttempts);
}

// The test hosts above; other names go to the system's resolver.
inline void addTestHosts(kav::test::FakeResolver& resolver) {
  resolver.add(kFlakyHost, flakyHost(0));
  resolver.add(kLocalHost, kav::test::FakeHost::answering({"127.0.0.1"}));
  resolver.add(kSlowHost, kav::test::FakeHost::failing(EAI_NONAME).waitingFirst([] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }));
  resolver.add(kLateHost, kav::test::FakeHost::answering({"127.0.0.1"}).waitingFirst([] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }));
  resolver.add(".invalid", kav::test::FakeHost::failing(EAI_NONAME));
}

// The machine's interfaces as the window tests see them: loopback alone, as in a network
// namespace of its own, so the window shows 127.0.0.1 as its local address wherever they run.
inline std::vector<kav::test::FakeInterface> testInterfaces() {
  return {{"lo", "", IFF_UP | IFF_LOOPBACK}, {"lo", "127.0.0.1", IFF_UP | IFF_LOOPBACK}};
}

// What every window test has: the test resolver and interfaces, and a fresh main window, shown,
// for each test.
// A Qt test class calls openForm in init and closeForm in cleanup; a Google Test fixture does
// so in SetUp and TearDown.
class WindowFixture {
 protected:
  WindowFixture() : interfaces_(testInterfaces()) { addTestHosts(resolver_); }

  // False when the window did not show.
  bool openForm() {
    form_ = std::make_unique<TPingForm>();
    form_->show();
    return QTest::qWaitForWindowExposed(form_.get());
  }

  // Closes the window as a user does, which also ends its run, and destroys it. A test that
  // changed the test hosts or interfaces gets them back.
  void closeForm() {
    if (form_) form_->close();
    form_.reset();
    addTestHosts(resolver_);
    interfaces_.set(testInterfaces());
  }

  // Presses Ping and waits until the loop it started has ended: replied, failed, or stopped.
  // False when it did not end.
  bool pressPing() {
    form_->PingButton->click();
    return waitFor([&] { return form_->PingButton->isEnabled(); });
  }

  // Sets the loop setting as a user does: types a number next to it and presses an arrow.
  void setLoops(int loops) {
    const bool up = loops > 1;
    form_->Edit1->setText(QString::number(up ? loops - 1 : loops + 1));
    form_->UpDown1->Press(up ? TUpDown::TUDBtnType::btNext : TUpDown::TUDBtnType::btPrev);
  }

  kav::test::FakeResolver resolver_;
  kav::test::FakeInterfaces interfaces_;  // before the window, which shows their addresses
  std::unique_ptr<TPingForm> form_;
};

}  // namespace window_test
