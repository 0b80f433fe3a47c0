// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Alerts from the window, as a run goes up and down: the log line, the desktop notification
// through a D-Bus daemon and a notification service of the test's own, the announcement window,
// the user's program, JSON Lines and the metrics file; a bus without the service, programs that
// hang or fail, and the Alerts dialog from the menus. Replies come from 127.0.0.1, failures from
// the test's resolver (a name that does not resolve counts as a failed loop).
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>

#include <signal.h>

#include <memory>

#include "alerts_dialog.h"
#include "announcement_window.h"
#include "command_line.h"
#include "run_outputs.h"
#include "run_panel.h"
#include "test_session_bus.h"
#include "user_program.h"
#include "window_driver.h"

using namespace window_test;

namespace {

// A host text a shell would run parts of, were one to read it.
constexpr char kHostileHost[] = "peer;touch pwned1 `touch pwned2` $(touch pwned3) | >pwned4 &";
const QStringList kPwned{"pwned1", "pwned2", "pwned3", "pwned4"};

QString readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList alertLines(const TPingForm& form) {
  return logLines(form).filter(QRegularExpression(R"(^\d\d:\d\d:\d\d Alert: )"));
}

// The sample of a metric in the text format, or empty.
QString sample(const QString& exposition, const QString& series) {
  for (const QString& line : exposition.split('\n'))
    if (line.startsWith(series + ' ')) return line.mid(series.size() + 1);
  return {};
}

}  // namespace

class WindowAlertsTest : public QObject, WindowFixture {
  Q_OBJECT

 private:
  QString program(const QString& name, const QString& body) {
    return kav::test::writeUserProgram(files_, name, body);
  }

  // Down after 2 failed loops, up after 1 reply, with the program given, for the host.
  kav::CommandLine alertsOn(const QString& host, const QString& command = {}) {
    kav::CommandLine line;
    line.host = host;
    line.alerts.rules.downAfter = 2;
    line.alerts.rules.upAfter = 1;
    line.alerts.command = command;
    return line;
  }

  // Presses Ping for each loop of outcomes, a reply ('+') or a name that does not resolve
  // ('-'): the first press starts a run, the others go on with it.
  bool runLoops(const QString& host, const char* outcomes) {
    for (const char* outcome = outcomes; *outcome != '\0'; ++outcome) {
      resolver_.add(host.toStdString(), *outcome == '+'
                                            ? kav::test::FakeHost::answering({"127.0.0.1"})
                                            : kav::test::FakeHost::failing(EAI_NONAME));
      if (!pressPing()) return false;
    }
    return true;
  }

  kav::test::TestSessionBus bus_;
  kav::test::NotificationService service_;
  QTemporaryDir files_;

 private slots:
  void initTestCase() {
    const QString address = bus_.start();
    QVERIFY2(!address.isEmpty(), "dbus-daemon did not start (tools/install-deps test)");
    // The program's session bus, reached at its first notification.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QVERIFY(service_.serve(address, "notification service"));
  }

  void init() {
    QVERIFY(openForm());
    form_->Timer1->setInterval(60000);
    setLoops(20);
    service_.received.clear();
  }

  void cleanup() {
    closeForm();
    for (const QString& name : kPwned) QFile::remove(name);
  }

