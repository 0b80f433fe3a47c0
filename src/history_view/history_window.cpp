// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "history_window.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "history_accessibility.h"
#include "run_statistics.h"

using kav::history::RunSummary;

namespace {

// Shows runs from a HistoryStore, or records handed in directly, as a list, a time line and a
// table of figures. openRun() and showRecords() each build a series, give it to the time line and
// set shownRun_; from then on loopAdded() and eventAdded() drop what belongs to another run. An id
// of 0 stands for records kept in records_, other ids for runs in the store, and the export picks
// its source by that. The window owns the series and the time line borrows it.
QString lengthText(qint64 milliseconds) {
  const qint64 s = (milliseconds + 500) / 1000;
  // 65000 ms gives "1:05" and 3665000 ms gives "1:01:05"; the leading number is never padded.
  if (s < 3600) return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
  return QString("%1:%2:%3")
      .arg(s / 3600)
      .arg(s % 3600 / 60, 2, 10, QChar('0'))
      .arg(s % 60, 2, 10, QChar('0'));
}

QStringList rowOf(const RunSummary& run) {
  // The order of the cells must match the header labels set in the constructor.
  return {run.host, run.start.toString("yyyy-MM-dd HH:mm:ss"), lengthText(run.lengthMs),
          QString::fromStdString(kav::stats::formatPercent(run.lossPercent())) + "%",
          run.medianUs
              ? QString::fromStdString(kav::stats::formatMilliseconds(*run.medianUs)) + " ms"
              : QString("–")};
}

}  // namespace

HistoryWindow::HistoryWindow(kav::history::HistoryStore* store, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store) {
  // Comes before the time line is created, so that a screen reader's first question about it
  // already finds the factory.
  installHistoryAccessibility();
  setObjectName("HistoryWindow");
  setWindowTitle("History");

  status_ = new QLabel(this);
  status_->setTextFormat(Qt::PlainText);  // it names files, whose names are anybody's
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  runs_ = new QTreeWidget(this);
  runs_->setObjectName("Runs");
  runs_->setAccessibleName("Past runs");
  runs_->setRootIsDecorated(false);
  runs_->setUniformRowHeights(true);
  runs_->setHeaderLabels({"Host", "Start", "Length", "Loss", "Median"});
  runs_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // This policy builds the context menu from the widget's own actions, which is why exportAction
  // is added to runs_ below.
  runs_->setContextMenuPolicy(Qt::ActionsContextMenu);

  timeLine_ = new HistoryTimeLine(this);

  statistics_ = new QPlainTextEdit(this);
  statistics_->setObjectName("SpanStatistics");
  statistics_->setAccessibleName("Statistics of the visible span");
  statistics_->setReadOnly(true);
  statistics_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  statistics_->setLineWrapMode(QPlainTextEdit::NoWrap);
  statistics_->setMinimumWidth(
      statistics_->fontMetrics().horizontalAdvance("From: 0000-00-00 00:00:00") + 30);

  auto* zoomIn = new QPushButton("Zoom &In", this);
  auto* zoomOut = new QPushButton("Zoom &Out", this);
  auto* whole = new QPushButton("&Whole Run", this);
  export_ = new QPushButton("&Export Run…", this);
  connect(zoomIn, &QPushButton::clicked, timeLine_, &HistoryTimeLine::zoomIn);
  connect(zoomOut, &QPushButton::clicked, timeLine_, &HistoryTimeLine::zoomOut);
  connect(whole, &QPushButton::clicked, timeLine_, &HistoryTimeLine::showWholeRun);
  connect(export_, &QPushButton::clicked, this, &HistoryWindow::exportRun);
  auto* exportAction = new QAction("Export Run…", runs_);
  connect(exportAction, &QAction::triggered, this, &HistoryWindow::exportRun);
  runs_->addAction(exportAction);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {zoomIn, zoomOut, whole}) buttons->addWidget(button);
  buttons->addStretch(1);
  buttons->addWidget(export_);

  auto* lower = new QSplitter(Qt::Horizontal, this);
  lower->addWidget(timeLine_);
  lower->addWidget(statistics_);
  lower->setStretchFactor(0, 1);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(runs_);
  split->addWidget(lower);
  split->setStretchFactor(1, 1);
  split->setSizes({runs_->fontMetrics().height() * 8, 10000});

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);
  setTabOrder(runs_, timeLine_);
  setTabOrder(timeLine_, statistics_);
  setTabOrder(statistics_, zoomIn);

  connect(runs_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // The current item can become null, and then the run shown stays. The id comes from the first
    // cell's user data, where reloadRuns() puts it.
    if (item != nullptr) openRun(item->data(0, Qt::UserRole).toLongLong());
  });
  connect(timeLine_, &HistoryTimeLine::spanChanged, this, &HistoryWindow::showStatistics);
  resize(1000, 640);
  // These two come last because they use the status line, list, time line, statistics and export
  // button made above.
  reloadRuns();
  showStatistics();
}

// Members are destroyed before QWidget deletes its children, so the time line would outlive
// series_ with a pointer to it.
HistoryWindow::~HistoryWindow() { timeLine_->setSeries(nullptr); }

