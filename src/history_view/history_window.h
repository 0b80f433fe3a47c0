// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The History window: the list of past runs (host, start, length, loss, median), the chosen
// run's time line, the visible span's statistics as selectable text, and Export Run… for any
// run. It takes a store, or a run's loops where history is off; never the main window.
//
// Wiring: make one with the program's HistoryStore (or null), show it from the menus; call
// loopAdded() for each loop the store kept, so a run on view grows; reloadRuns() when a run
// begins or ends. openRun() shows a run by its id (the current run's, for example).
#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "history_store.h"
#include "history_time_line.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

class HistoryWindow : public QWidget {
  Q_OBJECT

 public:
  // store: not owned, may be null or closed (the list then says history is off).
  explicit HistoryWindow(kav::history::HistoryStore* store, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  void reloadRuns();
  // Shows a run of the store; false when there is no such run.
  bool openRun(qint64 run);
  qint64 shownRun() const { return shownRun_; }
  // A loop the store just kept: the run on view grows. Run 0 is the run shown from records.
  void loopAdded(qint64 run, const kav::RunRecord& record);
  // A mark for the run on view, as it comes (an alert state changed).
  void eventAdded(qint64 run, const TimeLineEvent& event);
  // A run that is in no store (history off): drawn, exported from these records, not listed.
  void showRecords(const QString& host, const std::vector<kav::RunRecord>& records, int intervalMs,
                   int timeoutMs);
  // Marks on the shown run's time line beside the store's events (alert states).
  void setEvents(std::vector<TimeLineEvent> events);

  // Writes the shown run's CSV; false with a reason for the user.
  bool exportShownRun(const QString& path, QString* error) const;

  HistoryTimeLine* timeLine() const { return timeLine_; }
  QTreeWidget* runList() const { return runs_; }
  QPlainTextEdit* statisticsText() const { return statistics_; }

 private:
  void showStatistics();
  void exportRun();
  void showSeries(const QString& title);

  kav::history::HistoryStore* store_;
  std::unique_ptr<kav::history::RoundTripSeries> series_;
  std::vector<kav::RunRecord> records_;  // only for a run in no store
  qint64 shownRun_ = 0;
  QLabel* status_;
  QTreeWidget* runs_;
  HistoryTimeLine* timeLine_;
  QPlainTextEdit* statistics_;
  QPushButton* export_;
};
