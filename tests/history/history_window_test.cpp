// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The History window over a recorded run that spans a simulated sleep: what a screen reader
// reads of the visible span, the keys, the statistics as copyable text, the list of past runs,
// Export Run, and the marks as drawn (at the environment's scale, under a dark palette).
#include "history_window.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTreeWidget>
#include <QtTest>

#include "history_fixture.h"

using history_test::kSecond;
using history_test::loopAt;
using kav::RunRecord;
using kav::history::HistoryStore;

namespace {

// QDateTime reads a date and time given without a zone as local time, so the clock times expected
// further down are local ones too.
const QDateTime kNine(QDate(2026, 3, 2), QTime(9, 0));
const qint64 kStart = kNine.toMSecsSinceEpoch();
const qint64 kSpike = kStart + 1000 * kSecond;  // 09:16:40
const qint64 kLost = kStart + 2000 * kSecond;   // 09:33:20
// The first stretch ends with the loop at 09:59:59 and the next loop comes at 12:00:00, so the
// pause is 7201 s, which the descriptions round to "2 h 0 min".
const qint64 kWake = kStart + 3 * 3600 * kSecond;

// An hour of 1 ms loops with a 900 ms spike and a lost loop, two hours asleep, ten minutes.
std::vector<RunRecord> sleptRun() {
  std::vector<RunRecord> records;
  for (int i = 0; i < 3600; ++i) {
    const qint64 at = kStart + i * kSecond;
    // The text decides the outcome: digits are a round trip in microseconds, so "900000" reads as
    // 900 ms and "1000" as 1.00 ms, while the time-out message counts as lost.
    records.push_back(loopAt(i + 1, at,
                             at == kLost    ? "Request timed out"
                             : at == kSpike ? "900000"
                                            : "1000"));
  }
  // Numbering carries on at 3601 although two hours have passed, so only the times show the sleep.
  // The last of the 4200 loops is at 12:09:59.
  for (int i = 0; i < 600; ++i) records.push_back(loopAt(3601 + i, kWake + i * kSecond, "1000"));
  return records;
}

// A widget without an accessible interface, or with another role, gives "not a chart", so the
// comparison fails with readable text instead of a null dereference.
QString readerDescription(QWidget* widget) {
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(widget);
  return reader != nullptr && reader->role() == QAccessible::Chart
             ? reader->text(QAccessible::Description)
             : QString("not a chart");
}

}  // namespace

// Qt Test runs the slots in the order declared, and they share one store and one window. Tests
// that need a certain span set it themselves. The slot that adds a loop to the stored run has to
// stay behind those that count 4200 loops or compare the export with the original records.
class HistoryWindowTest : public QObject {
  Q_OBJECT

  QTemporaryDir folder_;
  // The window gets this as a raw pointer, so the store must outlive it. Its database file lies in
  // the temporary folder, which is declared first and so is destroyed last.
  std::unique_ptr<HistoryStore> store_;
  // Exactly what was stored for the first run at set-up, kept as the expected content of its
  // export.
  std::vector<RunRecord> records_;
  qint64 run_ = 0;
  qint64 other_ = 0;
  std::unique_ptr<HistoryWindow> window_;

