// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Starting the program: the main window opens and closes with exit code 0; an echo engine that
// cannot start ends the program with the stop box, exit code 1 and its reason and advice on
// standard error; and without a display the program says so instead of crashing.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "application_window.h"
#include "message_boxes.h"
#include "system_calls.h"
#include "window_driver.h"

using namespace window_test;

namespace {

// The reason the injected call below gives, and the call itself.
int refusalReason = 0;
int refusedSocket(int, int, int) {
  errno = refusalReason;
  return -1;
}
void* refusedDlopen(const char*, int) {
  errno = refusalReason;
  return nullptr;
}

// Nor may the echo program, which sends where ping sockets are refused, be run.
int noEchoProgram(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                  char* const[], char* const[]) {
  return refusalReason;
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

  void engineCannotStart_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("loading");  // the helper library cannot be loaded, else no socket opens
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("permission");  // the advice on permission follows
    QTest::newRow("not permitted") << EPERM << false << "Unable to get ping handle"
                                   << "(Operation not permitted)" << true;
    QTest::newRow("access denied") << EACCES << false << "Unable to get ping handle"
                                   << "(Permission denied)" << true;
    QTest::newRow("no IPv4") << EAFNOSUPPORT << false << "Unable to get ping handle"
                             << "(Address family not supported by protocol)" << false;
    QTest::newRow("no helper library") << ENOENT << true << "Unable to register icmp.dll"
                                       << "(No such file or directory)" << false;
  }

  void engineCannotStart() {
    QFETCH(int, reason);
    QFETCH(bool, loading);
    QFETCH(QString, message);
    QFETCH(QString, cause);
    QFETCH(bool, permission);
    BoxAnswerer answerer({"Enter"});
    StderrCapture errors;
    int code;
    refusalReason = reason;
    {
      kav::sys::ScopedCall<decltype(kav::sys::Calls::socket)> sockets(
          &kav::sys::Calls::socket, loading ? kav::sys::calls().socket : &refusedSocket);
      kav::sys::ScopedCall<decltype(kav::sys::Calls::posix_spawn)> programs(
          &kav::sys::Calls::posix_spawn, &noEchoProgram);
      kav::sys::ScopedCall<decltype(kav::sys::Calls::dlopen)> libraries(
          &kav::sys::Calls::dlopen, loading ? &refusedDlopen : kav::sys::calls().dlopen);
      code = kav::runMainWindow();
    }
    const QString text = errors.text();
    QCOMPARE(code, 1);
    QCOMPARE(answerer.seen().size(), 1);
    const BoxSeen& box = answerer.seen().first();
    QCOMPARE(box.title, QString("Anwendungsfehler"));
    QCOMPARE(box.text, "TICMPException: " + message);
    QCOMPARE(box.textFormat, Qt::PlainText);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(text.count('\n'), 1);
    QVERIFY2(text.startsWith("kavping: TICMPException: " + message + " " + cause),
             qPrintable(text));
    QCOMPARE(text.contains("ping_group_range=\"0 2147483647\""), permission);
    // Only the echo program may be given the capability, never the window program.
    QVERIFY2(!text.contains("setcap cap_net_raw+ep " + QCoreApplication::applicationFilePath()),
             qPrintable(text));
    for (QWidget* window : QApplication::topLevelWidgets())
      QVERIFY(qobject_cast<TPingForm*>(window) == nullptr);
  }

  // The advice, for the files the program's library folder holds.
  void engineStartAdvice_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("advice");  // @ stands for the folder
    const QString sysctl =
        "Sending ICMP echo requests needs permission: allow your group with "
        "'sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"'";
    const QString setcap =
        ", or let the echo program open raw sockets with "
        "'setcap cap_net_raw+ep @kavping-echo'";
    const QStringList both = {"libkavping-icmp.so", "kavping-echo"};
    QTest::newRow("refused, echo program installed") << EPERM << both << sysctl + setcap + ".";
    QTest::newRow("denied, echo program installed") << EACCES << both << sysctl + setcap + ".";
    QTest::newRow("refused, no echo program")
        << EPERM << QStringList{"libkavping-icmp.so"} << sysctl + ".";
    QTest::newRow("echo program missing")
        << ENOENT << QStringList{"libkavping-icmp.so"}
        << "The echo program @kavping-echo is missing: install KavPing again.";
    QTest::newRow("helper missing")
        << ENOENT << QStringList{"kavping-echo"}
        << "The echo helper @libkavping-icmp.so is missing: install KavPing again.";
    QTest::newRow("nothing missing") << ENOENT << both << "";
    QTest::newRow("other reason") << EAFNOSUPPORT << both << "";
    QTest::newRow("no reason") << 0 << both << "";
  }

  void engineStartAdvice() {
    QFETCH(int, reason);
    QFETCH(QStringList, files);
    QFETCH(QString, advice);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const QString& name : files) {
      QFile file(folder.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const std::string directory = QDir(folder.path()).absolutePath().toStdString() + "/";
    const TICMPException error("Unable to get ping handle", reason);
    QCOMPARE(QString::fromStdString(kav::engineStartAdvice(error, directory)),
             QString(advice).replace('@', QString::fromStdString(directory)));
    // Where the folder is not known, a refused permission still gets the sysctl.
    const std::string unknown = kav::engineStartAdvice(error, "");
    QCOMPARE(unknown.find("ping_group_range") != std::string::npos,
             reason == EPERM || reason == EACCES);
    QVERIFY(unknown.find("setcap") == std::string::npos);
  }

  // An exception's text may quote a host's: the box shows it as it is.
  void exceptionBoxIsPlainText() {
    BoxAnswerer answerer({"Enter"});
    const QString text = "<b>bold.example</b> <img src=x>";
    kav::showExceptionBox(std::runtime_error(text.toStdString()));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().text, text);
    QCOMPARE(answerer.seen().first().textFormat, Qt::PlainText);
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
