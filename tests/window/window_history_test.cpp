// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Runs that last: continuous runs from the menu and from the command line, the history they
// leave in a store of the test's own (XDG_DATA_HOME), what a written run leaves (nothing), a
// damaged or locked store, the History window from every way in, alert marks on its time line,
// and a pause in pinging that is a gap, not a loss. Replies come from 127.0.0.1, failures from
// the test's resolver.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "command_line.h"
#include "history_store.h"
#include "history_window.h"
#include "log_memo.h"
#include "round_trip_bar_chart.h"
#include "run_panel.h"
#include "window_driver.h"

using namespace window_test;
using kav::history::HistoryStore;

namespace {

QStringList csvLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

class WindowHistoryTest : public QObject, WindowFixture {
  Q_OBJECT

  QTemporaryDir home_;

  QString historyPath() const { return home_.filePath("data/kavping/history.sqlite"); }

  // Applies a command line as the program does at start; false where it was refused.
  bool applyArguments(const QStringList& arguments) {
    const kav::CommandLine line = kav::parseCommandLine(QStringList{"kavping"} + arguments);
    if (line.exitCode) {
      qWarning("%s", qPrintable(line.output));
      return false;
    }
    return form_->ApplyCommandLine(line);
  }

  // Starts a continuous run to host and waits until loops have ended, with no question asked.
  bool pingContinuously(const QString& host, int loops, BoxAnswerer& boxes) {
    form_->HostEdit->setEditText(host);
    if (!form_->PingContinuously1->isChecked()) form_->PingContinuously1->trigger();
    form_->PingButton->click();
    return waitFor([&] { return PingRunState::PingCount() >= loops + 1; }) &&
           boxes.seen().isEmpty();
  }

  // The loops of the run as the store keeps them, read from a store of the test's own.
  static std::vector<kav::RunRecord> storedLoops(const QString& path, qint64 run) {
    HistoryStore store;
    std::vector<kav::RunRecord> loops;
    if (store.open(path, 0))
      store.readRun(run, [&](const kav::RunRecord& r) { loops.push_back(r); });
    return loops;
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
  }

  void init() {
    QDir(home_.path()).removeRecursively();
    QDir().mkpath(home_.path());
    QVERIFY(openForm());
    form_->Timer1->setInterval(50);
    setLoops(1);
  }

  void cleanup() { closeForm(); }

  // Nothing asked for: a run as written, with its question, and no file anywhere.
  void writtenRunKeepsNoHistory() {
    BoxAnswerer boxes({"&Ja"});
    form_->HostEdit->setEditText(kLocalHost);
    form_->PingButton->click();
    QVERIFY(waitFor([&] { return boxes.done(); }));
    QCOMPARE(boxes.seenTexts(), QStringList{"That`s it!  Programm beenden??"});
    QVERIFY(!form_->StatisticsPanel->endless());
    QCOMPARE(form_->Chart1->BarLimit(), 0);
    QCOMPARE(form_->DisplayMemo->LineLimit(), 0);
    QVERIFY(!form_->History().isOpen());
    QVERIFY(!QFileInfo::exists(home_.filePath("data")));
    QVERIFY(!QFileInfo::exists(home_.filePath("config")));
  }

  // From the menu: past the loop setting with no question, bounded, every loop kept and
  // committed, Export Run read from the store; Cancel ends it.
  void continuousRunFromTheMenu() {
    BoxAnswerer boxes;
    QVERIFY(pingContinuously(kLocalHost, 5, boxes));
    QVERIFY(form_->StatisticsPanel->endless());
    QCOMPARE(form_->Chart1->BarLimit(), 1000);
    QCOMPARE(form_->DisplayMemo->LineLimit(), 10000);
    const qint64 run = form_->HistoryRun();
    QVERIFY(run != 0);
    form_->CancelButton->click();
    QVERIFY(waitFor([&] { return runState(*form_) == kIdle; }));
    const int loops = form_->StatisticsPanel->statistics().loops();
    QVERIFY(loops >= 5);
    // Committed as they ended: another reader sees them all, with the window still open.
    const std::vector<kav::RunRecord> kept = storedLoops(historyPath(), run);
    QCOMPARE(int(kept.size()), loops);
    QCOMPARE(kept.front().host, QString(kLocalHost));
    QCOMPARE(kept.front().address, QString("127.0.0.1"));
    QCOMPARE(kept.front().result.outcome, kav::stats::LoopResult::Outcome::Reply);
    QVERIFY(form_->History().run(run)->finished);
    const QString csv = home_.filePath("run.csv");
    QVERIFY(form_->ExportRunFile(csv));
    QCOMPARE(csvLines(csv).size(), loops + 1);
    QVERIFY(csvLines(csv).last().startsWith(QString::number(loops) + ","));
    QCOMPARE(boxes.seen().size(), 0);
  }

