// Starting the program: the main window opens and closes with exit code 0; an echo engine that
// cannot start ends the program with the stop box, exit code 1 and a hint on standard error;
// and without a display the program says so instead of crashing.
#include <QProcess>
#include <QTemporaryFile>

#include <unistd.h>

#include "application_window.h"
#include "system_calls.h"
#include "window_driver.h"

using namespace window_test;

namespace {

int noSockets(int, int, int) {
  errno = EPERM;
  return -1;
}

// Nor may the echo program, which sends where ping sockets are refused, be run.
int noEchoProgram(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                  char* const[], char* const[]) {
  return EPERM;
}

// Standard error of this process, caught in a file for the life of the object.
class StderrCapture {
 public:
  StderrCapture() {
    file_.open();
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(file_.handle(), STDERR_FILENO);
  }
  ~StderrCapture() { restore(); }
  QString text() {
    restore();
    file_.seek(0);
    return QString::fromLocal8Bit(file_.readAll());
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  QTemporaryFile file_;
  int saved_ = -1;
};

}  // namespace

// The program makes its own windows here: the fixture gives only the test resolver.
class WindowStartTest : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void opensAndCloses() {
    QTimer closer;
    QPointer<TPingForm> shown;
    connect(&closer, &QTimer::timeout, this, [&] {
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TPingForm*>(window); form != nullptr && form->isVisible()) {
          shown = form;
          form->close();
        }
    });
    closer.start(50);
    QCOMPARE(kav::runMainWindow(), 0);
    QVERIFY(shown.isNull());  // gone once the loop has ended
  }

  void engineCannotStart() {
    BoxAnswerer answerer({"Enter"});
    StderrCapture errors;
    int code;
    {
      kav::sys::ScopedCall<decltype(kav::sys::Calls::socket)> refuse(&kav::sys::Calls::socket,
                                                                     &noSockets);
      kav::sys::ScopedCall<decltype(kav::sys::Calls::posix_spawn)> noProgram(
          &kav::sys::Calls::posix_spawn, &noEchoProgram);
      code = kav::runMainWindow();
    }
    const QString text = errors.text();
    QCOMPARE(code, 1);
    QCOMPARE(answerer.seen().size(), 1);
    const BoxSeen& box = answerer.seen().first();
    QCOMPARE(box.title, QString("Anwendungsfehler"));
    QCOMPARE(box.text, QString("TICMPException: Unable to get ping handle"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(text.count('\n'), 1);
    QVERIFY2(text.contains("ping_group_range") && text.contains("setcap cap_net_raw+ep"),
             qPrintable(text));
    for (QWidget* window : QApplication::topLevelWidgets())
      QVERIFY(qobject_cast<TPingForm*>(window) == nullptr);
  }

  void withoutDisplay_data() {
    QTest::addColumn<QString>("platform");
    QTest::newRow("X11 without DISPLAY") << "xcb";
    QTest::newRow("no such platform") << "kavping-no-such-platform";
  }

  void withoutDisplay() {
    QFETCH(QString, platform);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", platform);
    program.setProcessEnvironment(environment);
    program.start(KAVPING_PROGRAM, {});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY(program.exitCode() != 0);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(errors.contains("kavping: no display"), qPrintable(errors));
  }
};

QTEST_MAIN(WindowStartTest)
#include "window_start_test.moc"
