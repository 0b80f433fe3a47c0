// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "PingP.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "application_exceptions.h"
#include "control_helpers.h"
#include "message_boxes.h"
#include "round_trip_bar_chart.h"
#include "round_trip_summary_chart.h"
#include "run_outputs.h"
#include "run_panel.h"
#include "socket_services.h"

namespace {

// The run state and statistics of the one window.
std::int32_t LoopLimit = 0;
std::int32_t RepeatCount = 0;
std::int32_t PingCount = 0;
std::int32_t MaxTime = 0;
std::int32_t MinTime = 0;
std::int64_t TotalTime = 0;  // a continuous run's sum outgrows 32 bits
std::int32_t ReplyCount = 0;

// The marks of a loop without a reply, on the bar chart and as the current value: an echo
// lost, and in a continuous run a name that did not resolve.
const char kLostMark[] = "lost";
const char kUnresolvedMark[] = "unresolved";

}  // namespace

std::int32_t averageTime(std::int64_t total, std::int32_t count) {
  std::int64_t quotient = total / count;
  std::int64_t remainder = total % count;
  if (remainder < 0) {
    remainder += count;
    --quotient;
  }
  if (2 * remainder > count || (2 * remainder == count && quotient % 2 != 0)) ++quotient;
  return static_cast<std::int32_t>(quotient);
}

namespace PingRunState {
std::int32_t LoopLimit() { return ::LoopLimit; }
std::int32_t RepeatCount() { return ::RepeatCount; }
std::int32_t PingCount() { return ::PingCount; }
std::int32_t MaxTime() { return ::MaxTime; }
std::int32_t MinTime() { return ::MinTime; }
std::int32_t TotalTime() {
  return static_cast<std::int32_t>(std::min<std::int64_t>(::TotalTime, INT32_MAX));
}
std::int32_t ReplyCount() { return ::ReplyCount; }
}  // namespace PingRunState

namespace {

// The charts' title: an IPv6 literal in its RFC 5952 form, any other host as typed.
QString chartTitle(const QString& host) {
  const auto address6 = kav::net::parseIPv6Address(host.toStdString());
  return address6 ? QString::fromStdString(kav::net::formatIPv6Address(*address6)) : host;
}

}  // namespace

std::string LocalAddress(std::int32_t index) {
  namespace net = kav::net;
  std::string result;
  if (net::WSAStartup(net::kSocketsVersion11) != 0) return result;
  // The interfaces' own addresses. Looking up the machine's name, as the platform the window was
  // written for does, gives on Linux whatever the hosts file says (127.0.1.1), and waits on the
  // resolver, on this thread, after every reply.
  std::vector<net::IPAddr> addresses = net::interfaceAddresses();
  if (addresses.empty()) addresses.push_back(net::inet_addr("127.0.0.1"));
  if (index >= 0 && static_cast<std::size_t>(index) < addresses.size())
    result = net::inet_ntoa(addresses[static_cast<std::size_t>(index)]);
  net::WSACleanup();
  return result;
}

void TPingForm::FormCreate() {
  LoopLimit = kav::integerOf(Edit1->text());
  RepeatCount = 0;
  Label3->clear();
  Label5->clear();
  Label7->clear();
  // The controls stand top to bottom as built: panel, memo, splitter, bar chart, splitter,
  // summary chart, status bar.
  settingHost_ = true;
  HostEdit->setEditText(HostEdit->itemText(0));
  settingHost_ = false;
  kav::setCaption(Label5, QString::fromStdString(LocalAddress(0)));
  kav::setCaption(Label7, QString::fromStdString(LocalAddress(1)));
  FitPanelToValues();
}

void TPingForm::FitPanelToValues() {
  int right = UpDown1->geometry().right() + 1;
  for (QLabel* value : {Label3, Label5, Label7})
    if (!value->text().isEmpty()) right = std::max(right, value->geometry().right() + 1);
  if (const QScreen* shown = screen()) right = std::min(right, shown->availableGeometry().width());
  Panel1->setMinimumWidth(right + 4);
}

bool TPingForm::FormCloseQuery() { return true; }

void TPingForm::FormClose() { CancelButtonClick(); }

