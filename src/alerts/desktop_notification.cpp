// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "desktop_notification.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace kav::alerts {

namespace {

// Shows alert changes as desktop notifications over D-Bus, without blocking. The server's
// capabilities are asked for before the first message, because they decide how the body is
// written. After that one Notify call runs at a time, and its answer gives the id the next call
// replaces, so a single bubble follows the state. A message that cannot go out yet waits in a
// single slot, which the answer to either call empties.
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 5000;
constexpr char kDesktopEntry[] = "org.kavping.KavPing";  // also the icon's name

QDBusMessage call(const char* method) {
  return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// The categories freedesktop notification servers know, by state.
QString category(State state) {
  switch (state) {
    case State::Down: return "network.disconnected";
    case State::Up: return "network.connected";
    case State::Slow:
    case State::Lossy: return "network";
  }
  return "network";
}

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {}

// The session bus is connected to on first use, unless a connection was given to the constructor.
QDBusConnection& DesktopNotifier::bus() {
  if (!bus_) bus_ = QDBusConnection::sessionBus();
  return *bus_;
}

void DesktopNotifier::notify(const AlertEvent& event) {
  Message message;
  message.summary = QString::fromStdString(event.loop.host + " is " + stateName(event.to));
  message.body = QString::fromStdString(event.reason);
  message.critical = event.to == State::Down;
  message.state = event.to;
  if (!bus().isConnected()) {
    emit failed("no session bus: " + bus().lastError().message());
    return;
  }
  // One call at a time: the next replaces the bubble the last one's answer names.
  if (capabilities_ && !sending_) {
    send(message);
    return;
  }
  // A newer message overwrites the waiting one: if down is being sent when slow and then up
  // arrive, up is shown next and slow never is.
  waiting_ = message;
  if (!capabilities_) askCapabilities();
}

void DesktopNotifier::askCapabilities() {
  if (asking_) return;
  asking_ = true;
  auto* watcher =
      new QDBusPendingCallWatcher(bus().asyncCall(call("GetCapabilities"), kCallTimeoutMs), this);
  // With this as the context, the lambda is not run once the notifier is gone.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    asking_ = false;
    const QDBusPendingReply<QStringList> reply = *w;
    std::optional<Message> message = std::move(waiting_);
    // Emptied before the error check, so a failed question drops the waiting message too.
    waiting_.reset();
    if (reply.isError()) {
      // Asked again at the next change.
      emit failed(reply.error().message());
      return;
    }
    capabilities_ = reply.value();
    if (message) send(*message);
  });
}

// Needs capabilities_ to be set and no other Notify call to be under way.
void DesktopNotifier::send(const Message& message) {
  QString body = message.body;
  // Escaped only for servers that parse markup; others would show "&lt;" literally in place of
  // "<".
  if (capabilities_->contains("body-markup")) body = body.toHtmlEscaped();
  const QVariantMap hints{
      {"urgency", QVariant::fromValue<uchar>(message.critical ? 2 : 1)},
      {"category", category(message.state)},
      {"desktop-entry", QString(kDesktopEntry)},
  };
  QDBusMessage notify = call("Notify");
  // The order and types of these arguments are fixed by the notification interface. The -1 leaves
  // the display time to the server.
  notify << QString("KavPing") << lastId_ << QString(kDesktopEntry) << message.summary << body
         << QStringList() << hints << -1;
  sending_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(notify, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    // Cleared before anything else, as the waiting message may be sent from this same handler.
    sending_ = false;
    const QDBusPendingReply<uint> reply = *w;
    if (reply.isError()) {
      // The service went away: ask what the next one can do.
      capabilities_.reset();
      emit failed(reply.error().message());
      // The failed message is not sent again, but one that came in meanwhile goes out once the
      // capabilities are known.
      if (waiting_) askCapabilities();
      return;
    }
    lastId_ = reply.value();
    emit delivered(lastId_);
    if (waiting_) {
      const Message next = *waiting_;
      // The slot is copied and emptied before sending, so the message is not sent twice.
      waiting_.reset();
      send(next);
    }
  });
}

}  // namespace kav::alerts
