// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "run_jsonl.h"

#include <QDir>
#include <QJsonDocument>

#include <signal.h>
#include <unistd.h>

namespace kav {

namespace {

// A figure that a loop has, or null.
QJsonValue numberOrNull(bool has, double value) { return has ? QJsonValue(value) : QJsonValue(); }

}  // namespace

// A figure the loop lacks is written as null rather than left out, so the same ten keys appear in
// each object.
QJsonObject loopJson(const RunRecord& record) {
  // The outcome decides whether there is a round trip, not the figure: a reply of 0 ms is written
  // as 0, not null.
  const bool reply = record.result.outcome == stats::LoopResult::Outcome::Reply;
  return {
      {"type", "loop"},
      {"loop", record.loop},
      {"time", timeText(record.time)},
      {"host", record.host},
      {"address", record.address.isEmpty() ? QJsonValue() : QJsonValue(record.address)},
      {"outcome", outcomeText(record.result)},
      {"rtt_ms", numberOrNull(reply, record.roundTripMs)},
      {"rtt_precise_ms", numberOrNull(reply, record.result.roundTripUs / 1000.0)},
      {"ttl", numberOrNull(record.ttl >= 0, record.ttl)},
      {"bytes", numberOrNull(record.bytes >= 0, record.bytes)},
  };
}

bool JsonLinesWriter::open(const QString& path, QString* error) {
  ::signal(SIGPIPE, SIG_IGN);
  error_.clear();
  bool opened = false;
  if (path == "-") {
    target_ = "to standard output";
    // QFile does not own a descriptor opened this way, so closing file_ later leaves standard
    // output open.
    opened = file_.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
  } else {
    target_ = QDir::toNativeSeparators(path);
    file_.setFileName(path);
    opened = file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
  }
  if (!opened) *error = "Cannot write " + target_ + ": " + file_.errorString();
  return opened;
}

bool JsonLinesWriter::write(const QJsonObject& object) {
  if (!file_.isOpen()) return false;
  // Compact JSON escapes line breaks inside strings, so the only one in the bytes is the '\n' that
  // ends the object.
  const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
  // A short write counts as a failure too. The message is taken before close(), which resets it,
  // and the closed file then makes later calls return false at the top.
  if (file_.write(line) == line.size()) return true;
  error_ = "Cannot write " + target_ + ": " + file_.errorString();
  file_.close();
  return false;
}

}  // namespace kav
