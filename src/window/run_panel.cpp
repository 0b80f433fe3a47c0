#include "run_panel.h"

RunPanel::RunPanel(QWidget* parent) : QLabel(parent) {
  setObjectName("StatisticsPanel");
  setAccessibleName("Statistics");
  setTextFormat(Qt::PlainText);
  setFocusPolicy(Qt::TabFocus);  // so that a screen reader user can reach the figures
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
