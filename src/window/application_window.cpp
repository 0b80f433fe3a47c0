// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "application_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "PingP.h"
#include "about_box.h"
#include "application_exceptions.h"
#include "command_line.h"
#include "dynamic_library.h"
#include "echo_helper.h"
#include "icmp.h"
#include "message_boxes.h"
#include "program_info.h"

namespace kav {
namespace {

QtMessageHandler previousHandler = nullptr;

// Installed beside the echo helper where there is one: the only file with cap_net_raw, which
// it uses where ping sockets are refused.
constexpr const char* kEchoProgramName = echo::kEchoProgramName;

bool fileExists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// Qt aborts when no platform plugin can start, which is what happens without a display; the
// program ends with a plain message instead.
void startupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  if (type != QtFatalMsg) {
    if (previousHandler != nullptr)
      previousHandler(type, context, message);
    else
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    return;
  }
  std::fprintf(stderr, "%s\n", qPrintable(message));
  std::fprintf(stderr,
               "kavping: no display to open the window on (set DISPLAY, or run under Xvfb)\n");
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

int runApplication(int argc, char* argv[]) {
  // All of the command line first: help, version and faults need no display, and nothing is
  // pinged on a command line that cannot be followed. Qt's own options are left to QApplication.
  QCoreApplication::setApplicationName(QStringLiteral("kavping"));
  QCoreApplication::setApplicationVersion(program::version());
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const CommandLine commandLine = parseCommandLine(arguments, alerts::loadAlertSettings());
  if (commandLine.exitCode) {
    std::fputs(qPrintable(commandLine.output), *commandLine.exitCode == 0 ? stdout : stderr);
    return *commandLine.exitCode;
  }
  previousHandler = qInstallMessageHandler(startupMessageHandler);
  // Places and sizes are logical pixels: Qt scales the window, its fonts and charts to the
  // screen's density.
  QApplication app(argc, argv);
  // Lets the desktop match the window to its menu entry and icon (Wayland needs it).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.kavping.KavPing"));
  qInstallMessageHandler(previousHandler);
  return runMainWindow(commandLine);
}

std::unique_ptr<TPingForm> createForms() {
  auto form = std::make_unique<TPingForm>();
  form->SetAboutBox(new TAboutBox(form.get()));
  return form;
}

int runMainWindow() { return runMainWindow(CommandLine{}); }

int runMainWindow(const CommandLine& commandLine) {
  std::unique_ptr<TPingForm> form;
  try {
    form = createForms();
  } catch (const std::exception& error) {
    return showStartupFailure(error);
  }
  // Its outputs open before the window shows: one that cannot ends the program as a fault of
  // its command line, before anything is pinged.
  QString error;
  if (!form->ApplyCommandLine(commandLine, &error)) {
    std::fprintf(stderr, "kavping: %s\n", qPrintable(error));
    return kUsageErrorExit;
  }
  form->show();
  return QApplication::exec();
}

std::string engineStartAdvice(const TICMPException& error, const std::string& libraryDirectory) {
  const int reason = error.ErrorNumber();
  if (reason == EPERM || reason == EACCES) {
    std::string advice =
        "Sending ICMP echo requests needs permission: allow your group with "
        "'sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"'";
    const std::string echoProgram = libraryDirectory + kEchoProgramName;
    if (!libraryDirectory.empty() && fileExists(echoProgram))
      advice += ", or let the echo program open raw sockets with 'setcap cap_net_raw+ep " +
                echoProgram + "'";
    return advice + ".";
  }
  if (reason == ENOENT && !libraryDirectory.empty()) {
    // The helper is loaded first, and starts the echo program.
    const std::pair<const char*, const char*> parts[] = {{"echo helper", echo::kLibraryName},
                                                         {"echo program", kEchoProgramName}};
    for (const auto& [what, name] : parts)
      if (!fileExists(libraryDirectory + name))
        return std::string("The ") + what + " " + libraryDirectory + name +
               " is missing: install KavPing again.";
  }
  return {};
}

int showStartupFailure(const std::exception& error) {
  const std::string className = exceptionClassName(error);
  std::string cause;
  std::string advice;
  if (const auto* engine = dynamic_cast<const TICMPException*>(&error)) {
    if (engine->ErrorNumber() != 0)
      cause = std::string(" (") + std::strerror(engine->ErrorNumber()) + ")";
    advice = engineStartAdvice(*engine, libraryDirectory());
  }
  std::fprintf(stderr, "kavping: %s: %s%s%s%s\n", className.c_str(), error.what(), cause.c_str(),
               advice.empty() ? "" : ". ", advice.c_str());
  std::fflush(stderr);
  if (haveWidgetApplication())
    showMessageBox(QMessageBox::Critical, "Anwendungsfehler",
                   QString::fromStdString(className) + ": " + QString::fromLocal8Bit(error.what()));
  return 1;
}

}  // namespace kav
