// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "test_session_bus.h"

#include <QDBusConnection>
#include <QFile>

namespace kav::test {

namespace {

// start puts the temporary folder in place of %1, and the daemon makes its socket there. The
// policy lets any client own any name, which NotificationService needs to take its own.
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

}  // namespace

TestSessionBus::~TestSessionBus() {
  daemon_.kill();
  // Waits for the daemon to be gone before the members are destroyed and its folder is removed.
  daemon_.waitForFinished();
}

QString TestSessionBus::start() {
  QFile config(dir_.filePath("bus.conf"));
  if (!config.open(QIODevice::WriteOnly)) return {};
  config.write(QString(kBusConfig).arg(dir_.path()).toUtf8());
  // Closing writes out what is buffered, so the daemon reads a complete file.
  config.close();
  // --nofork keeps the daemon as this process's child, so that kill reaches it, and
  // --print-address=1 sends its address to standard output.
  daemon_.start("dbus-daemon",
                {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
  if (!daemon_.waitForStarted(10000)) return {};
  QByteArray line;
  // The address may come in pieces, so reading goes on to the line's end. A silent daemon is given
  // 100 waits of 100 ms, about ten seconds.
  for (int tries = 0; tries < 100 && !line.contains('\n'); ++tries)
    if (daemon_.waitForReadyRead(100)) line += daemon_.readAllStandardOutput();
  address_ = QString::fromUtf8(line).trimmed();
  return address_;
}

bool NotificationService::serve(const QString& address, const QString& name) {
  QDBusConnection bus = QDBusConnection::connectToBus(address, name);
  // Kept before registering, so that stop can still leave the bus when registering fails.
  connection_ = name;
  // The object comes before the name, so a client that sees the name finds the object behind it.
  return bus.registerObject("/org/freedesktop/Notifications", this,
                            QDBusConnection::ExportAllSlots) &&
         bus.registerService("org.freedesktop.Notifications");
}

void NotificationService::stop() {
  // Makes a second call, or one without serve, do nothing.
  if (connection_.isEmpty()) return;
  QDBusConnection bus(connection_);
  bus.unregisterService("org.freedesktop.Notifications");
  bus.unregisterObject("/org/freedesktop/Notifications");
  QDBusConnection::disconnectFromBus(connection_);
  connection_.clear();
}

uint NotificationService::Notify(const QString& appName, uint replacesId, const QString& icon,
                                 const QString& summary, const QString& body, const QStringList&,
                                 const QVariantMap& hints, int timeout) {
  received.append({appName, replacesId, icon, summary, body, hints, timeout});
  // The size is taken after appending, so the first id is 41 and the next 42. A call that replaces
  // a notification gets a new id too.
  return 40 + static_cast<uint>(received.size());
}

}  // namespace kav::test