void TPingForm::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  kav::runHandler([&] { canClose = FormCloseQuery(); });
  if (!canClose) {
    event->ignore();
    return;
  }
  kav::runHandler([this] { FormClose(); });
  event->accept();
}

void TPingForm::keyPressEvent(QKeyEvent* event) {
  // Enter presses the default button and Escape the cancel button, when they can be pressed.
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    if (PingButton->isEnabled()) PingButton->click();
    return;
  }
  if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (CancelButton->isEnabled()) CancelButton->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TPingForm::UpDown1Click() { LoopLimit = kav::integerOf(Edit1->text()); }

// White space around a pasted name is no part of it.
QString TPingForm::HostText() const { return HostEdit->currentText().trimmed(); }

void TPingForm::Log(const QString& line) { DisplayMemo->AppendLine(line); }

void TPingForm::EnableTimer1() {
  // Enabling a running timer keeps its period.
  if (!Timer1->isActive()) Timer1->start();
}

void TPingForm::PingButtonClick() {
  ++RepeatCount;
  // A continuous run never asks.
  if (RepeatCount > LoopLimit && !PingContinuously1->isChecked()) {
    RunEnded();
    if (AskToFinish()) return;
    PingCount = 0;
    Ping1->CancelDnsLookup();
    CancelButton->setEnabled(true);
  }
  const QString host = HostText();
  if (PingCount == 0) {
    RepeatCount = 0;
    DisplayMemo->ClearLog();
    Chart1->SetTitle(chartTitle(host));
    Chart1->ClearSeries();
    MaxTime = 0;
    MinTime = 99999;
    TotalTime = 0;
    ReplyCount = 0;
    Chart2->SetTitle(chartTitle(host));
    Chart2->ClearSeries();
    StatisticsPanel->startRun();
    Outputs->startRun(host);
    StartHistoryRun();
  }
  ++PingCount;
  loopUnderWay_ = PingCount;
  Log("Loop: " + QString::number(PingCount));
  Log("Resolving host '" + host + "'");
  PingButton->setEnabled(false);
  CancelButton->setEnabled(true);
  // Let the window repaint before the lookup starts; input waits, so that what is looked up is
  // the host just logged.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  try {
    Ping1->DnsLookup(host.toStdString());
  } catch (...) {
    // Nothing will complete, so nothing else would give the buttons back.
    PingButton->setEnabled(true);
    CancelButton->setEnabled(false);
    throw;
  }
}