  // Up, down at the second failure in a row, up at the next reply: each change everywhere,
  // in the order the loops came; the host text reaches the user's program as data only.
  void changesReachEveryOutput() {
    kav::CommandLine line =
        alertsOn(kHostileHost,
                 program("record", "printf '%s %s %s\\n' \"$#\" \"$1\" \"$KAVPING_HOST\" >> runs"));
    line.jsonLines = files_.filePath("run.jsonl");
    line.metrics.file = files_.filePath("kavping.prom");
    QString error;
    QVERIFY2(form_->ApplyCommandLine(line, &error), qPrintable(error));
    QWidget* focused = QApplication::focusWidget();
    const QString state = QString("kavping_alert_state{host=\"%1\"}").arg(kHostileHost);

    QVERIFY(runLoops(kHostileHost, "+--"));
    QCOMPARE(sample(readFile(line.metrics.file), state), "3");
    QVERIFY(runLoops(kHostileHost, "+"));
    QCOMPARE(sample(readFile(line.metrics.file), state), "0");

    const QString host = QRegularExpression::escape(kHostileHost);
    const QStringList log = logLines(*form_);
    const QStringList alerts = alertLines(*form_);
    QCOMPARE(alerts.size(), 2);
    QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d Alert: " + host +
                                " is down: 2 loops in a row failed \\(last: Unknown host\\)$")
                 .match(alerts[0])
                 .hasMatch(),
             qPrintable(alerts[0]));
    QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d Alert: " + host +
                                " is up: 1 reply \\(last \\d+\\.\\d{3} ms\\)$")
                 .match(alerts[1])
                 .hasMatch(),
             qPrintable(alerts[1]));
    // Each right after the loop that made it.
    QCOMPARE(log[log.indexOf(alerts[0]) - 1], QString("Unknown Host '%1'").arg(kHostileHost));
    QCOMPARE(log.indexOf(alerts[1]), log.size() - 1);

    // Shown and announced without taking the focus from where the user was.
    auto* announcement = form_->findChild<kav::AnnouncementWindow*>();
    QVERIFY(announcement);
    QVERIFY(announcement->isVisible());
    QCOMPARE(announcement->text(), alerts[1].section(" Alert: ", 1));
    QCOMPARE(QApplication::focusWidget(), focused);
    QVERIFY(!announcement->isActiveWindow());

    QStringList types;
    QList<QJsonObject> objects;
    for (const QString& text : readFile(line.jsonLines).split('\n', Qt::SkipEmptyParts)) {
      QJsonParseError parsed;
      const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parsed);
      QVERIFY2(parsed.error == QJsonParseError::NoError && document.isObject(), qPrintable(text));
      objects << document.object();
      types << document.object()["type"].toString() + " " +
                   document.object()[objects.back()["type"] == "loop" ? "outcome" : "state"]
                       .toString();
    }
    QCOMPARE(types, (QStringList{"loop reply", "loop unknown host", "loop unknown host",
                                 "state down", "loop reply", "state up"}));
    for (const QJsonObject& object : objects) QCOMPARE(object["host"].toString(), kHostileHost);
    QCOMPARE(objects[3]["loop"].toInt(), 3);
    QCOMPARE(objects[3]["text"].toString(), alerts[0].section(" Alert: ", 1));

    QTRY_COMPARE(service_.received.size(), 2);
    QCOMPARE(service_.received[0].summary, QString(kHostileHost) + " is down");
    QCOMPARE(service_.received[1].summary, QString(kHostileHost) + " is up");
    QCOMPARE(service_.received[1].replacesId, 41u);

    QTRY_COMPARE(readFile(files_.filePath("runs")),
                 QString("1 down %1\n1 up %1\n").arg(kHostileHost));
    for (const QString& name : kPwned) {
      QVERIFY2(!QFile::exists(files_.filePath(name)), qPrintable(name));
      QVERIFY2(!QFile::exists(name), qPrintable(name));
    }
  }

  // The run goes on through every change while the program hangs, and past a program that
  // fails, which the log tells of; a program still running ends with the window.
  void programThatHangsOrFailsHoldsNothingBack_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("logged");  // a pattern; empty: nothing
    QTest::newRow("hangs") << "echo $$ > pid\nexec sleep 60"
                           << "";
    QTest::newRow("fails") << "echo $$ > pid\nexit 3"
                           << R"(^\d\d:\d\d:\d\d Alert program: .*/fails exited with 3$)";
  }
  void programThatHangsOrFailsHoldsNothingBack() {
    QFETCH(QString, body);
    QFETCH(QString, logged);
    QFile::remove(files_.filePath("pid"));
    QVERIFY(form_->ApplyCommandLine(alertsOn(kFlakyHost, program(QTest::currentDataTag(), body))));
    QVERIFY(runLoops(kFlakyHost, "+--+--+"));
    QCOMPARE(int(form_->StatisticsPanel->records().size()), 7);
    QCOMPARE(alertLines(*form_).size(), 4);
    QTRY_VERIFY(QFile::exists(files_.filePath("pid")));
    if (!logged.isEmpty()) {
      QTRY_VERIFY(!logLines(*form_).filter(QRegularExpression(logged)).isEmpty());
      return;
    }
    // The first still runs; the newest change waits for it.
    const pid_t pid = readFile(files_.filePath("pid")).trimmed().toInt();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid, 0), 0);
    closeForm();
    QCOMPARE(::kill(pid, 0), -1);
  }

  // Nobody serves notifications on the bus: every other output still comes, and nothing is
  // shown or waited for.
  void withoutNotificationServiceTheRunGoesOn() {
    service_.stop();
    QVERIFY(form_->ApplyCommandLine(alertsOn(kFlakyHost)));
    BoxAnswerer boxes;
    QVERIFY(runLoops(kFlakyHost, "+--++"));
    QCOMPARE(alertLines(*form_).size(), 2);
    QVERIFY(form_->findChild<kav::AnnouncementWindow*>()->isVisible());
    QVERIFY(boxes.seen().isEmpty());
    QCOMPARE(int(form_->StatisticsPanel->records().size()), 5);
    QVERIFY(service_.serve(bus_.address(), "notification service again"));
  }

  // A run without alerts, JSON Lines or metrics asked for: nothing beyond the written window.
  void nothingAskedForAddsNothing() {
    form_->HostEdit->setEditText(kFlakyHost);
    QVERIFY(runLoops(kFlakyHost, "+--+"));
    QVERIFY(alertLines(*form_).isEmpty());
    QVERIFY(!form_->findChild<kav::AnnouncementWindow*>());
    QTest::qWait(200);
    QVERIFY(service_.received.isEmpty());
    QCOMPARE(form_->Outputs->metricsPort(), quint16(0));
  }

  // "Alerts…" in the log's and both charts' menus: the dialog shows the settings in force;
  // OK keeps them (for the next start too) and they judge the next run; Cancel changes nothing.
  void alertsDialogFromTheMenus() {
    QMenu* logMenu = form_->DisplayMemo->CreateContextMenu({});
    for (QMenu* menu : {logMenu, form_->C1Popup, form_->C2Popup}) {
      QVERIFY(menu->actions().contains(form_->Alerts1));
      QVERIFY(menu->actions().last() == form_->Alerts1);
      QVERIFY(menu->actions()[menu->actions().size() - 2]->isSeparator());
    }
    delete logMenu;
    QCOMPARE(form_->Alerts1->text(), QString("Alerts…"));

    const QString stored = kav::alerts::settingsFilePath();
    QFile::remove(stored);
    // Answers the dialog: turns down on at 2, then presses OK or Cancel.
    const auto answer = [](bool ok) {
      QTimer::singleShot(0, [ok] {
        auto* dialog = qobject_cast<kav::AlertsDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->findChild<QCheckBox*>("DownCheck")->setChecked(true);
        dialog->findChild<QSpinBox*>("DownSpin")->setValue(2);
        dialog->findChild<QSpinBox*>("UpSpin")->setValue(1);
        ok ? dialog->accept() : dialog->reject();
      });
    };
    answer(false);
    form_->C1Popup->actions().last()->trigger();
    QVERIFY(!QFile::exists(stored));
    QVERIFY(!form_->Outputs->alertSettings().rules.downAfter);

    // Set during a run: that run keeps its rules, the next one is judged by the new.
    form_->HostEdit->setEditText(kFlakyHost);
    QVERIFY(runLoops(kFlakyHost, "+"));
    answer(true);
    form_->Alerts1->trigger();
    QCOMPARE(kav::alerts::loadAlertSettings().rules.downAfter, 2);
    QCOMPARE(form_->Outputs->alertSettings().rules.downAfter, 2);
    QCOMPARE(logLines(*form_).last(), QString("Alerts: the new rules apply from the next run."));
    QVERIFY(runLoops(kFlakyHost, "--+"));
    QVERIFY(alertLines(*form_).isEmpty());
    form_->CancelButton->click();
    QVERIFY(runLoops(kFlakyHost, "+--+"));
    QCOMPARE(alertLines(*form_).size(), 2);
    QFile::remove(stored);
  }
};

int main(int argc, char* argv[]) {
  // The user's settings stay untouched: the dialog's go to a folder of the test's own.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QApplication app(argc, argv);
  WindowAlertsTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "window_alerts_test.moc"