 private slots:
  void initTestCase() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    // Set before the window is built, so its widgets start out with the dark colours that the
    // drawing test samples.
    QApplication::setPalette(dark);
    store_ = std::make_unique<HistoryStore>();
    QVERIFY(store_->open(folder_.filePath("history.sqlite"), 0));
    records_ = sleptRun();
    run_ = store_->beginRun({"lab.example", 1000, 3000}, kNine);
    for (const RunRecord& record : records_) QVERIFY(store_->addLoop(run_, record));
    store_->finishRun(run_);
    // Begun a day after the first run, so it takes row 0 of the list and pushes the run under test
    // to row 1.
    other_ = store_->beginRun({"other.example", 1000, 3000}, kNine.addDays(1));
    QVERIFY(store_->addLoop(other_, loopAt(1, kStart + 86'400 * kSecond, "2500")));
    window_ = std::make_unique<HistoryWindow>(store_.get());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // Opens the older run explicitly; the list test relies on this when it expects row 1 to be
    // current.
    QVERIFY(window_->openRun(run_));
  }

  void pastRunsAreListedNewestFirst() {
    QTreeWidget* list = window_->runList();
    QCOMPARE(list->topLevelItemCount(), 2);
    QStringList row;
    for (int column = 0; column < 5; ++column) row << list->topLevelItem(1)->text(column);
    // The duration runs from the first loop to the last, 09:00:00 to 12:09:59. One loss in 4200 is
    // about 0.02%, shown as 0.0%.
    QCOMPARE(row,
             (QStringList{"lab.example", "2026-03-02 09:00:00", "3:09:59", "0.0%", "1.00 ms"}));
    QCOMPARE(list->topLevelItem(0)->text(0), "other.example");
    QCOMPARE(list->currentItem(), list->topLevelItem(1));
  }

  // What a screen reader reads of the time line, for spans a user zooms to.
  void readersHearTheVisibleSpan_data() {
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QString>("description");
    // A start of 0 is no real time here: it tells the test to call showWholeRun() instead of
    // setSpan().
    QTest::newRow("the whole run, sleep included")
        << qint64{0} << qint64{0}
        << "From 09:00:00 to 12:09:59: 4200 loops, 1 lost (0.0%), median 1.00 ms, max 900 ms, "
           "gaps 2 h 0 min";
    // The end is exclusive: loops from 09:16:00 to 09:16:59 make 60, and the one at 09:17:00 is
    // left out. The single spike moves the maximum but not the median.
    QTest::newRow("the spike's minute") << kStart + 16 * 60 * kSecond << kStart + 17 * 60 * kSecond
                                        << "From 09:16:00 to 09:17:00: 60 loops, 0 lost (0.0%), "
                                           "median 1.00 ms, max 900 ms";
    QTest::newRow("the lost loop's minute")
        << kStart + 33 * 60 * kSecond << kStart + 34 * 60 * kSecond
        << "From 09:33:00 to 09:34:00: 60 loops, 1 lost (1.7%), median 1.00 ms, max 1.00 ms";
    // The span lies wholly inside the pause, so only its own minute counts as a gap, not the full
    // two hours.
    QTest::newRow("asleep: a gap, no loss")
        << kStart + 90 * 60 * kSecond << kStart + 91 * 60 * kSecond
        << "From 10:30:00 to 10:31:00: no loops, gaps 1 min 0 s";
  }
  void readersHearTheVisibleSpan() {
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QString, description);
    HistoryTimeLine* line = window_->timeLine();
    if (from == 0)
      line->showWholeRun();
    else
      line->setSpan(from, to);
    QCOMPARE(readerDescription(line), description);
    QCOMPARE(window_->statisticsText()->toPlainText(), line->tableText());
  }

  void keysZoomPanAndShowTheWholeRun() {
    HistoryTimeLine* line = window_->timeLine();
    line->showWholeRun();
    const qint64 whole = line->endMs() - line->startMs();
    line->setFocus();
    QTest::keyClick(line, Qt::Key_Plus);
    QTest::keyClick(line, Qt::Key_Plus);
    const qint64 zoomed = line->endMs() - line->startMs();
    // Two steps in must leave less than half of the run; the exact zoom factor is left open.
    QVERIFY2(zoomed < whole / 2, qPrintable(QString::number(zoomed)));
    const qint64 start = line->startMs();
    QTest::keyClick(line, Qt::Key_Left);
    QVERIFY(line->startMs() < start);
    // Pressed twice because the first press may do no more than undo the step to the left.
    QTest::keyClick(line, Qt::Key_Right);
    QTest::keyClick(line, Qt::Key_Right);
    QVERIFY(line->startMs() > start);
    QTest::keyClick(line, Qt::Key_Minus);
    QVERIFY(line->endMs() - line->startMs() > zoomed);
    QTest::keyClick(line, Qt::Key_Home);
    QVERIFY(line->showsWholeRun());
    QCOMPARE(line->endMs() - line->startMs(), whole);
    // The statistics follow the span, gaps said apart from loss.
    QVERIFY(window_->statisticsText()->toPlainText().contains("Lost: 1 (0.0%)\n"));
    QVERIFY(window_->statisticsText()->toPlainText().contains(
        "Gaps: 1, 2 h 0 min without loops (not loss)"));
  }

  void statisticsAreCopyableText() {
    QPlainTextEdit* text = window_->statisticsText();
    QVERIFY(text->isReadOnly());
    // Read-only text does not by itself offer keyboard selection, so this flag is checked
    // separately.
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    text->setFocus();
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), window_->timeLine()->tableText());
  }

  // The lost loop and the spike are drawn at the whole-run zoom; the sleep has no mark.
  void marksAreDrawnWhereTheLoopsAre() {
    HistoryTimeLine* line = window_->timeLine();
    line->showWholeRun();
    const QImage image = line->grab().toImage();
    const double scale = image.devicePixelRatio();
    // Takes logical coordinates, as the widget's geometry uses, and scales them to the grabbed
    // image's device pixels; without this the samples would miss at any scale other than 1.
    const auto pixel = [&](double x, double y) {
      return image.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    const QRectF band = line->lostBand();
    QCOMPARE(pixel(line->xAt(kLost) + 0.5, band.center().y()), HistoryTimeLine::lostColour());
    // 11:00:00, the middle of the sleep and far from loops on either side.
    const double asleep = line->xAt(kStart + 2 * 3600 * kSecond);
    QVERIFY(pixel(asleep, band.center().y()) != HistoryTimeLine::lostColour());
    // The spike's band reaches the top of the plot, drawn over the dark ground.
    const QColor ground = line->palette().color(QPalette::Base);
    // Confirms that the background really is the palette's base colour, since the counts below
    // take every other colour as drawn.
    QVERIFY(pixel(5, 5) == ground);
    const QRectF plot = line->plotRect();
    // Tries the column and its neighbours one pixel either side and keeps the fullest, so rounding
    // of the mark's position does not matter.
    const auto drawnAbove = [&](double x) {  // of the plot's upper half, in logical pixels
      int most = 0;
      for (double column = x - 1; column <= x + 1; column += 1) {
        int drawn = 0;
        for (double y = plot.top() + 1; y < plot.center().y(); y += 1)
          drawn += pixel(column, y) != ground ? 1 : 0;
        most = std::max(most, drawn);
      }
      return most;
    };
    const int spike = drawnAbove(line->xAt(kSpike) + 0.5);
    const int calm = drawnAbove(line->xAt(kStart + 600 * kSecond));
    // The half scanned is about half the plot's height, so the spike must fill roughly half of it
    // beyond what an ordinary loop's column, here at 09:10:00, shows.
    QVERIFY2(spike > calm + plot.height() / 4,
             qPrintable(QString("%1 against %2").arg(spike).arg(calm)));
  }

  void exportRunWritesTheRunsCsv() {
    QString error;
    const QString path = folder_.filePath("run.csv");
    QVERIFY2(window_->exportShownRun(path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kav::runCsv(records_));
  }

  // A loop kept while the run is on view: the whole-run view follows it.
  void theRunOnViewGrows() {
    window_->timeLine()->showWholeRun();
    const RunRecord next = loopAt(4201, kWake + 600 * kSecond, "1000");
    // The run was already finished at set-up, yet it must still accept a loop. Storing it does not
    // replace the call to loopAdded(), which tells the window.
    QVERIFY(store_->addLoop(run_, next));
    window_->loopAdded(run_, next);
    QVERIFY(
        readerDescription(window_->timeLine()).startsWith("From 09:00:00 to 12:10:00: 4201 loops"));
  }

  void aRunInNoStoreIsShownAndExported() {
    HistoryWindow window(nullptr);
    // Looks at the first label found in the window, so a label placed ahead of it would change
    // what is checked.
    QCOMPARE(window.findChild<QLabel*>()->text(), "History is off: past runs are not kept.");
    const std::vector<RunRecord> records{loopAt(1, kStart, "1000"),
                                         loopAt(2, kStart + kSecond, "u")};
    window.showRecords("lab.example", records, 1000, 3000);
    // The "u" loop counts as lost, hence 50.0%, and the median and maximum come from the one reply
    // alone.
    QCOMPARE(readerDescription(window.timeLine()),
             "From 09:00:00 to 09:00:05: 2 loops, 1 lost (50.0%), median 1.00 ms, max 1.00 ms");
    QString error;
    const QString path = folder_.filePath("records.csv");
    QVERIFY(window.exportShownRun(path, &error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kav::runCsv(records));
  }

  // A mark's tooltip shows its text as it is, markup and all: the host text in it may come
  // from a URL the desktop handed over.
  void markTooltipsArePlainText() {
    HistoryTimeLine* line = window_->timeLine();
    line->showWholeRun();
    const QString text = "<img src=\"file:///etc/passwd\"><b>peer</b> & co is down";
    line->setEvents({{kStart + 30 * 60 * kSecond, text, {}}});
    const QPointF at(line->xAt(kStart + 30 * 60 * kSecond), line->plotRect().center().y());
    // Sent straight to the widget, so the test does not depend on where the real pointer is.
    QMouseEvent move(QEvent::MouseMove, at, line->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(line, &move);
    QTextDocument shown;
    // Parses the tooltip as rich text: escaped markup comes back as the original characters, while
    // raw tags would vanish and the comparison would fail.
    shown.setHtml(line->toolTip());
    QCOMPARE(shown.toPlainText(), text);
    line->setEvents({});
  }

  void cleanupTestCase() {
    // The window goes first because it still points at the store.
    window_.reset();
    store_.reset();
  }
};

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
