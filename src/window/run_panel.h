// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The status bar's second panel: the run's statistics in one line, the whole table in its
// tooltip and accessible description. It also keeps the run's records for export.
#pragma once

#include <QLabel>

#include <vector>

#include "run_export.h"
#include "run_statistics.h"

class RunPanel : public QLabel {
  Q_OBJECT

 public:
  explicit RunPanel(QWidget* parent = nullptr);

  // A new run: no loops, empty text; a written run, unless made endless.
  void startRun();
  void addLoop(const kav::RunRecord& record);

  // A run without an end: statistics in bounded memory with unresolved names counted as lost,
  // and only the most recent loops' records kept (kRecentRecords to a tenth more, as many as the
  // bar chart keeps bars, whose details they give; the history keeps them all). Until the next
  // startRun().
  void makeEndless();
  bool endless() const { return endless_; }
  static constexpr std::size_t kRecentRecords = 1000;

  // Every loop of a written run; of an endless one the most recent.
  const std::vector<kav::RunRecord>& records() const { return records_; }
  // The loops of the run that are no longer among records().
  std::size_t recordsDropped() const { return dropped_; }
  const kav::stats::RunStatistics& statistics() const { return statistics_; }

 private:
  void showStatistics();

  std::vector<kav::RunRecord> records_;
  kav::stats::RunStatistics statistics_;
  bool endless_ = false;
  std::size_t dropped_ = 0;
};
