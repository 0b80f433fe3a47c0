// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Desktop notifications through a real D-Bus daemon that the test starts, with a notification
// service of the test's own on it that records what it is sent; and a bus without one.
#include "desktop_notification.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest>

#include "alert_test_events.h"
#include "test_session_bus.h"

using kav::alerts::DesktopNotifier;

using kav::test::Notification;
using kav::test::NotificationService;

class DesktopNotificationTest : public QObject {
  Q_OBJECT

 private:
  kav::test::TestSessionBus bus_;
  QString address_;

 private slots:
  void initTestCase() {
    address_ = bus_.start();
    QVERIFY2(!address_.isEmpty(), "dbus-daemon did not start (tools/install-deps test)");
  }

  void notificationReachesTheService_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::newRow("a server that reads markup gets it escaped")
        << QStringList{"body", "body-markup"} << "loss &lt;b&gt;50%&lt;/b&gt; &amp; more";
    QTest::newRow("a plain server gets plain text")
        << QStringList{"body"} << "loss <b>50%</b> & more";
  }

  void notificationReachesTheService() {
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    const QString name = QTest::currentDataTag();
    NotificationService service;
    service.capabilities = capabilities;
    QVERIFY(service.serve(address_, "service " + name));

    DesktopNotifier notifier(QDBusConnection::connectToBus(address_, "client " + name));
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    kav::alerts::AlertEvent down = alert_test::downEvent("<i>peer</i>");
    down.reason = "loss <b>50%</b> & more";
    notifier.notify(down);
    // Nothing was waited for: the service has not answered yet.
    QVERIFY(service.received.isEmpty());
    QVERIFY(delivered.wait(10000));
    QCOMPARE(delivered.front().at(0).toUInt(), 41u);

    kav::alerts::AlertEvent up = down;
    up.from = kav::alerts::State::Down;
    up.to = kav::alerts::State::Up;
    notifier.notify(up);
    QVERIFY(delivered.wait(10000));

    QCOMPARE(service.received.size(), 2);
    const Notification& first = service.received.at(0);
    QCOMPARE(first.appName, "KavPing");
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.icon, "org.kavping.KavPing");
    QCOMPARE(first.summary, "<i>peer</i> is down");  // the summary is never markup
    QCOMPARE(first.body, body);
    QCOMPARE(first.hints.value("urgency").value<uchar>(), uchar(2));
    QCOMPARE(first.hints.value("category").toString(), "network.disconnected");
    QCOMPARE(first.hints.value("desktop-entry").toString(), "org.kavping.KavPing");
    QCOMPARE(first.timeout, -1);
    const Notification& second = service.received.at(1);
    QCOMPARE(second.summary, "<i>peer</i> is up");
    QCOMPARE(second.replacesId, 41u);  // one bubble, replaced
    QCOMPARE(second.hints.value("urgency").value<uchar>(), uchar(1));

    service.stop();
  }

  // Changes faster than the service answers: each call waits for the one before, whose bubble
  // it replaces, and only the newest of those that came meanwhile is sent.
  void changesInQuickSuccessionLeaveOneBubble() {
    NotificationService service;
    QVERIFY(service.serve(address_, "service quick"));
    DesktopNotifier notifier(QDBusConnection::connectToBus(address_, "client quick"));
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    kav::alerts::AlertEvent event = alert_test::downEvent();
    notifier.notify(event);
    QVERIFY(delivered.wait(10000));
    for (const auto state :
         {kav::alerts::State::Up, kav::alerts::State::Lossy, kav::alerts::State::Slow}) {
      event.to = state;
      notifier.notify(event);
    }
    QTRY_COMPARE(delivered.size(), 3);
    QTest::qWait(200);
    QCOMPARE(service.received.size(), 3);
    QCOMPARE(service.received[1].summary, "peer.lab.test is up");
    QCOMPARE(service.received[1].replacesId, 41u);
    QCOMPARE(service.received[2].summary, "peer.lab.test is slow");
    QCOMPARE(service.received[2].replacesId, 42u);
    service.stop();
  }

  // A bus where nobody serves notifications, and no bus at all: nothing but a failure told.
  void withoutServiceNothingHappens() {
    DesktopNotifier notifier(QDBusConnection::connectToBus(address_, "client alone"));
    QSignalSpy failed(&notifier, &DesktopNotifier::failed);
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    notifier.notify(alert_test::downEvent());
    notifier.notify(alert_test::downEvent());
    QVERIFY(failed.wait(10000));
    QVERIFY(delivered.isEmpty());

    DesktopNotifier nowhere(QDBusConnection::connectToBus(bus_.nowhere(), "nowhere"));
    QSignalSpy nowhereFailed(&nowhere, &DesktopNotifier::failed);
    nowhere.notify(alert_test::downEvent());
    QCOMPARE(nowhereFailed.size(), 1);
  }
};

QTEST_GUILESS_MAIN(DesktopNotificationTest)
#include "desktop_notification_test.moc"
