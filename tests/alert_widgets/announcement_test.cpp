// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The announcement window, offscreen: what screen readers are given (the alert role, its text,
// a notification they speak on showing), that it takes no focus from the user's window, and
// that it closes by itself.
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include "announcement_window.h"

using kav::AnnouncementWindow;

class AnnouncementTest : public QObject {
  Q_OBJECT

 private:
  // The user's window, active, typing in its edit.
  std::unique_ptr<QWidget> userWindow() {
    auto window = std::make_unique<QWidget>();
    auto* edit = new QLineEdit(window.get());
    edit->setObjectName("edit");
    (new QVBoxLayout(window.get()))->addWidget(edit);
    window->resize(400, 300);
    window->show();
    window->activateWindow();
    edit->setFocus();
    return window;
  }

 private slots:
  void announcesWithoutTakingFocus() {
    const auto window = userWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QWidget* edit = window->findChild<QWidget*>("edit");
    QTRY_COMPARE(QApplication::focusWidget(), edit);

    AnnouncementWindow announcement(edit);
    announcement.announce("peer.lab.test is down: 3 loops in a row failed");
    QVERIFY(QTest::qWaitForWindowExposed(&announcement));
    QVERIFY(announcement.isWindow());
    QVERIFY(announcement.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QTest::qWait(200);  // what an activation would take
    QCOMPARE(QApplication::activeWindow(), window.get());
    QCOMPARE(QApplication::focusWidget(), edit);
    QVERIFY(!announcement.isActiveWindow());
    // Beside the user's window, not over the middle of it.
    QVERIFY(announcement.frameGeometry().top() >= window->frameGeometry().top());
    QVERIFY(announcement.frameGeometry().right() <= window->frameGeometry().right());
  }

  void readAsAnAlert_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("a change") << "peer.lab.test is up: 2 replies in a row (last 1.13 ms)";
    QTest::newRow("markup stays text") << "<b>peer</b> &amp; co is down";
  }

  void readAsAnAlert() {
    QFETCH(QString, text);
    AnnouncementWindow announcement;
    announcement.announce(text);
    QVERIFY(QTest::qWaitForWindowExposed(&announcement));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&announcement);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::AlertMessage);
    QCOMPARE(window->text(QAccessible::Name), text);
    QVERIFY(!window->state().focusable);
    // The text, in a child that screen readers speak when it shows.
    QAccessibleInterface* label = nullptr;
    for (int i = 0; i < window->childCount() && !label; ++i) {
      QAccessibleInterface* child = window->child(i);
      for (int j = 0;
           child && child->role() != QAccessible::Notification && j < child->childCount(); ++j)
        if (child->child(j)->role() == QAccessible::Notification) child = child->child(j);
      if (child && child->role() == QAccessible::Notification) label = child;
    }
    QVERIFY(label);
    QCOMPARE(label->text(QAccessible::Name), text);
    QCOMPARE(announcement.text(), text);
  }

  void closesByItselfAndShowsTheNewest() {
    AnnouncementWindow announcement;
    announcement.setShownFor(std::chrono::milliseconds(1500));
    announcement.announce("peer.lab.test is slow");
    QVERIFY(QTest::qWaitForWindowExposed(&announcement));
    QTest::qWait(1000);
    // A new change replaces the text and starts the time again.
    announcement.announce("peer.lab.test is down");
    QCOMPARE(announcement.text(), "peer.lab.test is down");
    QTest::qWait(1000);
    QVERIFY(announcement.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!announcement.isVisible(), 5000);
  }
};

QTEST_MAIN(AnnouncementTest)
#include "announcement_test.moc"
