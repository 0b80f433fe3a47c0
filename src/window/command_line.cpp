// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "command_line.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "loop_setting.h"
#include "program_info.h"
#include "run_export.h"

namespace kav {

namespace {

// One option of the program's own. A new option is a row in kOptions, a field in CommandLine,
// and an entry under OPTIONS in the manual page (doc/kavping.1.in), which a test compares.
struct Option {
  const char* name;
  const char* valueName;  // nullptr: a switch
  const char* description;
  // Takes the option's value (empty for a switch) into the command line; an error text for the
  // user where it cannot.
  QString (*take)(CommandLine& line, const QString& value);
};

QString takeLoops(CommandLine& line, const QString& value) {
  bool number = false;
  const int loops = value.toInt(&number);
  if (!number || loops < kFewestLoops || loops > kMostLoops)
    return QString("--loops takes a whole number from %1 to %2, not '%3'")
        .arg(kFewestLoops)
        .arg(kMostLoops)
        .arg(value);
  line.loops = loops;
  return {};
}

QString takeStart(CommandLine& line, const QString&) {
  line.start = true;
  return {};
}

QString takeContinuous(CommandLine& line, const QString&) {
  line.continuous = true;
  return {};
}

QString takeInterval(CommandLine& line, const QString& value) {
  bool number = false;
  const double seconds = QLocale::c().toDouble(value, &number);
  const double milliseconds = seconds * 1000;
  if (!number || !(milliseconds >= kShortestIntervalMs - 0.5) ||
      milliseconds > kLongestIntervalMs + 0.5)
    return QString("--interval takes seconds from %1 to %2, not '%3'")
        .arg(kShortestIntervalMs / 1000.0)
        .arg(kLongestIntervalMs / 1000)
        .arg(value);
  line.intervalMs = static_cast<int>(std::lround(milliseconds));
  return {};
}

QString takeHistory(CommandLine& line, const QString&) {
  if (line.keepHistory == false) return "--history and --no-history contradict each other";
  line.keepHistory = true;
  return {};
}

QString takeNoHistory(CommandLine& line, const QString&) {
  if (line.keepHistory == true) return "--history and --no-history contradict each other";
  line.keepHistory = false;
  return {};
}

QString takeHistoryDays(CommandLine& line, const QString& value) {
  bool number = false;
  const int days = value.toInt(&number);
  if (!number || days < 0 || days > kLongestHistoryDays)
    return QString("--history-days takes a whole number of days from 0 (for ever) to %1, not '%2'")
        .arg(kLongestHistoryDays)
        .arg(value);
  line.historyDays = days;
  return {};
}

// Checked now, before anything is pinged: a run whose CSV could not be written would be lost.
QString takeExportCsv(CommandLine& line, const QString& value) {
  if (value.isEmpty()) return "--export-csv needs a file name";
  const QString reason = unwritableReason(value);
  if (!reason.isEmpty()) return "--export-csv: " + reason;
  line.exportCsv = value;
  return {};
}

// Opened (appended to) once the window is made; what can be told now is told now.
QString takeJsonLines(CommandLine& line, const QString& value) {
  if (value.isEmpty()) return "--jsonl needs a file name, or - for standard output";
  if (value != "-") {
    const QFileInfo file(value);
    if (!file.absoluteDir().exists())
      return "--jsonl: the folder " + QDir::toNativeSeparators(file.absolutePath()) +
             " does not exist";
    if (file.isDir()) return "--jsonl: " + QDir::toNativeSeparators(value) + " is a folder";
  }
  line.jsonLines = value;
  return {};
}

const Option kOptions[] = {
    {"loops", "N", "Number of loops, 1 to 100.", takeLoops},
    {"start", nullptr, "Press Ping once the window shows.", takeStart},
    {"continuous", nullptr,
     "Ping until Cancel, a host edit or closing the window, with no question at the end; the "
     "loops go into the history unless --no-history is given.",
     takeContinuous},
    {"interval", "SECONDS", "Seconds between a reply and the next loop, 0.2 to 3600 (default 1).",
     takeInterval},
    {"history", nullptr, "Keep every run in the history, as the menu's Keep History does.",
     takeHistory},
    {"no-history", nullptr, "Keep no run in the history, not even a continuous one.",
     takeNoHistory},
    {"history-days", "DAYS",
     "Delete loops older than DAYS from the history at start (default 90; 0 keeps all).",
     takeHistoryDays},
    {"export-csv", "FILE",
     "Write the run as CSV to FILE at every end of it: its last loop, Cancel, a host edit or "
     "closing the window.",
     takeExportCsv},
    {"jsonl", "FILE",
     "Follow the run as JSON Lines: one object a loop and one a change of alert state, "
     "appended to FILE (- for standard output) and flushed a line at a time.",
     takeJsonLines},
};

// Qt's own options, which QApplication takes out of the command line (with one dash or two):
// the platform's, the widgets' and, where X11 is the platform, its own spellings.
struct QtOption {
  const char* name;
  const char* valueName;  // nullptr: a switch
  const char* description;
};

const QtOption kQtOptions[] = {
    {"platform", "platformName[:options]", "The platform plugin: xcb, wayland, offscreen, ..."},
    {"platformpluginpath", "path", "Where to look for platform plugins."},
    {"platformtheme", "theme", "The platform theme."},
    {"plugin", "plugin", "A further plugin to load; may be given more than once."},
    {"qwindowgeometry", "geometry", "The window's geometry, as X11 writes it: 510x509+50+50."},
    {"qwindowicon", "icon", "The window's icon."},
    {"qwindowtitle", "title", "The window's title."},
    {"reverse", nullptr, "Lays the window out from right to left."},
    {"session", "session", "Restores the program from an earlier session."},
    {"style", "style", "The widget style: Fusion, Windows, ..."},
    {"stylesheet", "file", "A style sheet for the widgets."},
    {"widgetcount", nullptr, "Reports the widgets left undestroyed at the end."},
    {"display", "display", "The X display to open (X11)."},
    {"geometry", "geometry", "As -qwindowgeometry (X11)."},
    {"title", "title", "As -qwindowtitle (X11)."},
    {"icon", "icon", "As -qwindowicon (X11)."},
    {"name", "name", "The name the window manager knows the program by (X11)."},
    {"visual", "id", "The X visual to draw with (X11)."},
};

// The Qt option that argument names ("-platform", "--platform", "-style=fusion"), or nullptr.
const QtOption* qtOption(const QString& argument) {
  if (!argument.startsWith('-')) return nullptr;
  QString name = argument.mid(argument.startsWith("--") ? 2 : 1);
  name = name.left(name.indexOf('='));
  const auto found = std::find_if(std::begin(kQtOptions), std::end(kQtOptions),
                                  [&name](const QtOption& option) { return name == option.name; });
  return found == std::end(kQtOptions) ? nullptr : found;
}

// The command line is read before Qt's application object exists, and Qt then cannot name
// the program in its usage line.
QString helpText(const QCommandLineParser& parser) {
  return parser.helpText().replace("<executable_name>", "kavping");
}

// Qt's options, laid out as the parser lays out the program's.
QString qtOptionsText() {
  QStringList names;
  for (const QtOption& option : kQtOptions)
    names << QString("-%1").arg(option.name) +
                 (option.valueName != nullptr ? QString(" <%1>").arg(option.valueName) : QString());
  const auto widest = std::max_element(names.begin(), names.end(), [](auto& a, auto& b) {
                        return a.size() < b.size();
                      })->size();
  QString text = "\nQt's options (for the window toolkit):\n";
  for (std::size_t i = 0; i < std::size(kQtOptions); ++i)
    text +=
        "  " + names[qsizetype(i)].leftJustified(widest) + "  " + kQtOptions[i].description + "\n";
  return text;
}

CommandLine ending(int exitCode, const QString& output) {
  CommandLine result;
  result.exitCode = exitCode;
  result.output = output;
  return result;
}

CommandLine fault(const QString& message) {
  return ending(kUsageErrorExit, "kavping: " + message + "\nTry 'kavping --help'.\n");
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments,
                             const alerts::AlertSettings& storedAlerts) {
  // Qt's own options are Qt's to follow; they are left out here, each with its value.
  QStringList own = arguments.mid(0, 1);
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == "--") {
      own += arguments.mid(i);
      break;
    }
    const QtOption* qt = qtOption(argument);
    if (qt == nullptr)
      own << argument;
    else if (qt->valueName != nullptr && !argument.contains('='))
      ++i;  // its value
  }

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Tests whether a host, IPv4 or IPv6, answers ICMP echo requests, and how fast.");
  parser.addHelpOption();  // -h, --help and --help-all
  const QCommandLineOption version = parser.addVersionOption();
  for (const Option& option : kOptions)
    parser.addOption(option.valueName != nullptr
                         ? QCommandLineOption(option.name, option.description, option.valueName)
                         : QCommandLineOption(option.name, option.description));
  // The alerts' and the metrics' options, as their layers describe and check them.
  parser.addOptions(alerts::alertCommandLineOptions());
  parser.addOptions(metrics::metricsCommandLineOptions());
  parser.addPositionalArgument("host", "Host name or address (IPv4 or IPv6) to fill in.", "[HOST]");

