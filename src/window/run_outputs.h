// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What a run gives beyond the window's log, charts and statistics, each only where the user
// asked for it: alert states with hysteresis (a log line, a desktop notification, a window that
// screen readers announce, the user's program), the loops and changes as JSON Lines, and the
// figures for Prometheus (served at /metrics, written to a file). The window hands it each run's
// start and each loop that ends; with nothing asked for it does nothing at all.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "alert_command.h"
#include "alert_settings.h"
#include "alert_state.h"
#include "desktop_notification.h"
#include "metrics_registry.h"
#include "metrics_server.h"
#include "run_export.h"
#include "run_jsonl.h"

class QWidget;

namespace kav {

class AnnouncementWindow;

class RunOutputs : public QObject {
  Q_OBJECT

 public:
  // window: the main window, beside which the announcement shows.
  explicit RunOutputs(QWidget* window);
  ~RunOutputs() override;

  // Appends the runs to path ("-": standard output). False with the reason for the user.
  bool openJsonLines(const QString& path, QString* error);
  // Serves the figures at /metrics; false with the reason for the user.
  bool serveMetrics(const metrics::ListenAddress& where, QString* error);
  quint16 metricsPort() const { return server_ ? server_->port() : 0; }
  // Writes the figures to path at each run's start and after every loop.
  void setMetricsFile(const QString& path);

  // The rules apply from the next run on; the program at the next change.
  void setAlertSettings(const alerts::AlertSettings& settings);
  const alerts::AlertSettings& alertSettings() const { return settings_; }
  alerts::State alertState() const { return monitor_.state(); }

  void startRun(const QString& host);
  // A loop that ended. Its change of state, if it made one, has been logged, written, counted,
  // notified, announced and handed to the user's program when this returns.
  std::optional<alerts::AlertEvent> addLoop(const RunRecord& record);

 signals:
  // A line for the window's log: a change of state, or an output that failed.
  void logLine(const QString& line);

 private:
  void changed(const alerts::AlertEvent& event);
  void writeJson(const QJsonObject& object);
  void writeMetricsFile();
  bool metricsWanted() const { return server_ || !metricsFile_.isEmpty(); }

  QWidget* window_;
  alerts::AlertSettings settings_;
  alerts::AlertMonitor monitor_;
  alerts::DesktopNotifier notifier_;
  alerts::AlertCommand command_;
  AnnouncementWindow* announcement_ = nullptr;  // made at the first change
  std::unique_ptr<JsonLinesWriter> jsonLines_;
  metrics::MetricsRegistry registry_;
  std::unique_ptr<metrics::MetricsServer> server_;
  QString metricsFile_;
  bool metricsFileFailed_ = false;  // told once, until a write succeeds again
};

}  // namespace kav