void HistoryWindow::reloadRuns() {
  // Clearing and refilling the list changes its current item; unblocked, that would open a run
  // through openRun().
  const QSignalBlocker quiet(runs_);
  runs_->clear();
  if (store_ == nullptr || !store_->isOpen()) {
    status_->setText(store_ != nullptr && !store_->message().isEmpty()
                         ? store_->message()
                         : "History is off: past runs are not kept.");
    status_->show();
    return;
  }
  status_->hide();
  for (const RunSummary& run : store_->runs()) {
    auto* item = new QTreeWidgetItem(runs_, rowOf(run));
    item->setData(0, Qt::UserRole, run.id);
    // Clearing dropped the selection, so the run still shown is marked again.
    if (run.id == shownRun_) runs_->setCurrentItem(item);
  }
}

bool HistoryWindow::openRun(qint64 run) {
  if (store_ == nullptr) return false;
  const auto summary = store_->run(run);
  auto series = store_->series(run);
  // Nothing has been changed up to here, so a run that cannot be read leaves the present view as
  // it was.
  if (!summary || series == nullptr) return false;
  shownRun_ = run;
  records_.clear();
  // This frees the old series while the time line still points to it. Until showSeries() sets the
  // new one, only calls that do not read the series may go to it; setEvents() merely schedules a
  // repaint.
  series_ = std::move(series);
  std::vector<TimeLineEvent> marks;
  for (const auto& event : store_->events(run))
    marks.push_back({event.time.toMSecsSinceEpoch(), event.text, {}});
  timeLine_->setEvents(std::move(marks));
  showSeries(summary->host);
  // The run may have been opened by code and not from the list, so its row is selected here; the
  // blocker keeps that from calling openRun() again.
  const QSignalBlocker quiet(runs_);
  for (int i = 0; i < runs_->topLevelItemCount(); ++i)
    if (runs_->topLevelItem(i)->data(0, Qt::UserRole).toLongLong() == run)
      runs_->setCurrentItem(runs_->topLevelItem(i));
  return true;
}

void HistoryWindow::showSeries(const QString& title) {
  timeLine_->setSeries(series_.get());
  setWindowTitle("History – " + title);
  export_->setEnabled(true);
  // Needed even after setSeries(), which emits spanChanged() only if the new run's span differs
  // from the old one.
  showStatistics();
}

void HistoryWindow::loopAdded(qint64 run, const kav::RunRecord& record) {
  if (run != shownRun_ || series_ == nullptr) return;
  // Records are kept only for id 0, where exportShownRun() writes them itself; for other ids the
  // store does the export.
  if (run == 0) records_.push_back(record);
  series_->add({record.time.toMSecsSinceEpoch(), record.result.roundTripUs,
                kav::history::loopKindOf(record.result)});
  timeLine_->seriesGrew();
  // A zoomed view keeps its span and sends no signal, yet the new loop may lie within it.
  showStatistics();
}

void HistoryWindow::showRecords(const QString& host, const std::vector<kav::RunRecord>& records,
                                int intervalMs, int timeoutMs) {
  shownRun_ = 0;
  records_ = records;
  // Widening the first term makes the whole sum 64 bits wide, so large values cannot overflow an
  // int; 1000 and 2000 give 4000.
  series_ = std::make_unique<kav::history::RoundTripSeries>(qint64{intervalMs} + timeoutMs + 1000);
  for (const kav::RunRecord& record : records)
    series_->add({record.time.toMSecsSinceEpoch(), record.result.roundTripUs,
                  kav::history::loopKindOf(record.result)});
  // Removes the marks of the run shown before.
  timeLine_->setEvents({});
  showSeries(host);
}

void HistoryWindow::eventAdded(qint64 run, const TimeLineEvent& event) {
  if (run != shownRun_ || series_ == nullptr) return;
  std::vector<TimeLineEvent> events = timeLine_->events();
  events.push_back(event);
  timeLine_->setEvents(std::move(events));
}

void HistoryWindow::setEvents(std::vector<TimeLineEvent> events) {
  timeLine_->setEvents(std::move(events));
}

void HistoryWindow::showStatistics() {
  const QString text = series_ != nullptr ? timeLine_->tableText() : "No run chosen.";
  // Setting the text would reset the reader's selection and scroll position, so it is left alone
  // while the figures stay the same.
  if (statistics_->toPlainText() != text) statistics_->setPlainText(text);
  export_->setEnabled(series_ != nullptr);
}

bool HistoryWindow::exportShownRun(const QString& path, QString* error) const {
  if (shownRun_ != 0 && store_ != nullptr) return store_->exportRun(shownRun_, path, error);
  // The message is written without a test for null, so callers must pass a valid pointer.
  if (series_ == nullptr) {
    *error = "No run is shown.";
    return false;
  }
  return kav::saveFile(path, kav::runCsv(records_), error);
}

void HistoryWindow::exportRun() {
  // The list's context menu action is not disabled along with the button, so it can arrive here
  // with no run shown.
  if (series_ == nullptr) return;
  const QString path =
      QFileDialog::getSaveFileName(this, "Export Run", "run.csv", "CSV file (*.csv)");
  // The dialog returns an empty path when it is cancelled.
  if (path.isEmpty()) return;
  QString error;
  if (!exportShownRun(path, &error))
    QMessageBox::warning(this, "Export Run", error + "\nNothing was saved.");
}
