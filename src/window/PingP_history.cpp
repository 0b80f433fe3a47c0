// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What the window adds for those who leave it pinging for hours: continuous runs, which go on
// until Cancel, a host edit or close and never ask their question; the history store, which
// keeps runs over restarts; and the History window. With none of it asked for, a run is as
// written and no file is written.
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QTimer>

#include <functional>
#include <utility>

#include "PingP.h"
#include "alert_settings.h"
#include "application_exceptions.h"
#include "command_line.h"
#include "history_store.h"
#include "history_window.h"
#include "round_trip_bar_chart.h"
#include "run_outputs.h"
#include "run_panel.h"

namespace {

// What a continuous run keeps of what would grow with it: the bars, as many as the run's
// records for their details, and the log's lines.
constexpr int kEndlessBars = static_cast<int>(RunPanel::kRecentRecords);
constexpr int kEndlessLogLines = 10000;

// Where Keep History and the retention are kept, beside the alerts' settings.
constexpr char kKeepHistoryKey[] = "History/KeepHistory";
constexpr char kRetentionKey[] = "History/RetentionDays";

QSettings programSettings() {
  return QSettings(kav::alerts::settingsFilePath(), QSettings::IniFormat);
}

// A double click on a widget runs an action: the statistics open the History window.
class DoubleClickOpens : public QObject {
 public:
  DoubleClickOpens(QWidget* widget, std::function<void()> open)
      : QObject(widget), open_(std::move(open)) {
    widget->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonDblClick) return false;
    open_();
    return true;
  }

 private:
  std::function<void()> open_;
};

}  // namespace

void TPingForm::BuildHistoryControls() {
  historyStore_ = std::make_unique<kav::history::HistoryStore>();

  PingContinuously1 = new QAction("Ping Continuously", this);
  PingContinuously1->setObjectName("PingContinuously1");
  PingContinuously1->setCheckable(true);
  PingContinuously1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
  KeepHistory1 = new QAction("Keep History", this);
  KeepHistory1->setObjectName("KeepHistory1");
  KeepHistory1->setCheckable(true);
  KeepHistory1->setChecked(programSettings().value(kKeepHistoryKey, false).toBool());
  History1 = new QAction("History…", this);
  History1->setObjectName("History1");
  History1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
  // Their shortcuts work anywhere in the window, as F1 does.
  addActions({PingContinuously1, History1});
  // Only the user's own changes: the command line's are not kept.
  connect(PingContinuously1, &QAction::triggered, this,
          [this] { kav::runHandler([this] { PingContinuouslyClick(); }); });
  connect(KeepHistory1, &QAction::triggered, this,
          [this] { kav::runHandler([this] { KeepHistoryClick(); }); });
  connect(History1, &QAction::triggered, this,
          [this] { kav::runHandler([this] { History1Click(); }); });

  auto* separator = new QAction(this);
  separator->setSeparator(true);
  DisplayMemo->addActions({separator, PingContinuously1, KeepHistory1, History1});
  for (QMenu* popup : {C1Popup, C2Popup}) {
    popup->addSeparator();
    popup->addActions({PingContinuously1, KeepHistory1, History1});
  }
  new DoubleClickOpens(StatisticsPanel, [this] { kav::runHandler([this] { History1Click(); }); });
}

void TPingForm::ApplyHistory(const kav::CommandLine& commandLine) {
  if (commandLine.intervalMs) Timer1->setInterval(*commandLine.intervalMs);
  PingContinuously1->setChecked(commandLine.continuous);
  if (commandLine.keepHistory) {
    KeepHistory1->setChecked(*commandLine.keepHistory);
    noHistory_ = !*commandLine.keepHistory;
  }
  historyDays_ = commandLine.historyDays.value_or(
      programSettings()
          .value(kRetentionKey, kav::history::HistoryStore::kDefaultRetentionDays)
          .toInt());
  // Where history is wanted, the store opens now, and old loops go at start, not mid-run.
  if (!noHistory_ && (KeepHistory1->isChecked() || commandLine.continuous)) OpenHistory();
}

void TPingForm::PingContinuouslyClick() {
  // A run under way that the user lets go on; turned off, it ends as a written one at its next
  // loop, with its question.
  if (PingContinuously1->isChecked() && PingRunState::PingCount() != 0 && !runEndless_)
    MakeRunEndless();
  FollowHistoryToggles();
}

void TPingForm::KeepHistoryClick() {
  auto settings = programSettings();
  settings.setValue(kKeepHistoryKey, KeepHistory1->isChecked());
  settings.sync();
  if (KeepHistory1->isChecked()) noHistory_ = false;
  FollowHistoryToggles();
}

bool TPingForm::KeepsHistory() const {
  return !noHistory_ && (KeepHistory1->isChecked() || runEndless_);
}

