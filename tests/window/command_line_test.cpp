// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The command line, from a table of arguments; and the program's exit code for a fault, with
// no display needed.
#include "command_line.h"

#include <QProcess>
#include <QtTest>

class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCoreApplication::setApplicationName("kavping"); }

  void argumentsAreRead_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("loops");  // 0: not given
    QTest::addColumn<bool>("start");
    QTest::addColumn<QString>("exportCsv");
    QTest::addColumn<int>("exitCode");    // -1: the window opens
    QTest::addColumn<QString>("output");  // a part of it
    QTest::newRow("nothing") << QStringList{} << "" << 0 << false << "" << -1 << "";
    QTest::newRow("host") << QStringList{"198.18.1.2"} << "198.18.1.2" << 0 << false << "" << -1
                          << "";
    QTest::newRow("all of it") << QStringList{"peer.lab.test", "--loops",      "7",
                                              "--start",       "--export-csv", "run.csv"}
                               << "peer.lab.test" << 7 << true << "run.csv" << -1 << "";
    QTest::newRow("options first, = form")
        << QStringList{"--loops=100", "--export-csv=out/a b.csv", "host"} << "host" << 100 << false
        << "out/a b.csv" << -1 << "";
    QTest::newRow("URL from the desktop") << QStringList{"https://peer.lab.test:8080/x"}
                                          << "peer.lab.test" << 0 << false << "" << -1 << "";
    QTest::newRow("IPv6 URL") << QStringList{"ping://[2001:2:0:1::2]"} << "2001:2:0:1::2" << 0
                              << false << "" << -1 << "";
    QTest::newRow("help") << QStringList{"--help"} << "" << 0 << false << "" << 0
                          << "--export-csv <FILE>";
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
    // Only an unknown option may be Qt's own, read again once Qt has taken it out.
    QCOMPARE(line.unknownOption, QTest::currentDataTag() == QString("unknown option"));
    if (exitCode != -1) return;
    QCOMPARE(line.host, host);
    QCOMPARE(line.loops.value_or(0), loops);
    QCOMPARE(line.start, start);
    QCOMPARE(line.exportCsv, exportCsv);
  }

  // The program itself: a fault is exit code 2 with its message, before any window.
  void programExitsWithTwoOnAFault() {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    program.setProcessEnvironment(environment);
    program.start(KAVPING_PROGRAM, {"--loops", "zero"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(program.readAllStandardError().contains("--loops takes a whole number"));

    // Qt's own options are Qt's: the program's fault is still found.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(environment);
    program.start(KAVPING_PROGRAM, {"-platform", "offscreen", "--loops", "101"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(program.readAllStandardError().contains("not '101'"));

    // Help is read before Qt starts, and still names the program.
    program.start(KAVPING_PROGRAM, {"--help"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    const QByteArray help = program.readAllStandardOutput();
    QVERIFY2(help.startsWith("Usage: kavping [options] [HOST]\n"), help.constData());

    program.start(KAVPING_PROGRAM, {"--version"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    // The version project() sets, then the licence and the notice the GPL asks for.
    const QList<QByteArray> version = program.readAllStandardOutput().split('\n');
    QCOMPARE(version.value(0), QByteArray("kavping " KAVPING_VERSION));
    QVERIFY2(version.value(1).startsWith("Licence: GPL-3.0-or-later"), version.value(1));
    QVERIFY(version.value(3).contains("NO WARRANTY"));
  }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
