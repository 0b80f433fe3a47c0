// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A desktop notification for each change of alert state, through the freedesktop Notifications
// service (org.freedesktop.Notifications on the session bus). Every call is asynchronous, so the
// run never waits; where no bus or no service answers, nothing happens (and a later change tries
// again, since a notification server may start meanwhile). Each notification replaces the one
// before, so that a host that flaps leaves one bubble, not a pile: one call is made at a time,
// and of the changes that come while it is unanswered only the newest is sent after it. Down is
// sent as critical, the rest as normal. The summary is "peer.lab.test is down", the body the
// figures; where the server reads markup in the body (its "body-markup" capability), the body is
// escaped.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "alert_state.h"

namespace kav::alerts {

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  // On the session bus, reached at the first notification.
  explicit DesktopNotifier(QObject* parent = nullptr);
  // On the given bus (tests start a bus of their own).
  explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

  // Sends the change, or keeps it (in place of any kept before) until the service has said
  // what it can do. Returns at once.
  void notify(const AlertEvent& event);

 signals:
  // The service took the notification and gave it this id.
  void delivered(uint id);
  // No service answered, or it refused: D-Bus's error text.
  void failed(const QString& error);

 private:
  struct Message {
    QString summary;
    QString body;
    bool critical = false;
    State state = State::Up;
  };
  QDBusConnection& bus();
  void askCapabilities();
  void send(const Message& message);

  std::optional<QDBusConnection> bus_;
  std::optional<QStringList> capabilities_;  // known once the service answered
  bool asking_ = false;
  bool sending_ = false;            // a Notify call has not been answered yet
  std::optional<Message> waiting_;  // the newest change not sent yet
  uint lastId_ = 0;                 // the notification the next one replaces; 0: none
};

}  // namespace kav::alerts
