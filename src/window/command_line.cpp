// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "command_line.h"

#include <QCommandLineParser>
#include <QUrl>

#include "loop_setting.h"
#include "program_info.h"

namespace kav {

namespace {

// The command line is read before Qt's application object exists, and Qt then cannot name
// the program in its usage line.
QString helpText(const QCommandLineParser& parser) {
  return parser.helpText().replace("<executable_name>", "kavping");
}

CommandLine fault(const QString& message, const QCommandLineParser& parser) {
  CommandLine result;
  result.exitCode = kUsageErrorExit;
  result.output = "kavping: " + message + "\n\n" + helpText(parser);
  return result;
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Tests whether a host, IPv4 or IPv6, answers ICMP echo requests, and how fast.");
  // Qt's own --help-all would need a display to list Qt's options: the manual lists them.
  const QCommandLineOption help({"h", "help"}, "Print this help and exit.");
  const QCommandLineOption version({"v", "version"},
                                   "Print the version and the licence, and exit.");
  const QCommandLineOption loops(
      "loops", QString("Number of loops, %1 to %2.").arg(kFewestLoops).arg(kMostLoops), "N");
  const QCommandLineOption start("start", "Press Ping once the window shows.");
  const QCommandLineOption exportCsv("export-csv", "Write the run as CSV to FILE when it ends.",
                                     "FILE");
  parser.addOptions({help, version, loops, start, exportCsv});
  parser.addPositionalArgument("host", "Host name or address (IPv4 or IPv6) to fill in.", "[HOST]");

  if (!parser.parse(arguments)) {
    CommandLine result = fault(parser.errorText(), parser);
    result.unknownOption = !parser.unknownOptionNames().isEmpty();
    return result;
  }
  CommandLine result;
  if (parser.isSet(help)) {
    result.exitCode = 0;
    result.output = helpText(parser);
    return result;
  }
  if (parser.isSet(version)) {
    result.exitCode = 0;
    // The version, then the licence and the no-warranty notice, as GNU programs print them.
    result.output =
        "kavping " + program::version() + "\n" + program::licenceLines().join('\n') + "\n";
    return result;
  }
  const QStringList hosts = parser.positionalArguments();
  if (hosts.size() > 1) return fault("one host at a time: " + hosts.join(' '), parser);
  if (!hosts.isEmpty()) {
    result.host = hosts.front().trimmed();
    // The desktop hands over URLs: ping the host part.
    const QUrl url(result.host, QUrl::StrictMode);
    if (result.host.contains("://") && url.isValid() && !url.host().isEmpty())
      result.host = url.host();
  }
  if (parser.isSet(loops)) {
    bool number = false;
    const int value = parser.value(loops).toInt(&number);
    if (!number || value < kFewestLoops || value > kMostLoops)
      return fault(QString("--loops takes a whole number from %1 to %2, not '%3'")
                       .arg(kFewestLoops)
                       .arg(kMostLoops)
                       .arg(parser.value(loops)),
                   parser);
    result.loops = value;
  }
  result.start = parser.isSet(start);
  result.exportCsv = parser.value(exportCsv);
  if (parser.isSet(exportCsv) && result.exportCsv.isEmpty())
    return fault("--export-csv needs a file name", parser);
  return result;
}

}  // namespace kav
