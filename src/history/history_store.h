// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The history store: every loop of the runs a user keeps, in an SQLite database through Qt
// SQL, so that runs can be reopened, drawn and exported after a restart. Qt Core and Qt SQL.
//
// Use from the window, on its thread:
//   HistoryStore store;
//   if (!store.open()) show(store.message());          // history is off; ping on without it
//   else if (!store.message().isEmpty()) show(...);     // a damaged file was moved aside
//   const qint64 run = store.beginRun({host, intervalMs, timeoutMs}, QDateTime::currentDateTime());
//   each loop:  if (!store.addLoop(run, record)) show(store.message());  // history now off
//   run ends:   store.finishRun(run);
// Every call on a closed store does nothing and returns false, 0 or nothing.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "round_trip_series.h"
#include "run_export.h"

namespace kav::history {

// What a run is started with: what the time line and the list need beyond its loops.
struct RunSettings {
  QString host;           // the host text as typed
  int intervalMs = 1000;  // between a reply and the next loop
  int timeoutMs = 3000;   // of each echo
};

// A past run as the list shows it.
struct RunSummary {
  qint64 id = 0;
  QString host;
  QDateTime start;      // its first loop, or when it began while it has none
  qint64 lengthMs = 0;  // from its start to its last loop
  qint64 loops = 0;
  qint64 received = 0;
  qint64 failed = 0;  // loops without a reply: lost echoes, router errors, unresolved names
  std::optional<double> medianUs;  // of the replies' precise round trips
  int intervalMs = 1000;
  int timeoutMs = 3000;
  bool finished = false;  // finishRun was called; otherwise running, or ended by a crash
  // failed of received + failed, in percent; the time line's marks count the same loops.
  double lossPercent() const;
  // A time between two loops over this is a gap: the interval, the time-out and a second.
  qint64 gapMs() const { return qint64{intervalMs} + timeoutMs + 1000; }
};

// A mark on a run's time line: a change of state the caller keeps beside the loops (alerts).
struct HistoryEvent {
  QDateTime time;
  int kind = 0;  // the caller's own numbering
  QString text;  // what a screen reader says and the mark's tooltip shows
};

// How a loop draws on the time line.
LoopKind loopKindOf(const stats::LoopResult& result);

class HistoryStore {
 public:
  static constexpr int kDefaultRetentionDays = 90;
  // The schema this build writes; open() migrates every earlier one to it.
  static constexpr int kSchemaVersion = 2;

  HistoryStore();
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // $XDG_DATA_HOME/kavping/history.sqlite, XDG_DATA_HOME defaulting to ~/.local/share.
  static QString defaultPath();

  // Opens or creates the database, in WAL mode; migrates an earlier schema and deletes the
  // loops older than retentionDays (0 or less keeps all). False when history cannot be kept
  // (the file is locked, read-only, from a newer version, or damaged and cannot be moved
  // aside): message() says why. A damaged file is renamed to "<name>.damaged-YYYYMMDD-HHMMSS"
  // and a new one started: true, with message() saying so. The user's file is never deleted.
  bool open(const QString& path = defaultPath(), int retentionDays = kDefaultRetentionDays);
  void close();
  bool isOpen() const;
  QString path() const;
  // A sentence for the user about the last problem; empty when there was none.
  QString message() const;

  // A new run; its id, or 0 when history is off.
  qint64 beginRun(const RunSettings& settings, const QDateTime& start);
  // Keeps one loop, committed before it returns, so a crash loses at most the loop in flight.
  // The run's host is the record's host. On a failure the store closes itself and message()
  // says why: the caller shows it and pings on.
  bool addLoop(qint64 run, const RunRecord& record);
  bool addEvent(qint64 run, const HistoryEvent& event);
  // Notes the run's median, so that the list need not read its loops again.
  bool finishRun(qint64 run);

  // Newest first.
  std::vector<RunSummary> runs() const;
  std::optional<RunSummary> run(qint64 id) const;
  // Hands over the run's loops in order, one at a time: memory does not grow with the run.
  bool readRun(qint64 run, const std::function<void(const RunRecord&)>& each) const;
  // The run's loops on a time line, gaps by its settings; null when there is no such run.
  std::unique_ptr<RoundTripSeries> series(qint64 run) const;
  std::vector<HistoryEvent> events(qint64 run) const;
  // Writes the run as CSV (runCsv's format) in parts; false with a reason for the user.
  bool exportRun(qint64 run, const QString& path, QString* error) const;

  // Moves the write-ahead log into the database and empties it.
  bool checkpoint();

 private:
  struct Private;
  std::unique_ptr<Private> d;
};

}  // namespace kav::history
