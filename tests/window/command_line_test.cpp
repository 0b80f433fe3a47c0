// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The command line, from a table of arguments; and the program's exit code for a fault, with
// no display needed.
#include "command_line.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// What one run of the program left behind. A default-made Ended stands for a run that gave no
// usable answer, so the helpers below return it as it is when they have nothing to report.
struct Ended {
  // Stays -1 when the program never started, crashed or had to be killed. The tests expect 0 or 2,
  // so such a run cannot pass for an answer.
  int exitCode = -1;
  QByteArray output;  // standard output
  QByteArray errors;  // standard error
};

// The program run with arguments where no display is, or only Qt's offscreen one: a command
// line that gets as far as the window would run until killed.
Ended runProgram(const QString& program, const QStringList& arguments) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Both variables go, so a developer's own desktop cannot make a run behave differently from one
  // on a machine with no display.
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  Ended ended;
  // False both for a program that is still running after 30 seconds and for one that could not be
  // started. Either way the caller gets the default Ended, with exit code -1 and no text.
  if (!process.waitForFinished(30000)) {
    process.kill();
    // Waits for the killed process to be gone, so that the QProcess is not destroyed while its
    // child still runs.
    process.waitForFinished();
    return ended;
  }
  // QProcess's exit code means something only after a normal exit, so a crash is turned into -1
  // here.
  ended.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  ended.output = process.readAllStandardOutput();
  ended.errors = process.readAllStandardError();
  return ended;
}

// The program's command line run with folder read-only: as root on a read-only file system of
// the test's own (root writes into any folder whatever its permissions).
Ended runInReadOnlyFolder(const QTemporaryDir& folder, QStringList command) {
  // Permission bits do not stop root, so root needs a file system that itself refuses writes.
  // Other users get by with the folder's permissions.
  if (::geteuid() == 0) {
    // Without unshare the read-only folder cannot be made for root. The default Ended has exit
    // code -1, so a caller expecting 2 fails rather than passing on a writable folder.
    if (QStandardPaths::findExecutable("unshare").isEmpty()) return {};
    // After the script, sh takes the folder as $0 and the original command as "$@". The mount
    // lives in a mount namespace of its own and disappears with the process. The && keeps the
    // program from running if the mount fails, and exec puts the program in the shell's place, so
    // its exit code comes back unchanged.
    command = QStringList{"unshare",
                          "--mount",
                          "sh",
                          "-c",
                          R"(mount -t tmpfs -o ro kavping-ro "$0" && exec "$@")",
                          folder.path()} +
              command;
  } else {
    // Read and execute let the owner list and enter the folder, but without the write bit no file
    // can be created in it.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner);
  }
  // runProgram takes both arguments by reference, so it sees the list without its first element
  // whichever argument is evaluated first.
  const Ended ended = runProgram(command.takeFirst(), command);
  // Gives the write bit back, which QTemporaryDir needs to clear the folder when it is destroyed.
  QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return ended;
}

}  // namespace

