// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What the window adds for those who watch a connection without watching the window: alerts on
// changes of state, set in the Alerts dialog from the log's and the charts' menus, and the run
// followed as JSON Lines and Prometheus metrics (run_outputs.h).
#include <QAction>
#include <QMenu>

#include "PingP.h"
#include "alerts_dialog.h"
#include "application_exceptions.h"
#include "command_line.h"
#include "run_outputs.h"

void TPingForm::BuildOutputControls() {
  Outputs = new kav::RunOutputs(this);
  connect(Outputs, &kav::RunOutputs::logLine, this, [this](const QString& line) { Log(line); });

  Alerts1 = new QAction("Alerts…", this);
  Alerts1->setObjectName("Alerts1");
  connect(Alerts1, &QAction::triggered, this,
          [this] { kav::runHandler([this] { AlertsClick(); }); });
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  DisplayMemo->addActions({separator, Alerts1});
  for (QMenu* popup : {C1Popup, C2Popup}) {
    popup->addSeparator();
    popup->addAction(Alerts1);
  }
}

bool TPingForm::ApplyOutputs(const kav::CommandLine& commandLine, QString* error) {
  Outputs->setAlertSettings(commandLine.alerts);
  if (!commandLine.jsonLines.isEmpty() && !Outputs->openJsonLines(commandLine.jsonLines, error))
    return false;
  if (commandLine.metrics.listen && !Outputs->serveMetrics(*commandLine.metrics.listen, error))
    return false;
  Outputs->setMetricsFile(commandLine.metrics.file);
  return true;
}

void TPingForm::AlertsClick() {
  kav::AlertsDialog dialog(Outputs->alertSettings(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  const kav::alerts::AlertSettings settings = dialog.settings();
  // Kept from now on, also for the next start of the program.
  kav::alerts::saveAlertSettings(settings);
  const bool newRules = !(settings.rules == Outputs->alertSettings().rules);
  Outputs->setAlertSettings(settings);
  // A run under way keeps the rules its states were judged by.
  if (newRules && PingRunState::PingCount() != 0)
    Log("Alerts: the new rules apply from the next run.");
}
