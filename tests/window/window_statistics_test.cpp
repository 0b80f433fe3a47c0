// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The run's statistics panel and its export, in a network of the test's own (tests/lab/lab):
// replies, time-outs, a router's error and an unknown name, each as a run of its own.
#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QFile>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolTip>

#include "command_line.h"
#include "round_trip_bar_chart.h"
#include "run_panel.h"
#include "window_driver.h"

using namespace window_test;

class WindowStatisticsTest : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(!lab("LAB_HOST").isEmpty(), "run this inside tests/lab/lab"); }

  void init() {
    QVERIFY(openForm());
    form_->Timer1->setInterval(60000);
    form_->Ping1->SetTimeout(500);
    setLoops(5);
  }

  void cleanup() { closeForm(); }

  void panelShowsTheRun_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("loops");
    QTest::addColumn<QString>("summary");  // a pattern
    QTest::addColumn<QString>("tableLine");
    QTest::newRow("replies") << "found.lab.test" << 2
                             << R"(^2/2 received · 0\.0% loss · avg \d[\d.]* ms · mdev [\d.]+ ms$)"
                             << "Lost: 0 (0.0%)";
    QTest::newRow("time-outs") << lab("LAB_BLACKHOLE") << 2 << "^0/2 received · 100.0% loss$"
                               << "Request timed out: 2";
    QTest::newRow("router's error")
        << lab("LAB_UNREACHABLE") << 1 << "^0/1 received · 100.0% loss$"
        << "Destination host unreachable from " + lab("LAB_ROUTER") + ": 1";
    QTest::newRow("IPv6 replies")
        << lab("LAB_HOST6") << 2
        << R"(^2/2 received · 0\.0% loss · avg \d[\d.]* ms · mdev [\d.]+ ms$)"
        << "Lost: 0 (0.0%)";
    QTest::newRow("IPv6 router's error")
        << lab("LAB_UNREACHABLE6") << 1 << "^0/1 received · 100.0% loss$"
        << "Destination network unreachable from " + lab("LAB_ROUTER6") + ": 1";
    QTest::newRow("unknown host") << "nosuch.lab.test" << 1 << "^0/0 received · 1 unresolved$"
                                  << "Unknown host: 1";
  }
  void panelShowsTheRun() {
    QFETCH(QString, host);
    QFETCH(int, loops);
    QFETCH(QString, summary);
    QFETCH(QString, tableLine);
    RunPanel* panel = form_->StatisticsPanel;
    QCOMPARE(panel->accessibleName(), QString("Statistics"));
    QVERIFY(panel->text().isEmpty());
    form_->HostEdit->setEditText(host);
    for (int i = 0; i < loops; ++i) QVERIFY(pressPing());
    QVERIFY2(QRegularExpression(summary).match(panel->text()).hasMatch(),
             qPrintable(panel->text()));
    QVERIFY2(panel->accessibleDescription().split('\n').contains(tableLine),
             qPrintable(panel->accessibleDescription()));
    QVERIFY(panel->toolTip().contains(tableLine.toHtmlEscaped()));
    // The written bars stay: 0 for a failed loop.
    if (!summary.startsWith("^2/2")) {
      for (int i = 0; i < form_->Chart1->Count(); ++i) QCOMPARE(form_->Chart1->Value(i), 0.0);
    }
  }

  // A new run starts the figures afresh.
  void newRunStartsAfresh() {
    form_->HostEdit->setEditText(lab("LAB_BLACKHOLE"));
    QVERIFY(pressPing());
    form_->HostEdit->setEditText("found.lab.test");
    QVERIFY(pressPing());
    QVERIFY2(form_->StatisticsPanel->text().startsWith("1/1 received · 0.0% loss"),
             qPrintable(form_->StatisticsPanel->text()));
  }

  // The export holds each loop; the log saves as it reads.
  void exportAndLogReadBack() {
    form_->HostEdit->setEditText("found.lab.test");
    QVERIFY(pressPing());
    QVERIFY(pressPing());
    QTemporaryDir dir;
    QVERIFY(form_->ExportRunFile(dir.filePath("run.csv")));
    QFile csv(dir.filePath("run.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split("\r\n");
    QCOMPARE(lines.size(), 4);  // header, two loops, and the end of the last line
    const QRegularExpression row(QString(R"(^2,[^,]+,found\.lab\.test,%1,reply,(\d+),(\d+\.\d{3}),)"
                                         R"(\d+,32$)")
                                     .arg(QRegularExpression::escape(lab("LAB_HOST"))));
    const auto match = row.match(lines[2]);
    QVERIFY2(match.hasMatch(), qPrintable(lines[2]));
    // The written whole milliseconds are the truncation of the precise figure.
    QCOMPARE(match.captured(1).toInt(), int(match.captured(2).toDouble()));
    QCOMPARE(match.captured(1).toInt(), int(form_->Chart1->Value(1)));

    QVERIFY(form_->SaveLogFile(dir.filePath("run.log")));
    QFile log(dir.filePath("run.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()), form_->DisplayMemo->toPlainText() + "\n");
  }

  // kavping found.lab.test --loops 1 --start --export-csv FILE: the run goes by itself, and its
  // CSV is written when it reaches its loops, before the question at the end.
  void commandLineRunsAndExports() {
    QTemporaryDir dir;
    kav::CommandLine line;
    line.host = "found.lab.test";
    line.loops = 1;
    line.start = true;
    line.exportCsv = dir.filePath("run.csv");
    form_->Timer1->setInterval(10);
    BoxAnswerer answerer({"&Ja"});
    form_->ApplyCommandLine(line);
    QCOMPARE(form_->HostEdit->currentText(), QString("found.lab.test"));
    QCOMPARE(form_->Edit1->text(), QString("1"));
    QVERIFY(waitFor([&] { return !answerer.seen().isEmpty(); }));
    QFile csv(line.exportCsv);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split("\r\n");
    QCOMPARE(lines.size() - 2, int(form_->StatisticsPanel->records().size()));
    QVERIFY2(lines[1].startsWith("1,"), qPrintable(lines[1]));
  }

  // Hovering over a bar: its loop, precise round trip, TTL and time of day; a failed loop's bar
  // says what came instead.
  void barsShowTheirDetails_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("reply") << "found.lab.test"
                           << R"(^Loop 1: \d+\.\d{3} ms, TTL \d+, \d\d:\d\d:\d\d\.\d{3}$)";
    // An IPv6 reply carries no hop limit for us: no TTL rather than a made-up one.
    QTest::newRow("IPv6 reply") << lab("LAB_HOST6")
                                << R"(^Loop 1: \d+\.\d{3} ms, \d\d:\d\d:\d\d\.\d{3}$)";
    QTest::newRow("time-out") << lab("LAB_BLACKHOLE")
                              << R"(^Loop 1: Request timed out, \d\d:\d\d:\d\d\.\d{3}$)";
  }
  void barsShowTheirDetails() {
    QFETCH(QString, host);
    QFETCH(QString, pattern);
    form_->HostEdit->setEditText(host);
    QVERIFY(pressPing());
    TRoundTripBarChart* bars = form_->Chart1;
    QChart* chart = bars->chart();
    const QPoint at =
        bars->mapFromScene(chart->mapToScene(chart->mapToPosition({0, 0}))) - QPoint(0, 1);
    QHelpEvent hover(QEvent::ToolTip, at, bars->viewport()->mapToGlobal(at));
    QApplication::sendEvent(bars->viewport(), &hover);
    QVERIFY2(QRegularExpression(pattern).match(QToolTip::text()).hasMatch(),
             qPrintable(QToolTip::text()));
    // Beside the bars: no details.
    const QPoint beside =
        bars->mapFromScene(chart->mapToScene(chart->mapToPosition({0.5, 0}))) - QPoint(0, 1);
    QHelpEvent away(QEvent::ToolTip, beside, bars->viewport()->mapToGlobal(beside));
    QApplication::sendEvent(bars->viewport(), &away);
    QTRY_VERIFY(QToolTip::text().isEmpty());
  }

  // A folder that does not exist: a clear box, and the log and the run stay as they were.
  void failedExportLosesNothing() {
    form_->HostEdit->setEditText("found.lab.test");
    QVERIFY(pressPing());
    const QStringList log = logLines(*form_);
    const auto records = form_->StatisticsPanel->records().size();
    const QString summary = form_->StatisticsPanel->text();
    QTemporaryDir dir;
    BoxAnswerer answerer({"Enter", "Enter"});
    QVERIFY(!form_->ExportRunFile(dir.filePath("missing/run.csv")));
    QVERIFY(!form_->SaveLogFile(dir.filePath("missing/run.log")));
    QCOMPARE(answerer.seen().size(), 2);
    QVERIFY2(answerer.seen()[0].text.contains("does not exist"),
             qPrintable(answerer.seen()[0].text));
    QCOMPARE(answerer.seen()[1].title, QString("Save Log"));
    QCOMPARE(logLines(*form_), log);
    QCOMPARE(form_->StatisticsPanel->records().size(), records);
    QCOMPARE(form_->StatisticsPanel->text(), summary);
    QVERIFY(!QFile::exists(dir.filePath("missing")));
  }
};

QTEST_MAIN(WindowStatisticsTest)
#include "window_statistics_test.moc"
