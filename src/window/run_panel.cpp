// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "run_panel.h"

#include <QAccessible>

RunPanel::RunPanel(QWidget* parent) : QLabel(parent) {
  setObjectName("StatisticsPanel");
  setAccessibleName("Statistics");
  setTextFormat(Qt::PlainText);
  // Like the window's other values, no Tab stop: a screen reader's status-bar and review
  // commands read its figures, and its description holds the whole table.
  setFocusPolicy(Qt::NoFocus);
}

void RunPanel::startRun() {
  records_.clear();
  dropped_ = 0;
  endless_ = false;
  statistics_ = {};
  showStatistics();
}

void RunPanel::makeEndless() {
  endless_ = true;
  statistics_.setBounded(true);
  statistics_.setUnresolvedLost(true);
  showStatistics();
}

void RunPanel::addLoop(const kav::RunRecord& record) {
  // Dropped a tenth at a time, so that each loop does not move all the others.
  if (endless_ && records_.size() >= kRecentRecords + kRecentRecords / 10) {
    const std::size_t excess = records_.size() - kRecentRecords;
    records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(excess));
    dropped_ += excess;
  }
  records_.push_back(record);
  statistics_.add(record.result);
  showStatistics();
}

void RunPanel::showStatistics() {
  const QString old = text();
  setText(QString::fromStdString(statistics_.summaryText()));
  // Its text is offered to screen readers as text: tell them it changed.
  QAccessibleTextUpdateEvent update(this, 0, old, text());
  QAccessible::updateAccessibility(&update);
  const QString table = QString::fromStdString(statistics_.tableText());
  // Plain text: failure texts carry addresses from the network.
  setToolTip(table.isEmpty() ? QString() : "<pre>" + table.toHtmlEscaped() + "</pre>");
  setAccessibleDescription(table);
}
