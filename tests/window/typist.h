// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Typing as a person types: keys come through the window system one after another, spread out in
// time while the window may be busy, and each key goes down a little before the one before it
// comes up. Keys sent all at once, or pressed and released together, hide faults that only
// show when input arrives during a handler's pause.
#pragma once

#include <QInputDevice>
#include <QWindow>
#include <QtTest>

#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace window_test {

// The key code for a printable ASCII character: Qt's codes are the upper-case Latin-1 ones.
inline int keyFor(QChar character) { return character.toUpper().unicode(); }

// Types text into window at a typist's pace: a key goes down, halfStep later the previous one
// comes up, halfStep later the next one goes down. Returns once every key is up and the event
// loop has nothing left to do.
inline bool typeLikeAPerson(QWindow* window, const QString& text, int halfStepMs = 80) {
  using Interface = QWindowSystemInterface;
  // The keyboard device is made on first use; made by the typist's thread, it would be a child
  // of the application from the wrong thread.
  (void)QInputDevice::primaryKeyboard();
  std::atomic<bool> done{false};
  std::thread typist([window, text, halfStepMs, &done] {
    const auto halfStep = std::chrono::milliseconds(halfStepMs);
    auto send = [window](QEvent::Type type, QChar character) {
      Interface::handleKeyEvent<Interface::AsynchronousDelivery>(
          window, type, keyFor(character), Qt::NoModifier, QString(character));
    };
    std::optional<QChar> held;
    for (const QChar character : text) {
      send(QEvent::KeyPress, character);
      std::this_thread::sleep_for(halfStep);
      if (held) send(QEvent::KeyRelease, *held);
      std::this_thread::sleep_for(halfStep);
      held = character;
    }
    if (held) send(QEvent::KeyRelease, *held);
    done = true;
  });
  const bool finished = QTest::qWaitFor([&] { return done.load(); }, 60000);
  typist.join();
  // What the last key set off (the handler's pause among it) runs to its end.
  QTest::qWait(4 * halfStepMs);
  QCoreApplication::processEvents();
  return finished;
}

}  // namespace window_test
