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

  // A new run: no loops, empty text.
  void startRun();
  void addLoop(const kav::RunRecord& record);

  const std::vector<kav::RunRecord>& records() const { return records_; }
  const kav::stats::RunStatistics& statistics() const { return statistics_; }

 private:
  void showStatistics();

  std::vector<kav::RunRecord> records_;
  kav::stats::RunStatistics statistics_;
};
