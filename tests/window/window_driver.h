// Driving the main window as a user does: its log, its run state, waiting on the event loop,
// and answering the message boxes it opens.
#pragma once

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <netdb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "PingP.h"
#include "system_calls.h"

namespace window_test {

inline QStringList LogLines(const TPingForm& form) {
  return form.DisplayMemo->toPlainText().split('\n', Qt::SkipEmptyParts);
}

// Runs the event loop until condition holds; false when it did not within the time.
inline bool WaitFor(const std::function<bool()>& condition, int milliseconds = 15000) {
  return QTest::qWaitFor(condition, milliseconds);
}

// What a message box showed.
struct BoxSeen {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QString defaultButton;
  QString escapeButton;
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
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(10);
  }
  const QList<BoxSeen>& Seen() const { return seen_; }
  bool Done() const { return answers_.isEmpty(); }

 private:
  static int BoxesOpen() {
    int open = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(window) != nullptr && window->isVisible()) ++open;
    return open;
  }

  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    if (!box->property("seen").toBool()) {
      box->setProperty("seen", true);
      box->setProperty("seenAt", int(seen_.size()));
      BoxSeen seen;
      seen.title = box->windowTitle();
      seen.text = box->text();
      seen.icon = box->icon();
      for (QAbstractButton* button : box->buttons()) seen.buttons.append(button->text());
      if (box->defaultButton() != nullptr) seen.defaultButton = box->defaultButton()->text();
      if (box->escapeButton() != nullptr) seen.escapeButton = box->escapeButton()->text();
      seen.geometry = box->geometry();
      seen.boxesOpen = BoxesOpen();
      seen_.append(seen);
      shownSince_.start();
    }
    const bool waiting = answers_.isEmpty() || (box->property("held").toBool() &&
                                                 seen_.size() <= box->property("seenAt").toInt() + 1);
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
// kFlakyHost answers 127.0.0.1, except at the attempts marked in FlakyFailures (bit n: attempt
// n, counting from 1), where it does not exist. kSlowHost does not exist, and says so late.
// Names in the reserved .invalid domain do not exist, and nobody is asked about them.
// kLocalHost is the machine's own name as the window sees it, with 127.0.0.1 as its only
// address: the machine's real names differ between hosts files (Debian's own also lists
// localhost as ::1, which an IPv4 lookup answers as a second 127.0.0.1).
inline constexpr char kFlakyHost[] = "flaky.kavping.test";
inline constexpr char kSlowHost[] = "slow.kavping.test";
inline constexpr char kLocalHost[] = "local.kavping.test";
inline std::atomic<int> FlakyAttempts{0};
inline std::atomic<std::uint64_t> FlakyFailures{0};

inline bool EndsWith(const char* text, const char* end) {
  const std::size_t length = std::strlen(text);
  const std::size_t endLength = std::strlen(end);
  return length >= endLength && std::strcmp(text + length - endLength, end) == 0;
}

inline int TestGetaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  const auto& system = kav::sys::systemCalls();
  // The reserved .invalid domain has no names: nobody is asked.
  if (node != nullptr && EndsWith(node, ".invalid")) return EAI_NONAME;
  if (node != nullptr && std::strcmp(node, kFlakyHost) == 0) {
    const int attempt = ++FlakyAttempts;
    if (attempt < 64 && ((FlakyFailures.load() >> attempt) & 1u) != 0) return EAI_NONAME;
    return system.getaddrinfo("127.0.0.1", service, hints, result);
  }
  if (node != nullptr && std::strcmp(node, kLocalHost) == 0)
    return system.getaddrinfo("127.0.0.1", service, hints, result);
  if (node != nullptr && std::strcmp(node, kSlowHost) == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return EAI_NONAME;
  }
  return system.getaddrinfo(node, service, hints, result);
}

inline int TestGethostname(char* name, size_t length) {
  std::snprintf(name, length, "%s", kLocalHost);
  return 0;
}

// Puts the test resolver in place for the life of the object.
struct TestResolver {
  kav::sys::ScopedCall<decltype(kav::sys::Calls::getaddrinfo)> lookup{
      &kav::sys::Calls::getaddrinfo, &TestGetaddrinfo};
  kav::sys::ScopedCall<decltype(kav::sys::Calls::gethostname)> localName{
      &kav::sys::Calls::gethostname, &TestGethostname};
};

// A fresh main window, shown.
inline std::unique_ptr<TPingForm> OpenForm() {
  auto form = std::make_unique<TPingForm>();
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get())) qWarning("the window was not shown");
  return form;
}

// Closes the window as a user does, which also ends its run, and destroys it.
inline void CloseForm(std::unique_ptr<TPingForm>& form) {
  if (form) form->close();
  form.reset();
}

// Presses Ping and waits until the loop it started has ended: replied, failed, or stopped.
inline void PressPing(TPingForm& form) {
  form.PingButton->click();
  QVERIFY(WaitFor([&] { return form.PingButton->isEnabled(); }));
}

// Sets the loop setting as a user does: types a number next to it and presses an arrow.
inline void SetLoops(TPingForm& form, int loops) {
  const bool up = loops > 1;
  form.Edit1->setText(QString::number(up ? loops - 1 : loops + 1));
  form.UpDown1->Press(up ? TUpDown::TUDBtnType::btNext : TUpDown::TUDBtnType::btPrev);
}

}  // namespace window_test
