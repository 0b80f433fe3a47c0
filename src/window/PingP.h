// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// TPingForm: the main window. A press of Ping runs loops against the chosen host: each loop
// resolves the name, sends one echo request, logs every step and charts the round-trip time.
// PingP_form.cpp builds the window as its form describes it; PingP.cpp holds its run.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Ping.h"
#include "log_memo.h"
#include "up_down.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QSplitterHandle;
class QStatusBar;
class QTimer;
class RunPanel;
class TAboutBox;
class HistoryWindow;
namespace kav {
struct CommandLine;
struct RunRecord;
class RunOutputs;
namespace alerts {
struct AlertEvent;
}
namespace history {
class HistoryStore;
}
}  // namespace kav
class TRoundTripBarChart;
class TRoundTripChartView;
class TRoundTripSummaryChart;

// The index-th IPv4 address of the machine as dotted text: its interfaces' addresses (up, not
// loopback, in the kernel's order), or "127.0.0.1" alone where it has none; empty text when there
// is no such address or the socket interface does not start.
std::string LocalAddress(std::int32_t index);

// The run's average round-trip time over its replies: total / count rounded to the nearest integer,
// halves to even. count > 0. The total may pass 32 bits in a run of weeks.
std::int32_t averageTime(std::int64_t total, std::int32_t count);

// The run state, one set for the program (read-only views of the window's own variables).
namespace PingRunState {
std::int32_t LoopLimit();
std::int32_t RepeatCount();
std::int32_t PingCount();
// Statistics of the run's replies only: a lost echo has no round-trip time. MinTime is 99999
// until the first reply.
std::int32_t MaxTime();
std::int32_t MinTime();
std::int32_t TotalTime();   // at most INT32_MAX, which only a run of weeks reaches
std::int32_t ReplyCount();  // the loops of the run that got a reply
}  // namespace PingRunState

