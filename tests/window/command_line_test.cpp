// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The command line, from a table of arguments; and the program's exit code for a fault, with
// no display needed.
#include "command_line.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

struct Ended {
  int exitCode = -1;
  QByteArray output;  // standard output
  QByteArray errors;  // standard error
};

// The program run with arguments where no display is, or only Qt's offscreen one: a command
// line that gets as far as the window would run until killed.
Ended runProgram(const QString& program, const QStringList& arguments) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  Ended ended;
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return ended;
  }
  ended.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  ended.output = process.readAllStandardOutput();
  ended.errors = process.readAllStandardError();
  return ended;
}

}  // namespace

class CommandLineTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    QCoreApplication::setApplicationName("kavping");
    QVERIFY(dir_.isValid());
  }

  void argumentsAreRead_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("loops");  // 0: not given
    QTest::addColumn<bool>("start");
    QTest::addColumn<QString>("exportCsv");
    QTest::addColumn<int>("exitCode");    // -1: the window opens
    QTest::addColumn<QString>("output");  // a part of it
    const QString csv = dir_.filePath("run.csv");
    const QString spaced = dir_.filePath("a b.csv");
    QTest::newRow("nothing") << QStringList{} << "" << 0 << false << "" << -1 << "";
    QTest::newRow("host") << QStringList{"198.18.1.2"} << "198.18.1.2" << 0 << false << "" << -1
                          << "";
    QTest::newRow("all of it") << QStringList{"peer.lab.test", "--loops",      "7",
                                              "--start",       "--export-csv", csv}
                               << "peer.lab.test" << 7 << true << csv << -1 << "";
    QTest::newRow("options first, = form")
        << QStringList{"--loops=100", "--export-csv=" + spaced, "host"} << "host" << 100 << false
        << spaced << -1 << "";
    // Qt's own are QApplication's, with one dash or two, a value apart or after '='.
    QTest::newRow("Qt's options passed over")
        << QStringList{"-platform", "offscreen",      "--loops", "3",   "-style=fusion",
                       "--reverse", "--qwindowtitle", "--loops", "host"}
        << "host" << 3 << false << "" << -1 << "";
    QTest::newRow("URL from the desktop") << QStringList{"https://peer.lab.test:8080/x"}
                                          << "peer.lab.test" << 0 << false << "" << -1 << "";
    QTest::newRow("IPv6 URL") << QStringList{"ping://[2001:2:0:1::2]"} << "2001:2:0:1::2" << 0
                              << false << "" << -1 << "";
    QTest::newRow("help") << QStringList{"--help"} << "" << 0 << false << "" << 0
                          << "--export-csv <FILE>";
    QTest::newRow("help-all: Qt's options too")
        << QStringList{"--help-all"} << "" << 0 << false << "" << 0
        << "  -platform <platformName[:options]>  ";
    QTest::newRow("version") << QStringList{"--version"} << "" << 0 << false << "" << 0
                             << "kavping " KAVPING_VERSION "\nLicence: GPL-3.0-or-later";
    QTest::newRow("loops 0") << QStringList{"--loops", "0"} << "" << 0 << false << "" << 2
                             << "--loops takes a whole number from 1 to 100, not '0'";
    QTest::newRow("loops 101") << QStringList{"--loops", "101"} << "" << 0 << false << "" << 2
                               << "not '101'";
    QTest::newRow("loops not a number")
        << QStringList{"--loops", "ten"} << "" << 0 << false << "" << 2 << "not 'ten'";
    QTest::newRow("loops -3") << QStringList{"--loops=-3"} << "" << 0 << false << "" << 2
                              << "not '-3'";
    QTest::newRow("loops without a value")
        << QStringList{"--loops"} << "" << 0 << false << "" << 2 << "Missing value after '--loops'";
    QTest::newRow("unknown option")
        << QStringList{"--count", "3"} << "" << 0 << false << "" << 2 << "Unknown option 'count'";
    QTest::newRow("two hosts") << QStringList{"a", "b"} << "" << 0 << false << "" << 2
                               << "one host at a time";
    QTest::newRow("empty export name") << QStringList{"--export-csv="} << "" << 0 << false << ""
                                       << 2 << "--export-csv needs a file name";
    QTest::newRow("export to a folder that does not exist")
        << QStringList{"--export-csv", dir_.filePath("missing/run.csv")} << "" << 0 << false << ""
        << 2 << "--export-csv: The folder " + dir_.filePath("missing") + " does not exist.";
    QTest::newRow("export onto a folder") << QStringList{"--export-csv", dir_.path()} << "" << 0
                                          << false << "" << 2 << "it is a folder";
  }
  void argumentsAreRead() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, host);
    QFETCH(int, loops);
    QFETCH(bool, start);
    QFETCH(QString, exportCsv);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const kav::CommandLine line = kav::parseCommandLine(QStringList{"kavping"} + arguments);
    QCOMPARE(line.exitCode.value_or(-1), exitCode);
    QVERIFY2(line.output.contains(output), qPrintable(line.output));
    if (exitCode != -1) return;
    QCOMPARE(line.host, host);
    QCOMPARE(line.loops.value_or(0), loops);
    QCOMPARE(line.start, start);
    QCOMPARE(line.exportCsv, exportCsv);
    // Checking the place writes nothing there.
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
  }

  // The program itself reads all of its command line before it needs a display: it ends with
  // its answer or its fault, never with the window or Qt's display error.
  void programEndsBeforeAnyWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onError");  // standard error, else standard output
    QTest::addColumn<QString>("output");
    QTest::newRow("help names the program")
        << QStringList{"--help"} << 0 << false << "Usage: kavping [options] [HOST]\n";
    QTest::newRow("help-all") << QStringList{"--help-all"} << 0 << false
                              << "-platform <platformName[:options]>";
    // The version project() sets, then the licence and the notice the GPL asks for.
    QTest::newRow("version") << QStringList{"--version"} << 0 << false
                             << "kavping " KAVPING_VERSION "\n";
    QTest::newRow("version: the licence, no warranty")
        << QStringList{"--version"} << 0 << false
        << "\nLicence: GPL-3.0-or-later, the GNU General Public License version 3 or later\n"
           "This is free software: you may change and redistribute it under its terms.\n"
           "There is NO WARRANTY, to the extent permitted by law.";
    QTest::newRow("a bad number") << QStringList{"--loops", "zero"} << 2 << true
                                  << "--loops takes a whole number";
    QTest::newRow("unknown option")
        << QStringList{"--bogus", "127.0.0.1"} << 2 << true << "kavping: Unknown option 'bogus'.";
    // Qt's own options are Qt's: the program's fault is still found, before Qt starts.
    QTest::newRow("Qt's option, then a fault")
        << QStringList{"-platform", "xcb", "--loops", "101"} << 2 << true << "not '101'";
    QTest::newRow("export to a missing folder: nothing is pinged")
        << QStringList{"--start", "--export-csv", dir_.filePath("missing/run.csv"), "127.0.0.1"}
        << 2 << true << "does not exist";
  }
  void programEndsBeforeAnyWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, onError);
    QFETCH(QString, output);
    const Ended ended = runProgram(KAVPING_PROGRAM, arguments);
    QCOMPARE(ended.exitCode, exitCode);
    const QString shown = QString::fromLocal8Bit(onError ? ended.errors : ended.output);
    QVERIFY2(shown.contains(output), qPrintable(shown));
    if (output.endsWith('\n') && !onError) QVERIFY2(shown.startsWith(output), qPrintable(shown));
    QVERIFY2(!ended.errors.contains("display") && !ended.errors.contains("qt.qpa"),
             ended.errors.constData());
  }

  // A folder that takes no new file: as root, one on a read-only file system of the test's own
  // (root writes into any folder whatever its permissions).
  void exportToAReadOnlyFolderPingsNothing() {
    QTemporaryDir locked;
    QStringList command{KAVPING_PROGRAM, "--start", "--export-csv", locked.filePath("run.csv"),
                        "127.0.0.1"};
    if (::geteuid() == 0) {
      if (QStandardPaths::findExecutable("unshare").isEmpty()) QSKIP("unshare is missing");
      command = QStringList{"unshare",
                            "--mount",
                            "sh",
                            "-c",
                            R"(mount -t tmpfs -o ro kavping-ro "$0" && exec "$@")",
                            locked.path()} +
                command;
    } else {
      QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner);
    }
    const Ended ended = runProgram(command.takeFirst(), command);
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(ended.exitCode, 2);
    QVERIFY2(ended.errors.startsWith("kavping: --export-csv: Cannot write "),
             ended.errors.constData());
  }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
