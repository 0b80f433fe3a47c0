// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What the window adds beside its written behaviour: the run's records and statistics, the
// statistics panel in the status bar, and saving the log and the run from the log's menu.
#include <QAction>
#include <QChart>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>

#include <cmath>
#include <optional>
#include <utility>

#include "PingP.h"
#include "about_box.h"
#include "alert_state.h"
#include "chart_image.h"
#include "command_line.h"
#include "history_store.h"
#include "message_boxes.h"
#include "round_trip_bar_chart.h"
#include "round_trip_summary_chart.h"
#include "run_export.h"
#include "run_outputs.h"
#include "run_panel.h"
#include "socket_services.h"

namespace {

// The details of the bar under the pointer: loop, precise round trip, TTL and time of day.
class BarToolTips : public QObject {
 public:
  BarToolTips(TRoundTripBarChart* chart, const RunPanel* run)
      : QObject(chart), chart_(chart), run_(run) {
    chart->viewport()->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = textAt(help->pos());
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), text, chart_->viewport());
    return true;
  }

 private:
  QString textAt(const QPoint& at) const {
    QChart* chart = chart_->chart();
    const QPointF value = chart->mapToValue(chart->mapFromScene(chart_->mapToScene(at)));
    const int index = qRound(value.x());
    // Bars stand at x = 0, 1, 2, ... and fill 70% of their slot.
    if (index < 0 || index >= chart_->Count() || std::abs(value.x() - index) > 0.35) return {};
    if (!chart->plotArea().contains(chart->mapFromScene(chart_->mapToScene(at)))) return {};
    const int loop = chart_->Label(index).toInt();
    for (const kav::RunRecord& record : run_->records()) {
      // A cancelled lookup has no bar; one that failed has a place only in a continuous run.
      if (record.loop != loop ||
          record.result.outcome == kav::stats::LoopResult::Outcome::Cancelled)
        continue;
      QString text = QString("Loop %1: ").arg(loop);
      if (record.result.outcome == kav::stats::LoopResult::Outcome::Reply) {
        text += QString::number(record.result.roundTripUs / 1000.0, 'f', 3) + " ms";
        if (record.ttl >= 0) text += ", TTL " + QString::number(record.ttl);
      } else {
        text += kav::outcomeText(record.result);
      }
      return text + ", " + record.time.time().toString("HH:mm:ss.zzz");
    }
    return {};
  }

  TRoundTripBarChart* chart_;
  const RunPanel* run_;
};

}  // namespace

void TPingForm::BuildRunControls() {
  StatisticsPanel = new RunPanel(StatusBar1);
  StatusBar1->addWidget(StatisticsPanel, 1);

  new BarToolTips(Chart1, StatisticsPanel);

  SaveLog1 = new QAction("Save Log…", this);
  SaveLog1->setObjectName("SaveLog1");
  ExportRun1 = new QAction("Export Run…", this);
  ExportRun1->setObjectName("ExportRun1");
  connect(SaveLog1, &QAction::triggered, this, [this] { SaveLogClick(); });
  connect(ExportRun1, &QAction::triggered, this, [this] { ExportRunClick(); });
  // Both charts' menus keep their entries and gain the image's.
  const std::pair<TRoundTripChartView*, QMenu*> charts[] = {{Chart1, C1Popup}, {Chart2, C2Popup}};
  for (const auto& [shown, popup] : charts) {
    TRoundTripChartView* chart = shown;
    popup->addSeparator();
    QAction* copy = popup->addAction("Copy Image");
    QAction* save = popup->addAction("Save Image…");
    connect(copy, &QAction::triggered, this, [chart] { kav::copyChartImage(chart); });
    connect(save, &QAction::triggered, this, [this, chart] { SaveImageClick(chart); });
  }

  // The log's own menu (copy, select all, its undo) with the two entries after it.
  DisplayMemo->addActions({SaveLog1, ExportRun1});
}

void TPingForm::RecordLoop(bool resolved, std::int32_t Error) {
  kav::RunRecord record;
  // Not PingCount: a cancel has set it to 0 before the lookup it cancels reports.
  record.loop = loopUnderWay_;
  record.time = QDateTime::currentDateTime();
  record.host = HostText();
  using Outcome = kav::stats::LoopResult::Outcome;
  if (!resolved) {
    // The log says "Unknown Host" for both; a cancelled name may well exist, and was never sent.
    record.result.outcome =
        Error == kav::net::kErrInterrupted ? Outcome::Cancelled : Outcome::UnknownHost;
  } else {
    record.address = QString::fromStdString(Ping1->ResolvedAddress());
    const kav::echo::ICMP_ECHO_REPLY reply = Ping1->LastReply();
    if (Error != 0) {
      record.result.roundTripUs = Ping1->RoundTripMicroseconds();
      record.roundTripMs = reply.RoundTripTime;
      // An IPv6 reply carries no hop limit for us.
      if (!Ping1->IsIPv6()) record.ttl = reply.Options.Ttl;
      record.bytes = reply.DataSize;
    } else {
      // Who sent the error, where anyone did: a router, or the host itself.
      record.result.outcome = Outcome::Failure;
      record.result.failure = kav::stats::failureText(Ping1->StatusText(), Ping1->ReplyAddress());
    }
  }
  StatisticsPanel->addLoop(record);
  const std::optional<kav::alerts::AlertEvent> change = Outputs->addLoop(record);
  KeepLoop(record, change ? &*change : nullptr);
  loopsUnwritten_ = true;
}

