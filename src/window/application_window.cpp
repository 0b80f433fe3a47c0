#include "application_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "PingP.h"
#include "application_exceptions.h"
#include "dynamic_library.h"
#include "echo_helper.h"
#include "icmp.h"

namespace kav {
namespace {

QtMessageHandler PreviousHandler = nullptr;

// Installed beside the echo helper where there is one: the only file with cap_net_raw, which
// it uses where ping sockets are refused.
constexpr char kEchoProgramName[] = "kavping-echo";

bool FileExists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// A box showing text that may come from the network, or from an exception quoting it: never
// read as rich text.
void ShowMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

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
  ShowMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(),
                 QString::fromLocal8Bit(error.what()));
}

std::string EngineStartAdvice(const TICMPException& error, const std::string& libraryDirectory) {
  const int reason = error.ErrorNumber();
  if (reason == EPERM || reason == EACCES) {
    std::string advice =
        "Sending ICMP echo requests needs permission: allow your group with "
        "'sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"'";
    const std::string echoProgram = libraryDirectory + kEchoProgramName;
    if (!libraryDirectory.empty() && FileExists(echoProgram))
      advice += ", or let the echo program open raw sockets with 'setcap cap_net_raw+ep " +
                echoProgram + "'";
    return advice + ".";
  }
  if (reason == ENOENT && !libraryDirectory.empty()) {
    // The helper is loaded first, and starts the echo program.
    const std::pair<const char*, const char*> parts[] = {{"echo helper", echo::kLibraryName},
                                                         {"echo program", kEchoProgramName}};
    for (const auto& [what, name] : parts)
      if (!FileExists(libraryDirectory + name))
        return std::string("The ") + what + " " + libraryDirectory + name +
               " is missing: install KavPing again.";
  }
  return {};
}

int ShowStartupFailure(const std::exception& error) {
  const std::string className = ExceptionClassName(error);
  std::string cause;
  std::string advice;
  if (const auto* engine = dynamic_cast<const TICMPException*>(&error)) {
    if (engine->ErrorNumber() != 0)
      cause = std::string(" (") + std::strerror(engine->ErrorNumber()) + ")";
    advice = EngineStartAdvice(*engine, LibraryDirectory());
  }
  std::fprintf(stderr, "kavping: %s: %s%s%s%s\n", className.c_str(), error.what(), cause.c_str(),
               advice.empty() ? "" : ". ", advice.c_str());
  std::fflush(stderr);
  if (HaveWidgets())
    ShowMessageBox(QMessageBox::Critical, "Anwendungsfehler",
                   QString::fromStdString(className) + ": " + QString::fromLocal8Bit(error.what()));
  return 1;
}

void CentreOnScreen(QWidget& window) {
  MoveToCentre(window);
  window.installEventFilter(new CentreOnFirstShow(&window));
}

}  // namespace kav