bool TPingForm::AskToFinish() {
  QMessageBox box(QMessageBox::Question, "Bestätigung", "That`s it!  Programm beenden??",
                  QMessageBox::NoButton, this);
  QPushButton* yes = box.addButton("&Ja", QMessageBox::YesRole);
  QPushButton* no = box.addButton("&Nein", QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  // A screen reader speaks the run's figures with the question, as a sighted user sees them in
  // the status bar behind it.
  box.setAccessibleDescription(StatisticsPanel->text());
  kav::centreOver(box, *this);
  box.exec();
  return box.clickedButton() == yes;
}

void TPingForm::Timer1Timer() {
  Timer1->stop();
  PingButtonClick();
}

void TPingForm::CancelButtonClick() {
  if (Timer1->isActive()) Timer1->stop();
  if (!CancelButton->isEnabled()) {
    QThread::msleep(100);
    // Keys typed meanwhile wait until this handler is done: run inside it they would land in
    // the host box while it is in the middle of completing a preset, and garble the text.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  const bool running = PingCount != 0;
  PingCount = 0;
  Ping1->CancelDnsLookup();
  CancelButton->setEnabled(false);
  // A Cancel with no run going ends nothing.
  if (running) RunEnded();
}

void TPingForm::Ping1DnsLookupDone(TPing*, std::uint16_t Error) {
  CancelButton->setEnabled(false);
  PingButton->setEnabled(true);
  const QString host = HostText();
  if (Error != 0) {
    Log("Unknown Host '" + host + "'");
    RecordLoop(false, Error);
    // A continuous run goes on: an outage often takes the resolver down too. The loop is a
    // failed one, with its place on the chart; a written run stops here, as written.
    if (runEndless_ && PingCount > 0 && Error != kav::net::kErrInterrupted) {
      ChartLoop(std::nullopt, kUnresolvedMark);
      CancelButton->setEnabled(true);
      EnableTimer1();
    }
    return;
  }
  Log("Host '" + host + "' is " + QString::fromStdString(Ping1->LookupResult()));
  Ping1->SetAddress(Ping1->LookupResult());
  Ping1->Ping();
}

void TPingForm::Ping1Display(TPing*, TICMP*, const std::string& Msg) {
  Log(QString::fromStdString(Msg));
}

void TPingForm::Ping1EchoRequest(TPing*, TICMP*) {
  Log("Sending " + QString::number(Ping1->Size()) + " bytes to " +
      QString::fromStdString(Ping1->ResolvedName()) + " (" +
      QString::fromStdString(Ping1->ResolvedAddress()) + ")");
}

void TPingForm::Ping1EchoReply(TPing*, TICMP*, std::int32_t Error) {
  const QString address = QString::fromStdString(Ping1->ResolvedAddress());
  const bool replied = Error != 0;
  std::int32_t value = 0;
  if (replied) {
    const kav::echo::ICMP_ECHO_REPLY reply = Ping1->LastReply();
    Log("Received " + QString::number(reply.DataSize) + " bytes from " + address + " in " +
        QString::number(reply.RoundTripTime) + " msecs");
    value = static_cast<std::int32_t>(reply.RoundTripTime);
    kav::setCaption(Label3, address);
    kav::setCaption(Label7, QString::fromStdString(LocalAddress(1)));
    kav::setCaption(Label8, QString::fromStdString(Ping1->ResolvedName()));
    FitPanelToValues();
  } else {
    Log("Cannot ping host (" + address + ") : " + QString::fromStdString(Ping1->StatusText()));
  }
  RecordLoop(true, Error);
  ChartLoop(replied ? std::optional(value) : std::nullopt, kLostMark);
  CancelButton->setEnabled(true);
  if (PingCount > 0) EnableTimer1();
}

void TPingForm::ChartLoop(std::optional<std::int32_t> roundTrip, const char* mark) {
  const bool replied = roundTrip.has_value();
  const std::int32_t value = roundTrip.value_or(0);
  // A lost echo keeps its slot, so loop numbers and the window stay; but it is no 0 ms reply,
  // neither on the chart nor in the statistics.
  if (replied)
    Chart1->AddBar(value, QString::number(PingCount));
  else
    Chart1->AddMissingBar(QString::number(PingCount), mark);
  if (replied) {
    if (value > MaxTime) MaxTime = value;
    if (value < MinTime) MinTime = value;
    TotalTime += value;
    ++ReplyCount;
  }
  Chart2->ClearSeries();
  // Until the run has a reply, there is nothing to sum up.
  const std::pair<const char*, std::int32_t> statistics[] = {
      {"Max", MaxTime},
      {"Min", MinTime},
      {"Average", ReplyCount > 0 ? averageTime(TotalTime, ReplyCount) : 0}};
  for (const auto& [label, statistic] : statistics) {
    if (ReplyCount > 0)
      Chart2->AddPoint(statistic, label);
    else
      Chart2->AddMissingPoint(label, QString());
  }
  if (replied)
    Chart2->AddPoint(value, "Current");
  else
    Chart2->AddMissingPoint("Current", mark);
}

void TPingForm::Series1AfterAdd() {
  Chart1->SetAxisAutomatic(false);
  // Each pair in the order that keeps minimum <= maximum while the window slides.
  if (PingCount <= 12) {
    Chart1->SetAxisMinimum(0);
    Chart1->SetAxisMaximum(12);
  } else {
    Chart1->SetAxisMaximum(PingCount);
    Chart1->SetAxisMinimum(PingCount - 12);
  }
}

void TPingForm::ShowLegend1Click() { Chart1->SetLegendVisible(ShowLegend1->isChecked()); }
void TPingForm::ShowLabels1Click() { Chart1->SetMarksVisible(ShowLabels1->isChecked()); }
void TPingForm::ShowLegend2Click() { Chart2->SetLegendVisible(ShowLegend2->isChecked()); }
void TPingForm::ShowLabels2Click() { Chart2->SetMarksVisible(ShowLabels2->isChecked()); }