void TPingForm::StartHistoryRun() {
  runEndless_ = false;
  Chart1->SetBarLimit(0);
  DisplayMemo->SetLineLimit(0);
  if (PingContinuously1->isChecked()) MakeRunEndless();
  historyRunShown_ = 0;
  if (KeepsHistory()) BeginHistoryRun();
  // The History window follows the run under way where it showed the last one.
  if (HistoryView != nullptr && HistoryView->isVisible() &&
      (HistoryView->shownRun() == 0 || HistoryView->shownRun() == historyRun_))
    ShowRunInHistory();
}

void TPingForm::MakeRunEndless() {
  runEndless_ = true;
  StatisticsPanel->makeEndless();
  Chart1->SetBarLimit(kEndlessBars);
  DisplayMemo->SetLineLimit(kEndlessLogLines);
}

void TPingForm::FollowHistoryToggles() {
  if (PingRunState::PingCount() == 0) return;
  if (KeepsHistory() && historyRun_ == 0)
    BeginHistoryRun();
  else if (!KeepsHistory() && historyRun_ != 0)
    EndHistoryRun();
}

bool TPingForm::OpenHistory() {
  if (historyStore_->isOpen()) return true;
  if (!historyStore_->open(kav::history::HistoryStore::defaultPath(), historyDays_)) {
    // "History is off: ... is locked by another program."
    Log(historyStore_->message() + " Pinging on without it.");
    return false;
  }
  // A damaged file was moved aside: the user is told where it went.
  if (!historyStore_->message().isEmpty()) Log("History: " + historyStore_->message());
  return true;
}

void TPingForm::BeginHistoryRun() {
  if (!OpenHistory()) return;
  historyRun_ = historyStore_->beginRun({HostText(), Timer1->interval(), Ping1->Timeout()},
                                        QDateTime::currentDateTime());
  if (historyRun_ == 0) {
    HistoryFailed();
    return;
  }
  historyRunShown_ = historyRun_;
  // Kept from mid-run on: the loops so far that the run still holds go in first (all of a
  // written run's).
  for (const kav::RunRecord& record : StatisticsPanel->records()) KeepLoop(record, nullptr);
  if (HistoryView == nullptr) return;
  HistoryView->reloadRuns();
  // Where it showed this run from its records, it now follows it in the store.
  if (HistoryView->isVisible() && HistoryView->shownRun() == 0) ShowRunInHistory();
}

void TPingForm::KeepLoop(const kav::RunRecord& record, const kav::alerts::AlertEvent* change) {
  const QString changeText = change != nullptr ? QString::fromStdString(change->text) : QString();
  if (historyRun_ != 0) {
    const bool kept = historyStore_->addLoop(historyRun_, record) &&
                      (change == nullptr ||
                       historyStore_->addEvent(
                           historyRun_, {record.time, static_cast<int>(change->to), changeText}));
    if (!kept) {
      HistoryFailed();
      return;
    }
  }
  // The History window takes the loops of the run it shows while it is open (run 0: the run
  // under way, shown from its records); opened again, it reads the run afresh.
  if (HistoryView == nullptr || !HistoryView->isVisible()) return;
  HistoryView->loopAdded(historyRun_, record);
  if (change != nullptr)
    HistoryView->eventAdded(historyRun_, {record.time.toMSecsSinceEpoch(), changeText, {}});
}

void TPingForm::EndHistoryRun() {
  if (historyRun_ == 0) return;
  historyStore_->finishRun(std::exchange(historyRun_, 0));
  if (HistoryView != nullptr) HistoryView->reloadRuns();
}

void TPingForm::HistoryFailed() {
  // The store has closed itself; the run pings on, unkept.
  Log(historyStore_->message() + " Pinging on without it.");
  historyRun_ = 0;
  historyRunShown_ = 0;
  if (HistoryView != nullptr) HistoryView->reloadRuns();
}

void TPingForm::History1Click() {
  // Past runs are listed where a history exists, even while this start keeps none; the file
  // is not made for it.
  if (!noHistory_ && !historyStore_->isOpen() &&
      QFileInfo::exists(kav::history::HistoryStore::defaultPath()))
    OpenHistory();
  if (HistoryView == nullptr) HistoryView = new HistoryWindow(historyStore_.get(), this);
  HistoryView->reloadRuns();
  ShowRunInHistory();
  HistoryView->show();
  HistoryView->raise();
  HistoryView->activateWindow();
}

void TPingForm::ShowRunInHistory() {
  if (historyRunShown_ != 0 && HistoryView->openRun(historyRunShown_)) return;
  HistoryView->showRecords(HostText(), StatisticsPanel->records(), Timer1->interval(),
                           Ping1->Timeout());
}
