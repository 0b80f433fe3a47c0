// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What a run is saved as: one record a loop, written as CSV (RFC 4180), and files written in
// full or not at all. Qt Core only, so that tables of records can test it without a window.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "run_statistics.h"

namespace kav {

// One loop of a run, as the window saw it.
struct RunRecord {
  int loop = 0;
  QDateTime time;   // when its answer (or failure) came
  QString host;     // the host text as typed
  QString address;  // what it resolved to; empty for an unknown host or a cancelled lookup
  stats::LoopResult result;
  std::uint32_t roundTripMs = 0;  // of a reply, in the written whole milliseconds
  int ttl = -1;                   // of the reply; -1 without one
  int bytes = -1;                 // of the reply's data; -1 without one
};

// A time as the CSV and JSON Lines write it: ISO 8601 with milliseconds and the local offset,
// 2024-03-09T14:05:07.089+01:00.
QString timeText(const QDateTime& time);

// The outcome column's text: "reply", the failure's text, "unknown host" or "cancelled".
QString outcomeText(const stats::LoopResult& result);

// One CSV field: quoted where it holds a comma, quote or line break, quotes doubled, and
// prefixed with ' where it starts like a spreadsheet formula (= + - @, tab or CR).
QString csvField(const QString& text);

// The header row and a row a record, lines ending in CRLF, UTF-8:
// loop,time,host,address,outcome,rtt_ms,rtt_precise_ms,ttl,bytes; both round trips empty where
// no reply came.
QByteArray runCsv(const std::vector<RunRecord>& records);

// Why nothing can be saved to path, for the user: its folder does not exist, takes no new file,
// or path is a folder. Empty where it can.
QString unwritableReason(const QString& path);

// Writes bytes to path through a temporary file that replaces it only once complete, so a
// failed write leaves what was there. False with a reason for the user.
bool saveFile(const QString& path, const QByteArray& bytes, QString* error);
// The same, with the bytes written by `write` in as many parts as it likes, so that a long run
// need not be held in memory; its false (a failed part) leaves what was there.
bool saveFile(const QString& path, const std::function<bool(QIODevice& file)>& write,
              QString* error);

}  // namespace kav