// A main window, so that desktops and screen readers take it for one (a frame named by its
// title); its controls stand on the central widget as the form places them.
class TPingForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TPingForm(QWidget* parent = nullptr);
  ~TPingForm() override;

  // Controls, owned by the window.
  QFrame* Panel1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label9;
  QComboBox* HostEdit;
  QPushButton* PingButton;
  QPushButton* CancelButton;
  QLineEdit* Edit1;
  TUpDown* UpDown1;
  TLogMemo* DisplayMemo;
  // One splitter widget holds memo, bar chart and summary chart; its two handles are the
  // window's two splitters.
  QSplitter* Splitter;
  QSplitterHandle* Splitter1;
  QSplitterHandle* Splitter2;
  TRoundTripBarChart* Chart1;
  TRoundTripSummaryChart* Chart2;
  QMenu* C1Popup;
  QAction* ShowLegend1;
  QAction* ShowLabels1;
  QMenu* C2Popup;
  QAction* ShowLegend2;
  QAction* ShowLabels2;
  QStatusBar* StatusBar1;
  QLabel* StatusText;
  TPing* Ping1;
  QTimer* Timer1;
  // Beside the written window (PingP_run.cpp): the statistics panel right of StatusText, and
  // the log's menu entries that save the log and export the run.
  RunPanel* StatisticsPanel;
  QAction* SaveLog1;
  QAction* ExportRun1;
  // Beside it too (PingP_alerts.cpp): alerts, JSON Lines and metrics, and the log's and the
  // charts' menu entry for the Alerts dialog.
  kav::RunOutputs* Outputs;
  QAction* Alerts1;
  // Beside it too (PingP_history.cpp), for runs that last hours: "Ping Continuously" (runs
  // without an end and without the question), "Keep History" (every run's loops kept in the
  // history store) and "History…" (the History window), in the log's and the charts' menus.
  QAction* PingContinuously1;
  QAction* KeepHistory1;
  QAction* History1;
  HistoryWindow* HistoryView = nullptr;  // made when first opened
  // The information window, created at start-up after this window (kav::createForms), and the
  // entry that opens it: last in the log's and the charts' menus, and F1. None until then.
  TAboutBox* AboutBox = nullptr;
  QAction* About1 = nullptr;

  // Event handlers.
  void FormCreate();
  bool FormCloseQuery();
  void FormClose();
  void UpDown1Click();
  void PingButtonClick();
  void CancelButtonClick();
  void Timer1Timer();
  void Ping1DnsLookupDone(TPing* Sender, std::uint16_t Error);
  void Ping1Display(TPing* Sender, TICMP* Icmp, const std::string& Msg);
  void Ping1EchoRequest(TPing* Sender, TICMP* Icmp);
  void Ping1EchoReply(TPing* Sender, TICMP* Icmp, std::int32_t Error);
  void Series1AfterAdd();
  void ShowLegend1Click();
  void ShowLabels1Click();
  void ShowLegend2Click();
  void ShowLabels2Click();
  void SaveLogClick();
  void ExportRunClick();
  void AlertsClick();
  void About1Click();
  void PingContinuouslyClick();
  void KeepHistoryClick();
  void History1Click();

  // The store the runs are kept in; open only while history is kept or shown.
  kav::history::HistoryStore& History() const { return *historyStore_; }
  // The store's id of the run under way or last ended, where it was kept; else 0.
  qint64 HistoryRun() const { return historyRunShown_; }

  // Takes the information window, which belongs to this window, and adds the entry that opens
  // it to the menus, after all the window's own entries. Once.
  void SetAboutBox(TAboutBox* box);

  // The log as plain UTF-8 text, the run as CSV, saved to path; or a message box says why not,
  // and nothing else changes. True when saved.
  bool SaveLogFile(const QString& path);
  bool ExportRunFile(const QString& path);
  // A chart's image saved to path in the format its extension names (PNG, JPEG, SVG, ...), or a
  // box saying why not.
  bool SaveChartImageFile(TRoundTripChartView* chart, const QString& path);
  void SaveImageClick(TRoundTripChartView* chart);

  // The host, loops, start, export, alerts and outputs the command line asks for. False, with
  // the reason for the user, where an output cannot be opened (a JSON Lines file, the metrics'
  // address); nothing is started then.
  bool ApplyCommandLine(const kav::CommandLine& commandLine, QString* error = nullptr);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  // However narrow the window, Ping, Cancel, the loop setting and the addresses it shows stay
  // in it whole, as far as the screen allows.
  void FitPanelToValues();
  void BuildRunControls();
  void BuildHistoryControls();
  void BuildOutputControls();
  void ApplyHistory(const kav::CommandLine& commandLine);
  bool ApplyOutputs(const kav::CommandLine& commandLine, QString* error);
  // Adds the loop that just ended to the run's records and statistics: Error is the lookup's
  // where it did not resolve, else the echo reply's.
  void RecordLoop(bool resolved, std::int32_t Error);
  // Charts a loop that ended: its round trip, or the mark of a loop without one.
  void ChartLoop(std::optional<std::int32_t> value, const char* mark);

  // A new run begins: written unless Ping Continuously is on, and kept where history is.
  void StartHistoryRun();
  // The run under way goes on without an end: everything that would grow with it is bounded.
  void MakeRunEndless();
  // Whether the run under way is kept: Keep History, or a continuous run without --no-history.
  bool KeepsHistory() const;
  // Begins or ends keeping the run under way as the menu's toggles now say.
  void FollowHistoryToggles();
  bool OpenHistory();
  void BeginHistoryRun();
  void KeepLoop(const kav::RunRecord& record, const kav::alerts::AlertEvent* change);
  void EndHistoryRun();
  void HistoryFailed();
  // The History window on the run under way or last ended.
  void ShowRunInHistory();
  void ConnectEvents();
  // The host as the run uses it: the host box's text, trimmed.
  QString HostText() const;
  void Log(const QString& line);
  void EnableTimer1();
  // The end-of-run question; true for "&Ja".
  bool AskToFinish();

  // The run has ended (its loops done, Cancel, a host edit or closing): its CSV goes where the
  // command line asked, replacing what an earlier end wrote there. An end after which no loop
  // came (closing after the question) writes nothing again.
  void RunEnded();

  bool settingHost_ = false;       // the window itself sets the host text: no change event
  std::int32_t loopUnderWay_ = 0;  // the number of the loop last started
  QString exportOnRunEnd_;         // where the command line asked for the run's CSV
  bool loopsUnwritten_ = false;    // loops recorded since the run's CSV was last written

  std::unique_ptr<kav::history::HistoryStore> historyStore_;
  bool runEndless_ = false;     // the run under way was made continuous
  bool noHistory_ = false;      // --no-history, until the user turns Keep History on
  int historyDays_ = 90;        // the retention, applied when the store opens
  qint64 historyRun_ = 0;       // the store's id of the run under way while it is kept
  qint64 historyRunShown_ = 0;  // the same, kept after the run ends, for export and the view
};
