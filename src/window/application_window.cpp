#include "application_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "PingP.h"
#include "application_exceptions.h"
#include "icmp.h"

namespace kav {
namespace {

QtMessageHandler PreviousHandler = nullptr;

// Qt aborts when no platform plugin can start, which is what happens without a display; the
// program ends with a plain message instead.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  if (type != QtFatalMsg) {
    if (PreviousHandler != nullptr)
      PreviousHandler(type, context, message);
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

void MoveToCentre(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const QSize size = window.frameGeometry().size();
  window.move(area.x() + (area.width() - size.width()) / 2,
              area.y() + (area.height() - size.height()) / 2);
}

// A window's final size, and its frame, are known only once it is shown: centre it again then,
// once.
class CentreOnFirstShow : public QObject {
 public:
  explicit CentreOnFirstShow(QWidget* window) : QObject(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* window = static_cast<QWidget*>(watched);
      window->removeEventFilter(this);
      QMetaObject::invokeMethod(
          window, [window] { MoveToCentre(*window); }, Qt::QueuedConnection);
      deleteLater();
    }
    return false;
  }
};

bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

int RunApplication(int argc, char* argv[]) {
  // Places and sizes are pixels as they stand, whatever the screen density.
  if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  PreviousHandler = qInstallMessageHandler(StartupMessageHandler);
  QApplication app(argc, argv);
  // Lets the desktop match the window to its menu entry and icon (Wayland needs it).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.kavping.KavPing"));
  qInstallMessageHandler(PreviousHandler);
  return RunMainWindow();
}

int RunMainWindow() {
  std::unique_ptr<TPingForm> form;
  try {
    form = std::make_unique<TPingForm>();
  } catch (const std::exception& error) {
    return ShowStartupFailure(error);
  }
  form->show();
  return QApplication::exec();
}

void ShowExceptionBox(const std::exception& error) {
  if (!HaveWidgets()) {
    std::fprintf(stderr, "%s\n", error.what());
    return;
  }
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                  QString::fromLocal8Bit(error.what()), QMessageBox::Ok);
  box.exec();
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

void CentreOnScreen(QWidget& window) {
  MoveToCentre(window);
  window.installEventFilter(new CentreOnFirstShow(&window));
}

}  // namespace kav
