#include "run_panel.h"

RunPanel::RunPanel(QWidget* parent) : QLabel(parent) {
  setObjectName("StatisticsPanel");
  setAccessibleName("Statistics");
  setTextFormat(Qt::PlainText);
  // Like the window's other values, no Tab stop: a screen reader's status-bar and review
  // commands read it, its description the whole table.
  setFocusPolicy(Qt::NoFocus);
}

void RunPanel::startRun() {
  records_.clear();
  statistics_.clear();
  showStatistics();
}

void RunPanel::addLoop(const kav::RunRecord& record) {
  records_.push_back(record);
  statistics_.add(record.result);
  showStatistics();
}

void RunPanel::showStatistics() {
  setText(QString::fromStdString(statistics_.summaryText()));
  const QString table = QString::fromStdString(statistics_.tableText());
  // Plain text: failure texts carry addresses from the network.
  setToolTip(table.isEmpty() ? QString() : "<pre>" + table.toHtmlEscaped() + "</pre>");
  setAccessibleDescription(table);
}
