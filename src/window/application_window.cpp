#include "application_window.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "PingP.h"
#include "application_exceptions.h"
#include "icmp.h"

namespace kav {
namespace {

QtMessageHandler previousHandler = nullptr;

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

bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

int runApplication(int argc, char* argv[]) {
  // Places and sizes are logical pixels: Qt scales the window, its fonts and charts to the
  // screen's density.
  previousHandler = qInstallMessageHandler(startupMessageHandler);
  QApplication app(argc, argv);
  // Lets the desktop match the window to its menu entry and icon (Wayland needs it).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.kavping.KavPing"));
  qInstallMessageHandler(previousHandler);
  return runMainWindow();
}

int runMainWindow() {
  std::unique_ptr<TPingForm> form;
  try {
    form = std::make_unique<TPingForm>();
  } catch (const std::exception& error) {
    return ShowStartupFailure(error);
  }
  form->show();
  return QApplication::exec();
}

int ShowStartupFailure(const std::exception& error) {
  const std::string className = ExceptionClassName(error);
  if (dynamic_cast<const TICMPException*>(&error) != nullptr) {
    // On Linux the engine mostly fails for want of permission to open ICMP sockets.
    const QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
    std::fprintf(stderr,
                 "kavping: %s: %s. Sending ICMP echo requests needs permission: allow your group "
                 "with 'sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"', or give the "
                 "program raw sockets with 'setcap cap_net_raw+ep %s'.\n",
                 className.c_str(), error.what(), program.constData());
  } else {
    std::fprintf(stderr, "kavping: %s: %s\n", className.c_str(), error.what());
  }
  std::fflush(stderr);
  if (HaveWidgets()) {
    QMessageBox box(QMessageBox::Critical, "Anwendungsfehler",
                    QString::fromStdString(className) + ": " + QString::fromLocal8Bit(error.what()),
                    QMessageBox::Ok);
    box.exec();
  }
  return 1;
}

}  // namespace kav
