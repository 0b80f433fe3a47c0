// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Desktop notifications through a real D-Bus daemon that the test starts, with a notification
// service of the test's own on it that records what it is sent; and a bus without one.
#include "desktop_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "alert_test_events.h"

using kav::alerts::DesktopNotifier;

namespace {

// A bus that reaches nothing outside: no service files, so nothing is activated.
constexpr char kBusConfig[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:dir=%1</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

struct Notification {
  QString appName;
  uint replacesId = 0;
  QString icon;
  QString summary;
  QString body;
  QVariantMap hints;
  int timeout = 0;
};

}  // namespace

// The notification server's side, as the specification names it.
class NotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList capabilities;
  QList<Notification> received;

 public slots:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int timeout) {
    received.append({appName, replacesId, icon, summary, body, hints, timeout});
    return 40 + static_cast<uint>(received.size());
  }
};

class DesktopNotificationTest : public QObject {
  Q_OBJECT

 private:
  // Starts a bus of the test's own; its address, empty where it did not start.
  QString startBus() {
    QFile config(dir_.filePath("bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) return {};
    config.write(QString(kBusConfig).arg(dir_.path()).toUtf8());
    config.close();
    daemon_.start("dbus-daemon",
                  {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
    if (!daemon_.waitForStarted(10000)) return {};
    QByteArray line;
    for (int tries = 0; tries < 100 && !line.contains('\n'); ++tries)
      if (daemon_.waitForReadyRead(100)) line += daemon_.readAllStandardOutput();
    return QString::fromUtf8(line).trimmed();
  }

  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;

 private slots:
  void initTestCase() {
    address_ = startBus();
    QVERIFY2(!address_.isEmpty(), "dbus-daemon did not start (tools/install-deps test)");
  }

  void cleanupTestCase() {
    daemon_.kill();
    daemon_.waitForFinished();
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
    QDBusConnection serviceBus = QDBusConnection::connectToBus(address_, "service " + name);
    NotificationService service;
    service.capabilities = capabilities;
    QVERIFY(serviceBus.registerObject("/org/freedesktop/Notifications", &service,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(serviceBus.registerService("org.freedesktop.Notifications"));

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

    serviceBus.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("service " + name);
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

    DesktopNotifier nowhere(
        QDBusConnection::connectToBus("unix:path=" + dir_.filePath("no-bus"), "nowhere"));
    QSignalSpy nowhereFailed(&nowhere, &DesktopNotifier::failed);
    nowhere.notify(alert_test::downEvent());
    QCOMPARE(nowhereFailed.size(), 1);
  }
};

QTEST_GUILESS_MAIN(DesktopNotificationTest)
#include "desktop_notification_test.moc"