// The first three table tests call kav::parseCommandLine directly and compare the fields of its
// result. The later ones start the built program and look at its exit code and streams. The tables
// share dir_ for paths that may be written to; it must stay empty, since the tests check that
// parsing leaves no file there.
class CommandLineTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    QCoreApplication::setApplicationName("kavping");
    // A failure here keeps QtTest from running the other tests, whose tables build their paths
    // from dir_.
    QVERIFY(dir_.isValid());
  }

  // In rows whose exit code is not -1, the host, loops, start and export columns are only fillers,
  // because the test returns before comparing them. In the row with Qt's options, the second
  // --loops is the value of --qwindowtitle, so the loop count stays 3.
  void argumentsAreRead_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("host");
    // 0 is free to mean "not given" because the parser refuses it as a value, as the "loops 0" row
    // shows.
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
    // The space in the file name is part of a single argument, so the name must come back unsplit.
    QTest::newRow("options first, = form")
        << QStringList{"--loops=100", "--export-csv=" + spaced, "host"} << "host" << 100 << false
        << spaced << -1 << "";
    // Qt's own are QApplication's, with one dash or two, a value apart or after '='.
    QTest::newRow("Qt's options passed over")
        << QStringList{"-platform", "offscreen",      "--loops", "3",   "-style=fusion",
                       "--reverse", "--qwindowtitle", "--loops", "host"}
        << "host" << 3 << false << "" << -1 << "";
    // Only the host is kept from a URL: the scheme, the port 8080 and the path /x are dropped.
    QTest::newRow("URL from the desktop") << QStringList{"https://peer.lab.test:8080/x"}
                                          << "peer.lab.test" << 0 << false << "" << -1 << "";
    // The brackets belong to the URL's notation and not to the address, so they are gone from the
    // host.
    QTest::newRow("IPv6 URL") << QStringList{"ping://[2001:2:0:1::2]"} << "2001:2:0:1::2" << 0
                              << false << "" << -1 << "";
    QTest::newRow("help") << QStringList{"--help"} << "" << 0 << false << "" << 0
                          << "--export-csv <FILE>";
    QTest::newRow("help: alerts and outputs too") << QStringList{"--help"} << "" << 0 << false << ""
                                                  << 0 << "--metrics-listen <ADDRESS:PORT>";
    QTest::newRow("help-all: Qt's options too")
        << QStringList{"--help-all"} << "" << 0 << false << "" << 0
        << "  -platform <platformName[:options]>  ";
    QTest::newRow("version") << QStringList{"--version"} << "" << 0 << false << "" << 0
                             << "kavping " KAVPING_VERSION "\nLicence: GPL-3.0-or-later";
    // 0 and 101 lie just outside the accepted 1 to 100. The message repeats the text as it was
    // typed.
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
    // The folder is checked while the arguments are read, so this mistake shows up before any run
    // rather than at its end.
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
    // The parser expects the program's name as the first element, as in argv, so it is put before
    // the row's arguments.
    const kav::CommandLine line = kav::parseCommandLine(QStringList{"kavping"} + arguments);
    QCOMPARE(line.exitCode.value_or(-1), exitCode);
    // An empty expected text is contained in any string, so the rows that open the window check
    // nothing here.
    QVERIFY2(line.output.contains(output), qPrintable(line.output));
    // Once there is an exit code the program is to end, so the remaining fields are not compared.
    if (exitCode != -1) return;
    QCOMPARE(line.host, host);
    QCOMPARE(line.loops.value_or(0), loops);
    QCOMPARE(line.start, start);
    QCOMPARE(line.exportCsv, exportCsv);
    // Checking the place writes nothing there.
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
  }

  // Runs without an end, their pace and their history.
  void continuousOptionsAreRead_data() {
    QTest::addColumn<QStringList>("arguments");
    // Four results in one string, with the interval in milliseconds: "yes 200 - 30" is continuous,
    // every 0.2 s, history not mentioned, kept 30 days.
    QTest::addColumn<QString>("read");   // "continuous interval history days", - for not given
    QTest::addColumn<QString>("error");  // empty: read
    QTest::newRow("nothing: a written run") << QStringList{} << "no - - -"
                                            << "";
    QTest::newRow("continuous, every 0.2 s, kept 30 days")
        << QStringList{"--continuous", "--interval", "0.2", "--history-days=30"} << "yes 200 - 30"
        << "";
    // Neither option turns the other or --continuous on: the first word stays "no" while the
    // interval is 5000 ms and history is "yes".
    QTest::newRow("interval in whole seconds, history of a written run")
        << QStringList{"--interval=5", "--history"} << "no 5000 yes -"
        << "";
    // 0 days is a value that was given, meaning for ever, and must stay distinct from "-", where
    // the option was left out.
    QTest::newRow("continuous without history, kept for ever")
        << QStringList{"--continuous", "--no-history", "--history-days", "0"} << "yes - no 0"
        << "";
    // The decimal sign is a point: 1.25 s becomes 1250 ms. The same figure style with a comma is
    // refused below.
    QTest::newRow("interval as the C locale writes it")
        << QStringList{"--interval", "1.25"} << "no 1250 - -"
        << "";
    QTest::newRow("interval below the users' limit")
        << QStringList{"--interval", "0.1"} << ""
        << "--interval takes seconds from 0.2 to 3600, not '0.1'";
    QTest::newRow("interval with a comma")
        << QStringList{"--interval", "0,5"} << ""
        << "--interval takes seconds from 0.2 to 3600, not '0,5'";
    // Qt's number conversion accepts "nan", and comparisons with NaN are false, so a check that
    // only asks whether the value is too small or too large would let it through.
    QTest::newRow("interval not a number")
        << QStringList{"--interval", "nan"} << ""
        << "--interval takes seconds from 0.2 to 3600, not 'nan'";
    QTest::newRow("interval over an hour")
        << QStringList{"--interval", "3601"} << ""
        << "--interval takes seconds from 0.2 to 3600, not '3601'";
    // The two contradict each other whatever their order, so neither wins silently and the command
    // line is refused.
    QTest::newRow("history both ways") << QStringList{"--history", "--no-history"} << ""
                                       << "--history and --no-history contradict each other";
    QTest::newRow("negative days")
        << QStringList{"--history-days", "-1"} << ""
        << "--history-days takes a whole number of days from 0 (for ever) to 36500, not '-1'";
  }
  void continuousOptionsAreRead() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, read);
    QFETCH(QString, error);
    const kav::CommandLine line = kav::parseCommandLine(QStringList{"kavping"} + arguments);
    if (!error.isEmpty()) {
      QCOMPARE(line.exitCode.value_or(-1), 2);
      // The whole text is compared, with its "kavping: " prefix and closing hint, where
      // argumentsAreRead only looks for a part of it.
      QCOMPARE(line.output, "kavping: " + error + "\nTry 'kavping --help'.\n");
      return;
    }
    QVERIFY2(!line.exitCode, qPrintable(line.output));
    // Generic, so that it serves the optional interval and the optional number of days alike; an
    // empty optional becomes "-".
    const auto given = [](const auto& value) {
      return value ? QString::number(*value) : QString("-");
    };
    // Three states: not given, on and off. The outer test asks whether there is a value, the inner
    // one reads it, so --no-history gives "no" and not "-".
    const QString history = line.keepHistory ? (*line.keepHistory ? "yes" : "no") : "-";
    QCOMPARE(QString("%1 %2 %3 %4")
                 .arg(line.continuous ? "yes" : "no", given(line.intervalMs), history,
                      given(line.historyDays)),
             read);
  }

  // JSON Lines, alerts (over what the Alerts dialog stored) and metrics.
  void outputOptionsAreRead_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("jsonLines");
    QTest::addColumn<QString>("alerts");  // the rules in force
    QTest::addColumn<QString>("listen");  // address and port
    QTest::addColumn<QString>("metricsFile");
    QTest::addColumn<QString>("error");  // empty: read
    // The rules when no alert option is given. 5 and 100 are set in outputOptionsAreRead, and the
    // other figures are those a new AlertSettings holds, so a change to either place must be made
    // here too.
    const QString stored = "down 5, up 2, slow 100, loss -, window 10";
    QTest::newRow("nothing: what was stored") << QStringList{} << "" << stored << ""
                                              << ""
                                              << "";
    // "-" is passed on as it is, and is not checked as a file name in some folder.
    QTest::newRow("JSON Lines to standard output")
        << QStringList{"--jsonl", "-"} << "-" << stored << ""
        << ""
        << "";
    QTest::newRow("JSON Lines to a file") << QStringList{"--jsonl=" + dir_.filePath("run.jsonl")}
                                          << dir_.filePath("run.jsonl") << stored << ""
                                          << ""
                                          << "";
    QTest::newRow("JSON Lines without a name")
        << QStringList{"--jsonl="} << ""
        << ""
        << ""
        << ""
        << "--jsonl needs a file name, or - for standard output";
    QTest::newRow("JSON Lines in a folder that does not exist")
        << QStringList{"--jsonl", dir_.filePath("missing/run.jsonl")} << ""
        << ""
        << ""
        << ""
        << "--jsonl: the folder " + dir_.filePath("missing") + " does not exist";
    QTest::newRow("JSON Lines onto a folder") << QStringList{"--jsonl", dir_.path()} << ""
                                              << ""
                                              << ""
                                              << ""
                                              << "--jsonl: " + dir_.path() + " is a folder";
    // Options replace single figures and leave the rest as stored: up goes from 2 to 4, loss from
    // unset to 20 and window from 10 to 30, while down 5 and slow 100 stay. The percent sign is
    // accepted and dropped.
    QTest::newRow("alerts over the stored ones")
        << QStringList{"--alert-up", "4", "--alert-loss", "20%", "--alert-window", "30"} << ""
        << "down 5, up 4, slow 100, loss 20, window 30"
        << ""
        << ""
        << "";
    QTest::newRow("a bad alert figure")
        << QStringList{"--alert-down", "0"} << ""
        << ""
        << ""
        << ""
        << "--alert-down takes a whole number from 1 to 1000, not '0'";
    QTest::newRow("metrics on a port alone: loopback")
        << QStringList{"--metrics-listen", "9101"} << "" << stored << "127.0.0.1 9101"
        << ""
        << "";
    // The brackets only separate the address from the port, and the parsed address prints as ::1.
    QTest::newRow("metrics on IPv6 loopback, to a file")
        << QStringList{"--metrics-listen", "[::1]:9101", "--metrics-file",
                       dir_.filePath("kavping.prom")}
        << "" << stored << "::1 9101" << dir_.filePath("kavping.prom") << "";
    // "::1:9101" is also a complete IPv6 address, so the port cannot be told apart without
    // brackets. The parser refuses it rather than guessing.
    QTest::newRow("metrics on IPv6 without brackets")
        << QStringList{"--metrics-listen", "::1:9101"} << ""
        << ""
        << ""
        << ""
        << "--metrics-listen takes ADDRESS:PORT with an IP address, such as 127.0.0.1:9101 or "
           "[::1]:9101, not '::1:9101': put an IPv6 address in brackets, as [::1]:9101";
    QTest::newRow("metrics file in a folder that does not exist")
        << QStringList{"--metrics-file", dir_.filePath("missing/kavping.prom")} << ""
        << ""
        << ""
        << ""
        << "--metrics-file: the folder " + dir_.filePath("missing") + " does not exist";
  }
  void outputOptionsAreRead() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, jsonLines);
    QFETCH(QString, alerts);
    QFETCH(QString, listen);
    QFETCH(QString, metricsFile);
    QFETCH(QString, error);
    kav::alerts::AlertSettings stored;
    stored.rules.downAfter = 5;
    stored.rules.slowMs = 100;
    // The stored settings are the starting point that the alert options then change.
    // argumentsAreRead leaves this argument out.
    const kav::CommandLine line = kav::parseCommandLine(QStringList{"kavping"} + arguments, stored);
    if (!error.isEmpty()) {
      QCOMPARE(line.exitCode.value_or(-1), 2);
      QCOMPARE(line.output, "kavping: " + error + "\nTry 'kavping --help'.\n");
      return;
    }
    QVERIFY2(!line.exitCode, qPrintable(line.output));
    QCOMPARE(line.jsonLines, jsonLines);
    const kav::alerts::AlertRules& rules = line.alerts.rules;
    // Thresholds that can be switched off are optional and show as "-". The up count and the
    // window are plain numbers and need no such step.
    const auto figure = [](const auto& value) {
      return value ? QString::number(*value) : QString("-");
    };
    QCOMPARE(QString("down %1, up %2, slow %3, loss %4, window %5")
                 .arg(figure(rules.downAfter))
                 .arg(rules.upAfter)
                 .arg(figure(rules.slowMs), figure(rules.lossPercent))
                 .arg(rules.window),
             alerts);
    const auto& where = line.metrics.listen;
    // With no --metrics-listen there is no address to read, so the result is the empty string that
    // such rows expect.
    QCOMPARE(where ? QString("%1 %2").arg(where->address.toString()).arg(where->port) : QString(),
             listen);
    QCOMPARE(line.metrics.file, metricsFile);
    // Checking the places writes nothing there.
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
  }

  // The program itself reads all of its command line before it needs a display: it ends with
  // its answer or its fault, never with the window or Qt's display error.
  void programEndsBeforeAnyWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onError");  // standard error, else standard output
    QTest::addColumn<QString>("output");
    // An expected text that ends in a newline must open standard output, not just occur in it, so
    // this row also proves that nothing is printed before the usage line.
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
    // --start with a host would begin pinging at once if the command line were accepted, so exit
    // code 2 shows that the bad folder stopped it first.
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
    // Faults are looked for on standard error and answers on standard output, so text on the wrong
    // stream fails the row.
    const QString shown = QString::fromLocal8Bit(onError ? ended.errors : ended.output);
    QVERIFY2(shown.contains(output), qPrintable(shown));
    // Holds only for expected texts that are whole opening lines, such as "kavping " with the
    // version and a newline.
    if (output.endsWith('\n') && !onError) QVERIFY2(shown.startsWith(output), qPrintable(shown));
    // Qt's own complaints about a display or a platform plugin would mean that the program had
    // gone on to start its window system.
    QVERIFY2(!ended.errors.contains("display") && !ended.errors.contains("qt.qpa"),
             ended.errors.constData());
  }

  // A folder that takes no new file.
  void exportToAReadOnlyFolderPingsNothing() {
    QTemporaryDir locked;
    // For root the read-only file system is mounted over this same folder, so the path inside it
    // is refused in either case.
    const Ended ended = runInReadOnlyFolder(locked, {KAVPING_PROGRAM, "--start", "--export-csv",
                                                     locked.filePath("run.csv"), "127.0.0.1"});
    QCOMPARE(ended.exitCode, 2);
    // The message must be the first thing on standard error, unlike in the next test, where Qt may
    // already have written something.
    QVERIFY2(ended.errors.startsWith("kavping: --export-csv: Cannot write "),
             ended.errors.constData());
  }

  // Outputs that can only be opened once the program runs: one that cannot ends it all the
  // same, before the window shows and anything is pinged.
  void outputThatCannotOpenEndsTheProgram_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("error");
    QTest::newRow("JSON Lines on a read-only file system") << "--jsonl"
                                                           << "kavping: Cannot write ";
    QTest::newRow("metrics on a port in use") << "--metrics-listen"
                                              << "kavping: Cannot serve metrics on 127.0.0.1:";
  }
  void outputThatCannotOpenEndsTheProgram() {
    QFETCH(QString, option);
    QFETCH(QString, error);
    QTemporaryDir locked;
    QTcpServer taken;
    // No port is named, so the system picks a free one. The server lives until the test function
    // returns and so holds the port for the whole run.
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    const QString value = option == "--jsonl" ? locked.filePath("run.jsonl")
                                              : QString("127.0.0.1:%1").arg(taken.serverPort());
    // Both rows go through the read-only helper, though only the JSON Lines row depends on it. For
    // root, only the mounts are separate: the network is shared, so the program still finds the
    // port taken.
    const Ended ended = runInReadOnlyFolder(
        locked, {KAVPING_PROGRAM, "--start", "--alert-down", "1", option, value, "127.0.0.1"});
    // A program that carried on to its window would be killed after the time limit and give -1
    // here.
    QCOMPARE(ended.exitCode, 2);
    // On a line of its own (Qt may have warned before it).
    QVERIFY2(QRegularExpression("(^|\\n)" + QRegularExpression::escape(error))
                 .match(QString::fromLocal8Bit(ended.errors))
                 .hasMatch(),
             ended.errors.constData());
  }
};

// Makes a QCoreApplication and no QApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
