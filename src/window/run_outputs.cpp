// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "run_outputs.h"

#include <QWidget>

#include <chrono>

#include "alert_records.h"
#include "announcement_window.h"

namespace kav {

// Passes each run's start and each finished loop to the outputs that are set up, and reports their
// failures as log lines. addLoop writes and counts the loop, then asks monitor_ whether it changed
// the alert state; changed() spreads such a change to the log, JSON Lines, metrics and the user.
// Call startRun before a run's loops: it gives them a fresh monitor with the current rules.
// registry_ feeds both the server and the metrics file.
RunOutputs::RunOutputs(QWidget* window) : QObject(window), window_(window) {
  connect(&command_, &alerts::AlertCommand::finished, this, [this](int, const QString& error) {
    // A program that hangs or fails holds nothing back; the user learns of it here.
    if (!error.isEmpty())
      emit logLine(QString::fromStdString(alerts::timeOfDay(std::chrono::system_clock::now())) +
                   " Alert program: " + error);
  });
}

RunOutputs::~RunOutputs() = default;

bool RunOutputs::openJsonLines(const QString& path, QString* error) {
  auto writer = std::make_unique<JsonLinesWriter>();
  if (!writer->open(path, error)) return false;
  // Reached only once the file is open, so a failed call leaves an earlier writer in use.
  jsonLines_ = std::move(writer);
  return true;
}

bool RunOutputs::serveMetrics(const metrics::ListenAddress& where, QString* error) {
  // The callback reads registry_ at each call, not a copy made here. server_ is declared after
  // registry_ and so is destroyed before it.
  auto server = std::make_unique<metrics::MetricsServer>([this] { return registry_.exposition(); });
  if (!server->listen(where, error)) return false;
  server_ = std::move(server);
  return true;
}

void RunOutputs::setMetricsFile(const QString& path) { metricsFile_ = path; }

void RunOutputs::setAlertSettings(const alerts::AlertSettings& settings) {
  settings_ = settings;
  command_.setProgram(settings.command);
}

void RunOutputs::startRun(const QString& host) {
  monitor_ = alerts::AlertMonitor(settings_.rules);
  if (!metricsWanted()) return;
  // Every run starts up, as its monitor does.
  registry_.setState(host, alerts::State::Up);
  writeMetricsFile();
}

std::optional<alerts::AlertEvent> RunOutputs::addLoop(const RunRecord& record) {
  // Written before the monitor is asked, so a loop's JSON line precedes that of the change it
  // caused.
  writeJson(loopJson(record));
  if (metricsWanted()) registry_.addLoop(record);
  std::optional<alerts::AlertEvent> event = alerts::addRecord(monitor_, record);
  if (event) changed(*event);
  // Comes after changed(), so the file already shows the new state.
  writeMetricsFile();
  return event;
}

void RunOutputs::changed(const alerts::AlertEvent& event) {
  emit logLine(QString::fromStdString(event.logLine));
  writeJson(alerts::alertJson(event));
  if (metricsWanted()) registry_.setState(QString::fromStdString(event.loop.host), event.to);
  notifier_.notify(event);
  command_.run(event);
  if (!announcement_) announcement_ = new AnnouncementWindow(window_);
  announcement_->announce(QString::fromStdString(event.text));
}

void RunOutputs::writeJson(const QJsonObject& object) {
  if (!jsonLines_) return;
  if (jsonLines_->write(object)) return;
  // The writer stops at its first failure (a full disk, a reader gone): one line says so.
  emit logLine(jsonLines_->errorString());
  // Later calls return at the first check, so the failure is logged once.
  jsonLines_.reset();
}

void RunOutputs::writeMetricsFile() {
  if (metricsFile_.isEmpty()) return;
  QString error;
  const bool written = saveFile(metricsFile_, registry_.exposition(), &error);
  // Fail, fail, succeed, fail logs two lines, for the first and the fourth write.
  if (!written && !metricsFileFailed_) emit logLine(error);
  metricsFileFailed_ = !written;
}

}  // namespace kav
