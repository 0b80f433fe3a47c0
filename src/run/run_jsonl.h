// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A run as JSON Lines, for scripts that follow it live (jq, tail -f): one object a line, each
// written and flushed whole. A loop is the CSV's fields, typed:
//   {"type":"loop","loop":3,"time":"2024-03-09T14:05:07.089+01:00","host":"peer.lab.test",
//    "address":"198.18.1.2","outcome":"reply","rtt_ms":1,"rtt_precise_ms":1.13,"ttl":63,
//    "bytes":32}
// with null for what a loop has not: no address for an unknown host; no round trip, TTL or
// size without a reply. Other objects (changes of alert state) carry their own "type".
// Qt Core only.
#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>

#include "run_export.h"

namespace kav {

QJsonObject loopJson(const RunRecord& record);

// Writes objects one a line to a file, appended to, or to standard output ("-").
class JsonLinesWriter {
 public:
  // False with a reason for the user where the file cannot be opened. Ignores SIGPIPE for the
  // whole process: a reader that goes away (jq ended, a closed pipe) must not end the program.
  bool open(const QString& path, QString* error);
  bool isOpen() const { return file_.isOpen(); }
  // One line, in one write. After a failed write (a full disk, a reader gone) nothing more is
  // written: false, with errorString() for the user.
  bool write(const QJsonObject& object);
  QString errorString() const { return error_; }

 private:
  QFile file_;
  QString target_;  // for messages: the path, or "to standard output"
  QString error_;
};

}  // namespace kav