  if (!parser.parse(own)) return fault(parser.errorText());
  if (parser.isSet("help")) return ending(0, helpText(parser));
  if (parser.isSet("help-all")) return ending(0, helpText(parser) + qtOptionsText());
  // The version, then the licence and the no-warranty notice, as GNU programs print them.
  if (parser.isSet(version))
    return ending(
        0, "kavping " + program::version() + "\n" + program::licenceLines().join('\n') + "\n");

  CommandLine result;
  const QStringList hosts = parser.positionalArguments();
  if (hosts.size() > 1) return fault("one host at a time: " + hosts.join(' '));
  if (!hosts.isEmpty()) {
    result.host = hosts.front().trimmed();
    // The desktop hands over URLs: ping the host part.
    const QUrl url(result.host, QUrl::StrictMode);
    if (result.host.contains("://") && url.isValid() && !url.host().isEmpty())
      result.host = url.host();
  }
  for (const Option& option : kOptions) {
    if (!parser.isSet(option.name)) continue;
    const QString error = option.take(result, parser.value(option.name));
    if (!error.isEmpty()) return fault(error);
  }
  QString error;
  const std::optional<alerts::AlertSettings> alerts =
      alerts::readAlertOptions(parser, storedAlerts, &error);
  if (!alerts) return fault(error);
  result.alerts = *alerts;
  const std::optional<metrics::MetricsOptions> metrics =
      metrics::readMetricsOptions(parser, &error);
  if (!metrics) return fault(error);
  // Written beside itself and renamed after every loop: the folder must take a new file.
  if (!metrics->file.isEmpty()) {
    if (const QString reason = unwritableReason(metrics->file); !reason.isEmpty())
      return fault("--metrics-file: " + reason);
  }
  result.metrics = *metrics;
  return result;
}

}  // namespace kav