namespace {

// Tells the user why nothing was saved; false.
bool notSaved(const QString& title, const QString& error) {
  kav::showMessageBox(QMessageBox::Warning, title, error + "\nNothing was saved.");
  return false;
}

bool saveOrSay(const QString& title, const QString& path, const QByteArray& bytes) {
  QString error;
  return kav::saveFile(path, bytes, &error) || notSaved(title, error);
}

}  // namespace

bool TPingForm::SaveLogFile(const QString& path) {
  QString text = DisplayMemo->toPlainText();
  if (!text.isEmpty()) text += '\n';
  return saveOrSay("Save Log", path, text.toUtf8());
}

bool TPingForm::ExportRunFile(const QString& path) {
  // A continuous run keeps only its last loops in memory; the history has all of them.
  if (StatisticsPanel->endless() && HistoryRun() != 0) {
    QString error;
    return History().exportRun(HistoryRun(), path, &error) || notSaved("Export Run", error);
  }
  if (StatisticsPanel->recordsDropped() != 0)
    Log(QString("Export Run: history is off, so the file holds the run's last %1 loops; the "
                "first %2 are no longer kept.")
            .arg(StatisticsPanel->records().size())
            .arg(StatisticsPanel->recordsDropped()));
  return saveOrSay("Export Run", path, kav::runCsv(StatisticsPanel->records()));
}

bool TPingForm::SaveChartImageFile(TRoundTripChartView* chart, const QString& path) {
  const std::optional<QByteArray> image = kav::chartImage(chart, path);
  if (!image) {
    kav::showMessageBox(
        QMessageBox::Warning, "Save Image",
        "Name the image after its format: " +
            kav::imageSuffixes().replaceInStrings(QRegularExpression("^"), ".").join(", ") +
            ".\nNothing was saved.");
    return false;
  }
  return saveOrSay("Save Image", path, *image);
}

void TPingForm::SaveImageClick(TRoundTripChartView* chart) {
  QString filter;
  QString path = QFileDialog::getSaveFileName(
      this, "Save Image", chart->objectName() + ".png",
      "PNG image (*.png);;JPEG image (*.jpg *.jpeg);;SVG image (*.svg)", &filter);
  if (path.isEmpty()) return;
  // A name typed without its extension takes the chosen format's.
  static const QRegularExpression firstSuffix(R"(\*\.(\w+))");
  if (QFileInfo(path).suffix().isEmpty()) path += "." + firstSuffix.match(filter).captured(1);
  SaveChartImageFile(chart, path);
}

void TPingForm::SaveLogClick() {
  const QString path = QFileDialog::getSaveFileName(this, "Save Log", "kavping.log",
                                                    "Log files (*.log *.txt);;All files (*)");
  if (!path.isEmpty()) SaveLogFile(path);
}

void TPingForm::ExportRunClick() {
  const QString path = QFileDialog::getSaveFileName(this, "Export Run", "kavping-run.csv",
                                                    "CSV files (*.csv);;All files (*)");
  if (!path.isEmpty()) ExportRunFile(path);
}

void TPingForm::SetAboutBox(TAboutBox* box) {
  if (AboutBox != nullptr) return;
  AboutBox = box;
  About1 = new QAction("About KavPing…", this);
  About1->setObjectName("About1");
  About1->setShortcut(QKeySequence(Qt::Key_F1));
  // F1 anywhere in the window: the window itself carries the action for its shortcut.
  addAction(About1);
  connect(About1, &QAction::triggered, this, [this] { About1Click(); });
  // Each menu ends with it, set apart from the entries above.
  for (QMenu* popup : {C1Popup, C2Popup}) {
    popup->addSeparator();
    popup->addAction(About1);
  }
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  DisplayMemo->addActions({separator, About1});
}

void TPingForm::About1Click() {
  if (AboutBox != nullptr) AboutBox->ShowOverOwner();
}

bool TPingForm::ApplyCommandLine(const kav::CommandLine& commandLine, QString* error) {
  QString unused;
  if (!ApplyOutputs(commandLine, error != nullptr ? error : &unused)) return false;
  ApplyHistory(commandLine);
  if (!commandLine.host.isEmpty()) HostEdit->setEditText(commandLine.host);
  if (commandLine.loops) {
    UpDown1->SetPosition(*commandLine.loops);
    UpDown1Click();
  }
  exportOnRunEnd_ = commandLine.exportCsv;
  // Once the window is up, as a user's press would come.
  if (commandLine.start) QTimer::singleShot(0, this, [this] { PingButton->click(); });
  return true;
}

void TPingForm::RunEnded() {
  if (!exportOnRunEnd_.isEmpty() && std::exchange(loopsUnwritten_, false))
    ExportRunFile(exportOnRunEnd_);
  EndHistoryRun();
}
