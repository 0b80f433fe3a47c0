// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The alert settings: the rules, and the program to run on a change. Read from QSettings once
// the Alerts dialog has stored them (the program stores nothing until the user sets alerts),
// and from the command line, whose options apply over what was stored:
//   --alert-down N          down after N failed loops in a row (1-1000)
//   --alert-up M            up after M replies in a row (1-1000); alone, turns down on with N 3
//   --alert-slow MS         slow while the median of the last K replies is over MS (0-60000)
//   --alert-loss PERCENT    lossy while the loss of the last K loops is at least PERCENT (0-100]
//   --alert-window K        the K of slow and lossy (1-1000, 10 when not given)
//   --alert-command PROGRAM run PROGRAM on each change (a path, or a name found on PATH)
// Qt Core only: read before any window exists.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QSettings>
#include <QString>

#include <optional>

#include "alert_state.h"

namespace kav::alerts {

struct AlertSettings {
  AlertRules rules;
  QString command;  // empty: none

  friend bool operator==(const AlertSettings&, const AlertSettings&) = default;
};

// The settings file: $XDG_CONFIG_HOME/kavping/kavping.conf (INI). Nothing creates it until
// saveAlertSettings() writes to it.
QString settingsFilePath();

// What the Alerts dialog stored, over the defaults (all off); the defaults where nothing was
// stored or a stored figure is out of range. The group is "Alerts".
AlertSettings loadAlertSettings(QSettings& settings);
AlertSettings loadAlertSettings();  // from settingsFilePath()
// Stores every setting, so that turning a rule off is kept too. For the dialog's OK alone.
void saveAlertSettings(QSettings& settings, const AlertSettings& alerts);
void saveAlertSettings(const AlertSettings& alerts);  // to settingsFilePath()

// The six options, with their help texts, for QCommandLineParser::addOptions().
QList<QCommandLineOption> alertCommandLineOptions();

// The alert options the parser found (it must know alertCommandLineOptions()), applied over
// base. Without the settings: the error, such as "--alert-down takes a whole number from 1 to
// 1000, not 'x'", which the caller prefixes with "kavping: " and ends with exit code 2.
std::optional<AlertSettings> readAlertOptions(const QCommandLineParser& parser,
                                              const AlertSettings& base, QString* error);

// Checks one option's text ("alert-down", "3"), as readAlertOptions does; applies it to
// settings, or leaves them and gives the error.
bool applyAlertOption(const QString& name, const QString& text, AlertSettings* settings,
                      QString* error);

// A program the user can have run: an absolute or relative path to an executable file, or a
// name found on PATH. Empty when it can be run; else why not, for the user.
QString checkAlertCommand(const QString& program);

}  // namespace kav::alerts