  // From the command line, with its interval; closing the window ends the run.
  void continuousRunFromTheCommandLine() {
    BoxAnswerer boxes;
    QVERIFY(applyArguments(
        {kLocalHost, "--continuous", "--interval", "0.2", "--loops", "1", "--start"}));
    QCOMPARE(form_->Timer1->interval(), 200);
    // The store opened at start, before the first loop.
    QVERIFY(form_->History().isOpen());
    QVERIFY(waitFor([&] { return PingRunState::PingCount() >= 4; }));
    QVERIFY(boxes.seen().isEmpty());
    const qint64 run = form_->HistoryRun();
    closeForm();
    HistoryStore store;
    QVERIFY(store.open(historyPath(), 0));
    const auto summary = store.run(run);
    QVERIFY(summary && summary->finished);
    QVERIFY(summary->loops >= 4);
    QCOMPARE(summary->intervalMs, 200);
  }

  // --no-history keeps a continuous run out of the store, and makes no file.
  void noHistoryKeepsAContinuousRunOut() {
    BoxAnswerer boxes;
    QVERIFY(applyArguments({"--continuous", "--no-history"}));
    QVERIFY(pingContinuously(kLocalHost, 3, boxes));
    form_->CancelButton->click();
    QCOMPARE(form_->HistoryRun(), 0);
    QVERIFY(!QFileInfo::exists(historyPath()));
  }

  // A name that stops resolving: in a continuous run a lost loop with its own mark, and the
  // run goes on; a written run stops there, and counts it apart from the loss.
  void failedLookup_data() {
    QTest::addColumn<bool>("continuous");
    QTest::newRow("written run") << false;
    QTest::newRow("continuous run") << true;
  }
  void failedLookup() {
    QFETCH(bool, continuous);
    resolver_.add(kFlakyHost, flakyHost(1u << 2));  // the second attempt fails
    form_->HostEdit->setEditText(kFlakyHost);
    if (continuous) form_->PingContinuously1->trigger();
    form_->PingButton->click();
    if (!continuous) {
      QVERIFY(waitFor([&] { return form_->StatisticsPanel->statistics().loops() == 2; }));
      QVERIFY(waitFor([&] { return runState(*form_) == kIdle; }));
      QCOMPARE(form_->StatisticsPanel->statistics().loops(), 2);
      QCOMPARE(form_->StatisticsPanel->statistics().lost(), 0);
      QCOMPARE(form_->Chart1->Count(), 1);
      return;
    }
    QVERIFY(waitFor([&] { return PingRunState::PingCount() >= 4; }));
    const auto& statistics = form_->StatisticsPanel->statistics();
    QCOMPARE(statistics.lost(), 1);
    QVERIFY(logLines(*form_).contains(QString("Unknown Host '%1'").arg(kFlakyHost)));
    QCOMPARE(form_->Chart1->Label(1), QString("2"));
    QVERIFY(!form_->Chart1->HasValue(1));
    QCOMPARE(form_->Chart1->MarkText(1), QString("unresolved"));
    form_->CancelButton->click();
    const auto stored = storedLoops(historyPath(), form_->HistoryRun());
    QVERIFY(stored.size() >= 3);
    QCOMPARE(stored[1].result.outcome, kav::stats::LoopResult::Outcome::UnknownHost);
  }

  // Keep History keeps written runs, from the moment it is turned on, and is remembered; the
  // History window follows the run into the store.
  void keepHistoryFromMidRunAndAfterARestart() {
    BoxAnswerer boxes({"&Ja"});
    form_->HostEdit->setEditText(kLocalHost);
    form_->Timer1->setInterval(300);
    form_->PingButton->click();
    QVERIFY(waitFor([&] { return form_->StatisticsPanel->statistics().loops() == 1; }));
    form_->History1->trigger();
    form_->KeepHistory1->trigger();
    QVERIFY(waitFor([&] { return boxes.done(); }));
    const qint64 run = form_->HistoryRun();
    QVERIFY(run != 0);
    // The History window, open on the run from its records, follows it into the store.
    QCOMPARE(form_->HistoryView->shownRun(), run);
    QVERIFY(form_->HistoryView->statisticsText()->toPlainText().contains("Loops: 2\n"));
    // The loop before the toggle is kept too: the whole run of 2 loops.
    QCOMPARE(storedLoops(historyPath(), run).size(), std::size_t{2});
    QVERIFY(form_->History().run(run)->finished);
    closeForm();
    QVERIFY(openForm());
    QVERIFY(form_->KeepHistory1->isChecked());
    QVERIFY(!form_->PingContinuously1->isChecked());
  }

