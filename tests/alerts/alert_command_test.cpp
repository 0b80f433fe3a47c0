// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The user's program on a change of state: what it is given, that no shell reads the host
// text, and that one which hangs or fails holds nothing back.
#include "alert_command.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include "alert_test_events.h"
#include "user_program.h"

using kav::alerts::AlertCommand;

namespace {

// A host text a shell would run parts of.
const char kHostileHost[] =
    "peer.lab.test; touch pwned1 `touch pwned2` $(touch pwned3) | >pwned4 &";

QString readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

class AlertCommandTest : public QObject {
  Q_OBJECT

 private:
  QString program(const QString& name, const QString& body) {
    return kav::test::writeUserProgram(dir_, name, body);
  }

  QTemporaryDir dir_;

 private slots:
  void programGetsStateAndFiguresWithoutShell() {
    AlertCommand command;
    command.setProgram(program("record", "printf '%s\\n' \"$#\" \"$@\" > args\nenv > env"));
    QSignalSpy finished(&command, &AlertCommand::finished);
    command.run(alert_test::downEvent(kHostileHost));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.front().at(0).toInt(), 0);

    QCOMPARE(readFile(dir_.filePath("args")), "1\ndown\n");
    QMap<QString, QString> environment;
    for (const QString& line : readFile(dir_.filePath("env")).split('\n'))
      if (line.startsWith("KAVPING_")) environment[line.section('=', 0, 0)] = line.section('=', 1);
    const QMap<QString, QString> expected{
        {"KAVPING_STATE", "down"},
        {"KAVPING_PREVIOUS_STATE", "up"},
        {"KAVPING_HOST", kHostileHost},
        {"KAVPING_ADDRESS", "198.18.1.2"},
        {"KAVPING_TIME", "2024-03-09T14:05:07.089Z"},
        {"KAVPING_LOOP", "7"},
        {"KAVPING_MESSAGE",
         QString(kHostileHost) + " is down: 3 loops in a row failed (last: Request timed out)"},
        {"KAVPING_FAILED_IN_ROW", "3"},
        {"KAVPING_REPLIES_IN_ROW", "0"},
        {"KAVPING_WINDOW_LOOPS", "7"},
        {"KAVPING_WINDOW_LOST", "3"},
        {"KAVPING_LOSS_PERCENT", "42.9"},
        {"KAVPING_MEDIAN_MS", ""},
        {"KAVPING_LAST_RTT_MS", "1.130"},
        {"KAVPING_LAST_FAILURE", "Request timed out"},
    };
    QCOMPARE(environment, expected);
    for (const char* name : {"pwned1", "pwned2", "pwned3", "pwned4"})
      QVERIFY2(!QFile::exists(dir_.filePath(name)), name);
  }

  // One hangs: the run goes on, of the changes meanwhile only the newest waits, and the one
  // that hangs is ended at the time limit. Ending the object ends what still runs.
  void hangingProgramHoldsNothingBack() {
    auto command = std::make_unique<AlertCommand>();
    command->setProgram(program("hang", "echo \"$KAVPING_LOOP $$\" >> runs\nexec sleep 60"));
    command->setTimeLimit(std::chrono::milliseconds(1500));
    QSignalSpy finished(command.get(), &AlertCommand::finished);
    for (int loop = 1; loop <= 3; ++loop) command->run(alert_test::downEvent("h", loop));
    // Nothing waited for the program, which still runs.
    QVERIFY(command->isRunning());
    QVERIFY(finished.isEmpty());

    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.front().at(0).toInt(), -1);
    QTRY_COMPARE_WITH_TIMEOUT(readFile(dir_.filePath("runs")).count('\n'), 2, 10000);
    const QStringList runs = readFile(dir_.filePath("runs")).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(runs.at(0).section(' ', 0, 0), "1");
    QCOMPARE(runs.at(1).section(' ', 0, 0), "3");  // 2 was replaced by 3 while 1 ran
    QVERIFY(command->isRunning());

    const pid_t last = runs.at(1).section(' ', 1).toInt();
    QVERIFY(last > 0);
    QCOMPARE(::kill(last, 0), 0);
    command.reset();
    QCOMPARE(::kill(last, 0), -1);  // ended and reaped
  }

  void failingProgramsAreReportedAndTheNextRuns_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("exits with 3") << "exit3" << 3 << "exited with 3";
    QTest::newRow("does not exist") << "/nonexistent/notify" << -1 << "Cannot run";
    QTest::newRow("killed by a signal") << "crash" << -1 << "ended by a signal";
  }

  void failingProgramsAreReportedAndTheNextRuns() {
    QFETCH(QString, program);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    if (program == "exit3") program = this->program("exit3", "exit 3");
    if (program == "crash") program = this->program("crash", "kill -9 $$");
    AlertCommand command;
    command.setProgram(program);
    QSignalSpy finished(&command, &AlertCommand::finished);
    command.run(alert_test::downEvent());
    command.run(alert_test::downEvent());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
    for (const QList<QVariant>& seen : finished) {
      QCOMPARE(seen.at(0).toInt(), exitCode);
      QVERIFY2(seen.at(1).toString().contains(error), qPrintable(seen.at(1).toString()));
    }
  }

  void noProgramRunsNothing() {
    AlertCommand command;
    QSignalSpy finished(&command, &AlertCommand::finished);
    command.run(alert_test::downEvent());
    QVERIFY(!command.isRunning());
    QVERIFY(!finished.wait(300));
  }
};

int main(int argc, char* argv[]) {
  // The time in the environment is local: UTC here.
  qputenv("TZ", "UTC");
  QCoreApplication app(argc, argv);
  AlertCommandTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "alert_command_test.moc"
