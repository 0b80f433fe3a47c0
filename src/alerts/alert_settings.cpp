// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "alert_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

namespace kav::alerts {

namespace {

// Reads, checks and stores the alert settings. Stored text and command line text go through the
// same two number parsers, so the same ranges hold for both, but a bad stored figure silently
// falls back to its default while a bad option stops with an error. Options are applied to a copy
// of a base, such as the stored settings, and the caller gets that copy only when every given
// option was accepted. Saving writes every key, with 0 for a rule that is off, which the parsers
// refuse on loading and so read back as off.
constexpr char kGroup[] = "Alerts";
// A figure of 0 stores a rule that is off.
constexpr char kDownAfter[] = "downAfter";
// These strings are the keys in the settings file: with one renamed, a value stored under the old
// key is no longer found and its default applies.
constexpr char kUpAfter[] = "upAfter";
constexpr char kSlowMs[] = "slowMs";
constexpr char kLossPercent[] = "lossPercent";
constexpr char kWindow[] = "window";
constexpr char kCommand[] = "command";

// Spaces around the number are accepted, other text is not: "3.5", "3x" and an empty string all
// fail in toInt. Both ends of the range are allowed.
std::optional<int> wholeNumber(const QString& text, int min, int max) {
  bool number = false;
  const int value = text.trimmed().toInt(&number);
  if (!number || value < min || value > max) return std::nullopt;
  return value;
}

// Above 0, at most max; no infinities or NaN.
std::optional<double> positiveNumber(QString text, double max) {
  bool number = false;
  const double value = text.trimmed().toDouble(&number);
  if (!number || !std::isfinite(value) || value <= 0 || value > max) return std::nullopt;
  return value;
}

// The user's text is filled in last, so that a "%1" typed in it is not taken for a placeholder by
// a later arg().
QString countError(const QString& option, const QString& text) {
  return QString("--%1 takes a whole number from 1 to %2, not '%3'")
      .arg(option)
      .arg(AlertRules::kMaxCount)
      .arg(text);
}

}  // namespace

QString settingsFilePath() {
  // The generic location does not depend on the application's name, so the path is the same
  // whatever name the program has set.
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/kavping/kavping.conf";
}

AlertSettings loadAlertSettings(QSettings& settings) {
  AlertSettings alerts;
  AlertRules& rules = alerts.rules;
  settings.beginGroup(kGroup);
  // Works only between beginGroup() and endGroup(), as the keys are relative to the group. A
  // missing key gives an empty string, which both parsers refuse.
  const auto read = [&settings](const char* key) { return settings.value(key).toString(); };
  // A rule's own figure may end up empty, which means off: a stored 0 is below the minimum of 1. M
  // and K have no off state, so value_or keeps the default already in rules.
  rules.downAfter = wholeNumber(read(kDownAfter), 1, AlertRules::kMaxCount);
  rules.upAfter = wholeNumber(read(kUpAfter), 1, AlertRules::kMaxCount).value_or(rules.upAfter);
  rules.slowMs = positiveNumber(read(kSlowMs), AlertRules::kMaxSlowMs);
  rules.lossPercent = positiveNumber(read(kLossPercent), 100);
  rules.window = wholeNumber(read(kWindow), 1, AlertRules::kMaxCount).value_or(rules.window);
  // Taken as stored, without checkAlertCommand(): the program may have been moved or removed
  // since.
  alerts.command = read(kCommand);
  settings.endGroup();
  return alerts;
}

AlertSettings loadAlertSettings() {
  // Reading never creates the file.
  QSettings settings(settingsFilePath(), QSettings::IniFormat);
  return loadAlertSettings(settings);
}

void saveAlertSettings(QSettings& settings, const AlertSettings& alerts) {
  const AlertRules& rules = alerts.rules;
  settings.beginGroup(kGroup);
  settings.setValue(kDownAfter, rules.downAfter.value_or(0));
  settings.setValue(kUpAfter, rules.upAfter);
  settings.setValue(kSlowMs, rules.slowMs.value_or(0));
  settings.setValue(kLossPercent, rules.lossPercent.value_or(0));
  settings.setValue(kWindow, rules.window);
  settings.setValue(kCommand, alerts.command);
  settings.endGroup();
  // Writes to the file now instead of leaving it to the destructor or the event loop.
  settings.sync();
}

void saveAlertSettings(const AlertSettings& alerts) {
  QSettings settings(settingsFilePath(), QSettings::IniFormat);
  saveAlertSettings(settings, alerts);
}

QList<QCommandLineOption> alertCommandLineOptions() {
  return {
      {"alert-down", "Alert when N loops in a row fail (the host is down).", "N"},
      {"alert-up", "Call the host up again after M replies in a row (2 when not given).", "M"},
      {"alert-slow", "Alert when the median round trip of the last K replies is over MS.", "MS"},
      {"alert-loss", "Alert when at least PERCENT of the last K loops are lost.", "PERCENT"},
      {"alert-window", "The K loops of --alert-slow and --alert-loss (10 when not given).", "K"},
      {"alert-command",
       "Run PROGRAM on each change of alert state, with the state as its argument and the "
       "figures in its environment.",
       "PROGRAM"},
  };
}

// The name comes without its dashes. Each branch checks the whole text before it assigns anything,
// so settings stay as they were when this returns false.
bool applyAlertOption(const QString& name, const QString& text, AlertSettings* settings,
                      QString* error) {
  AlertRules& rules = settings->rules;
  if (name == "alert-down" || name == "alert-up" || name == "alert-window") {
    const auto value = wholeNumber(text, 1, AlertRules::kMaxCount);
    if (!value) {
      *error = countError(name, text);
      return false;
    }
    if (name == "alert-down") {
      rules.downAfter = value;
    } else if (name == "alert-up") {
      rules.upAfter = *value;
      // M alone turns the down rule on with its usual N.
      if (!rules.downAfter) rules.downAfter = AlertRules::kDefaultDownAfter;
    } else {
      rules.window = *value;
    }
    return true;
  }
  if (name == "alert-slow") {
    const auto value = positiveNumber(text, AlertRules::kMaxSlowMs);
    if (!value) {
      *error = QString("--alert-slow takes milliseconds above 0 up to %1, not '%2'")
                   .arg(AlertRules::kMaxSlowMs)
                   .arg(text);
      return false;
    }
    rules.slowMs = value;
    return true;
  }
  if (name == "alert-loss") {
    // Trimmed before the sign is looked for, and again in positiveNumber(): "20 % " becomes "20
    // %", then "20 ", then 20. Only one sign is removed, so "20%%" is refused.
    QString number = text.trimmed();
    if (number.endsWith('%')) number.chop(1);
    const auto value = positiveNumber(number, 100);
    if (!value) {
      *error = QString("--alert-loss takes a percentage above 0 up to 100, not '%1'").arg(text);
      return false;
    }
    rules.lossPercent = value;
    return true;
  }
  if (name == "alert-command") {
    const QString problem = checkAlertCommand(text);
    if (!problem.isEmpty()) {
      *error = "--alert-command: " + problem;
      return false;
    }
    settings->command = text;
    return true;
  }
  *error = "unknown alert option --" + name;
  return false;
}

std::optional<AlertSettings> readAlertOptions(const QCommandLineParser& parser,
                                              const AlertSettings& base, QString* error) {
  AlertSettings settings = base;
  // In this order, so that --alert-up sees whether --alert-down was given.
  for (const QCommandLineOption& option : alertCommandLineOptions()) {
    // Each option has a single name, so the first is the one applyAlertOption() compares with. The
    // loop follows the option table, not the order typed, and an option given twice counts with
    // its last value.
    const QString name = option.names().front();
    if (!parser.isSet(name)) continue;
    if (!applyAlertOption(name, parser.value(name), &settings, error)) return std::nullopt;
  }
  return settings;
}

QString checkAlertCommand(const QString& program) {
  if (program.isEmpty()) return "no program named";
  // Only a name without a slash is searched for on PATH; a program in the working directory has to
  // be given as "./name".
  if (!program.contains('/')) {
    if (QStandardPaths::findExecutable(program).isEmpty())
      return QString("no program '%1' was found on PATH").arg(program);
    return {};
  }
  const QFileInfo file(program);
  if (!file.exists()) return QString("'%1' does not exist").arg(program);
  // Directories usually have the execute permission too, so isExecutable() alone would let them
  // through.
  if (!file.isFile() || !file.isExecutable())
    return QString("'%1' is not a program that can be run").arg(program);
  return {};
}

}  // namespace kav::alerts
