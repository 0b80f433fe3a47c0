// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A D-Bus daemon of the test's own, that reaches nothing outside it (no service files, so
// nothing is activated), and a desktop notification service of the test's own that records what
// it is sent, under the names of the calls that freedesktop notification servers answer.
#pragma once

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

namespace kav::test {

class TestSessionBus {
 public:
  TestSessionBus() = default;
  ~TestSessionBus();
  TestSessionBus(const TestSessionBus&) = delete;
  TestSessionBus& operator=(const TestSessionBus&) = delete;

  // Starts the daemon; its address, or empty where it did not start.
  QString start();
  QString address() const { return address_; }
  // A path in the daemon's folder where no bus listens.
  QString nowhere() const { return "unix:path=" + dir_.filePath("no-bus"); }

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
};

struct Notification {
  QString appName;
  uint replacesId = 0;
  QString icon;
  QString summary;
  QString body;
  QVariantMap hints;
  int timeout = 0;
};

// Register it on a bus as /org/freedesktop/Notifications and take the name
// org.freedesktop.Notifications: serve(connection) does both.
class NotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList capabilities{"body"};
  QList<Notification> received;

  // Connects to the bus at address under name and serves there; false where it could not.
  bool serve(const QString& address, const QString& name);
  // Gives the name up and leaves the bus.
  void stop();

 public slots:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout);

 private:
  QString connection_;
};

}  // namespace kav::test