  // A store that cannot be used: a message in the log, the run pings on, and the user's file
  // is still there (a damaged one moved aside, next to a new store).
  void unusableStore_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("logged");  // the start of the log's history line
    QTest::addColumn<bool>("kept");       // the run is kept anyway, in a new store
    QTest::newRow("damaged") << "damaged"
                             << "History: " << true;
    QTest::newRow("locked by another program") << "locked"
                                               << "History is off: " << false;
  }
  void unusableStore() {
    QFETCH(QString, damage);
    QFETCH(QString, logged);
    QFETCH(bool, kept);
    QVERIFY(QDir().mkpath(QFileInfo(historyPath()).path()));
    const QString connection = "other program";
    {
      QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", connection);
      if (damage == "damaged") {
        QFile file(historyPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("SQLite format 3").append(4000, '\x5a'));
      } else {
        other.setDatabaseName(historyPath());
        QVERIFY(other.open());
        QSqlQuery query(other);
        QVERIFY(query.exec("PRAGMA locking_mode = EXCLUSIVE"));
        QVERIFY(query.exec("CREATE TABLE held (x)"));
        QVERIFY(query.exec("BEGIN EXCLUSIVE"));
      }
      BoxAnswerer boxes;
      QVERIFY(pingContinuously(kLocalHost, 3, boxes));
      form_->CancelButton->click();
      const QStringList history = logLines(*form_).filter(QRegularExpression("^History"));
      QCOMPARE(history.size(), 1);
      QVERIFY2(history.front().startsWith(logged), qPrintable(history.front()));
      QCOMPARE(form_->HistoryRun() != 0, kept);
      QVERIFY(QFileInfo::exists(historyPath()));
      if (damage == "damaged") {
        const QStringList aside = QDir(QFileInfo(historyPath()).path())
                                      .entryList({"history.sqlite.damaged-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(history.front().contains(aside.front()));
      }
      other.close();
    }
    QSqlDatabase::removeDatabase(connection);
  }

  // From the menus, by the shortcut and by a double click on the statistics: the History
  // window on the run under way, growing with it.
  void historyWindowOpens_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("log's menu") << "log's menu";
    QTest::newRow("bar chart's menu") << "bar chart's menu";
    QTest::newRow("shortcut") << "Ctrl+Shift+H";
    QTest::newRow("double click on the statistics") << "double click";
  }
  void historyWindowOpens() {
    QFETCH(QString, way);
    BoxAnswerer boxes;
    form_->Timer1->setInterval(200);
    QVERIFY(pingContinuously(kLocalHost, 2, boxes));
    if (way == "log's menu") {
      std::unique_ptr<QMenu> menu(form_->DisplayMemo->CreateContextMenu({0, 0}));
      QVERIFY(menu->actions().contains(form_->History1));
      form_->History1->trigger();
    } else if (way == "bar chart's menu") {
      QVERIFY(form_->C1Popup->actions().contains(form_->History1));
      form_->History1->trigger();
    } else if (way == "Ctrl+Shift+H") {
      form_->activateWindow();
      QTest::keyClick(form_.get(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    } else {
      QTest::mouseDClick(form_->StatisticsPanel, Qt::LeftButton);
    }
    QVERIFY(form_->HistoryView != nullptr);
    QVERIFY(waitFor([&] { return form_->HistoryView->isVisible(); }));
    QCOMPARE(form_->HistoryView->shownRun(), form_->HistoryRun());
    // It follows the run: its statistics count the loops as they come.
    const auto shownLoops = [&] {
      const QString text = form_->HistoryView->statisticsText()->toPlainText();
      const QRegularExpressionMatch loops = QRegularExpression(R"(Loops: (\d+))").match(text);
      return loops.hasMatch() ? loops.captured(1).toInt() : -1;
    };
    QVERIFY(waitFor([&] {
      return shownLoops() == form_->StatisticsPanel->statistics().loops() && shownLoops() >= 4;
    }));
    form_->CancelButton->click();
  }

  // Without history the window still draws the run under way, from the run's own records,
  // and opening it makes no file.
  void historyWindowShowsAnUnkeptRun() {
    BoxAnswerer boxes({"&Ja"});
    setLoops(3);
    form_->Timer1->setInterval(200);
    form_->HostEdit->setEditText(kLocalHost);
    form_->PingButton->click();
    QVERIFY(waitFor([&] { return form_->StatisticsPanel->statistics().loops() == 1; }));
    form_->History1->trigger();
    QVERIFY(waitFor([&] { return boxes.done(); }));
    QCOMPARE(form_->HistoryView->shownRun(), 0);
    const QString figures = form_->HistoryView->statisticsText()->toPlainText();
    QVERIFY2(figures.contains("Loops: 4\nReceived: 4\n"), qPrintable(figures));
    QVERIFY(!QFileInfo::exists(home_.filePath("data")));
  }

  // A change of alert state is a mark on the run's time line, kept with the run.
  void alertChangesAreMarkedOnTheTimeLine() {
    resolver_.add(kFlakyHost, flakyHost(1u << 2));
    QVERIFY(applyArguments({"--alert-down", "1", "--alert-up", "1"}));
    form_->Timer1->setInterval(200);
    form_->History1->trigger();
    BoxAnswerer boxes;
    QVERIFY(pingContinuously(kFlakyHost, 3, boxes));
    form_->CancelButton->click();
    const qint64 run = form_->HistoryRun();
    const auto events = form_->History().events(run);
    QCOMPARE(events.size(), std::size_t{2});
    QVERIFY2(events[0].text.contains("is down"), qPrintable(events[0].text));
    QVERIFY2(events[1].text.contains("is up"), qPrintable(events[1].text));
    const auto& marks = form_->HistoryView->timeLine()->events();
    QCOMPARE(marks.size(), std::size_t{2});
    QCOMPARE(marks[0].text, events[0].text);
  }

  // The log of a run without an end keeps its last lines; the user's edits in lines that go
  // can no longer be undone, and no undo lands in the wrong place.
  void logKeepsItsLastLines() {
    TLogMemo log;
    log.SetLineLimit(5);
    for (int line = 1; line <= 3; ++line) log.AppendLine(QString("line %1").arg(line));
    log.moveCursor(QTextCursor::Start);
    QTest::keyClicks(&log, "note ");
    QVERIFY(log.CanUndo());
    log.AppendLine("line 4");
    log.AppendLine("line 5");
    QVERIFY(log.CanUndo());  // nothing has gone yet
    for (int line = 6; line <= 12; ++line) log.AppendLine(QString("line %1").arg(line));
    QCOMPARE(log.toPlainText(), QString("line 8\nline 9\nline 10\nline 11\nline 12"));
    QVERIFY(!log.CanUndo());
    log.SetLineLimit(0);
    for (int line = 13; line <= 20; ++line) log.AppendLine(QString("line %1").arg(line));
    QCOMPARE(log.document()->blockCount(), 13);
  }

  // A pause in pinging longer than interval + time-out + 1 s (the machine slept) is a gap on
  // the time line, never loss.
  void aPauseIsAGapNotALoss() {
    form_->Ping1->SetTimeout(100);
    BoxAnswerer boxes;
    QVERIFY(pingContinuously(kLocalHost, 2, boxes));
    QVERIFY(waitFor([&] { return form_->Timer1->isActive(); }));
    form_->Timer1->stop();  // asleep
    QTest::qWait(1600);
    form_->Timer1->start();
    QVERIFY(waitFor([&] { return PingRunState::PingCount() >= 6; }));
    form_->CancelButton->click();
    const auto series = form_->History().series(form_->HistoryRun());
    QVERIFY(series != nullptr);
    QCOMPARE(series->gaps().size(), std::size_t{1});
    const auto span = series->statistics(series->firstMs(), series->lastMs() + 1);
    QCOMPARE(span.lost, std::uint64_t{0});
    QCOMPARE(span.gaps, std::size_t{1});
    form_->History1->trigger();
    QVERIFY2(form_->HistoryView->statisticsText()->toPlainText().contains(
                 QRegularExpression(R"(Gaps: 1, \d.* without loops \(not loss\))")),
             qPrintable(form_->HistoryView->statisticsText()->toPlainText()));
  }
};

QTEST_MAIN(WindowHistoryTest)
#include "window_history_test.moc"
