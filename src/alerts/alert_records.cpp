// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "alert_records.h"

namespace kav::alerts {

namespace {

// Converts between the loops' records and the alert monitor, then turns a change of state into
// JSON. A record's result goes to the monitor with a LoopInfo built from the same record, and the
// event that comes back, if there is one, can be written out as a JSON object. Time crosses as
// milliseconds since the epoch in both directions, so a loop keeps its instant whatever the local
// time zone is.
QJsonValue orNull(const std::optional<double>& value) {
  return value ? QJsonValue(*value) : QJsonValue();
}

// Empty text stands for "not there", so it becomes null instead of "", as with the address of a
// name that did not resolve.
QJsonValue orNull(const std::string& text) {
  return text.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(text));
}

}  // namespace

LoopInfo loopInfo(const RunRecord& record) {
  const std::chrono::system_clock::time_point time{
      std::chrono::milliseconds(record.time.toMSecsSinceEpoch())};
  return {record.loop, time, record.host.toStdString(), record.address.toStdString()};
}

std::optional<AlertEvent> addRecord(AlertMonitor& monitor, const RunRecord& record) {
  return monitor.add(record.result, loopInfo(record));
}

QDateTime eventTime(const AlertEvent& event) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(event.loop.time.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count());
}

QJsonObject alertJson(const AlertEvent& event) {
  const Figures& figures = event.figures;
  // Counts and the loss are written as plain numbers, 0 included; only the fields passed through
  // orNull can be null.
  return {
      {"type", "state"},
      {"state", stateName(event.to)},
      {"previous", stateName(event.from)},
      {"loop", event.loop.loop},
      {"time", timeText(eventTime(event))},
      {"host", QString::fromStdString(event.loop.host)},
      {"address", orNull(event.loop.address)},
      {"text", QString::fromStdString(event.text)},
      {"failed_in_row", figures.failedInRow},
      {"replies_in_row", figures.repliesInRow},
      {"window_loops", figures.windowLoops},
      {"window_lost", figures.windowLost},
      {"loss_percent", figures.lossPercent},
      {"median_ms", orNull(figures.medianMs)},
      {"last_rtt_ms", orNull(figures.lastRoundTripMs)},
      {"last_failure", orNull(figures.lastFailure)},
  };
}

}  // namespace kav::alerts
