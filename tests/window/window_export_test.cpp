// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What the window adds beside its written form, without a network: the charts' image entries
// and the images they write, the statistics panel's place, and the run's CSV that the command
// line asks for, written at every end of a run (echoes to 127.0.0.1 only).
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <optional>

#include "command_line.h"
#include "round_trip_bar_chart.h"
#include "round_trip_summary_chart.h"
#include "run_panel.h"
#include "window_driver.h"

using namespace window_test;

namespace {

// The outcome column of the CSV at path, a row a loop; nothing when there is no file.
std::optional<QStringList> exportedOutcomes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QStringList outcomes;
  for (const QString& line : QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts))
    outcomes << line.split(',').value(4);
  outcomes.removeFirst();  // the header
  return outcomes;
}

}  // namespace

class WindowExportTest : public QObject, WindowFixture {
  Q_OBJECT

  QTemporaryDir exports_;

 private slots:
  void init() { QVERIFY(openForm()); }
  void cleanup() { closeForm(); }

  // The written entries stay first; the image's come after them, then the history's and the
  // alerts'.
  void chartMenusGainTheImageEntries() {
    for (QMenu* popup : {form_->C1Popup, form_->C2Popup}) {
      QStringList texts;
      for (QAction* action : popup->actions())
        if (!action->isSeparator()) texts << action->text();
      QCOMPARE(texts, QStringList({"Show Legend", "Show Labels", "Copy Image", "Save Image…",
                                   "Ping Continuously", "Keep History", "History…", "Alerts…"}));
    }
  }

  void statisticsPanelStandsRightOfTheMakersAddress() {
    RunPanel* panel = form_->StatisticsPanel;
    QCOMPARE(panel->parentWidget(), form_->StatusBar1);
    QCOMPARE(panel->accessibleName(), QString("Statistics"));
    QVERIFY(panel->geometry().left() >= form_->StatusText->geometry().right());
  }

  // Each chart's image is written in the format its name asks for, and decodes to the chart's
  // size.
  void chartImagesDecodeToTheChartsSize_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    QTest::newRow("bar chart, PNG") << 1 << "chart.png"
                                    << "png";
    QTest::newRow("summary chart, PNG") << 2 << "chart.png"
                                        << "png";
    QTest::newRow("bar chart, JPEG") << 1 << "chart.jpg"
                                     << "jpeg";
    QTest::newRow("summary chart, JPEG in capitals") << 2 << "chart.JPEG"
                                                     << "jpeg";
    QTest::newRow("bar chart, BMP") << 1 << "chart.bmp"
                                    << "bmp";
    QTest::newRow("bar chart, SVG") << 1 << "chart.svg"
                                    << "svg";
    QTest::newRow("summary chart, SVG") << 2 << "chart.SVG"
                                        << "svg";
  }
  void chartImagesDecodeToTheChartsSize() {
    QFETCH(int, which);
    QFETCH(QString, name);
    QFETCH(QString, format);
    TRoundTripChartView* chart = which == 1 ? static_cast<TRoundTripChartView*>(form_->Chart1)
                                            : static_cast<TRoundTripChartView*>(form_->Chart2);
    form_->Chart1->AddBar(40, "1");
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(form_->SaveChartImageFile(chart, path));
    if (format == "svg") {
      QSvgRenderer svg(path);
      QVERIFY(svg.isValid());
      QCOMPARE(svg.defaultSize(), chart->size());
    } else {
      QImageReader reader(path);
      QCOMPARE(reader.format(), format.toLatin1());
      const QImage image = reader.read();
      QVERIFY(!image.isNull());
      QCOMPARE(image.size(), chart->size());
    }
  }

  // A name that names no image format is refused, and nothing is written.
  void imageOfAnUnknownFormatIsRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("unknown extension") << "chart.xyz";
    QTest::newRow("no extension") << "chart";
  }
  void imageOfAnUnknownFormatIsRefused() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    BoxAnswerer answerer({"Enter"});
    QVERIFY(!form_->SaveChartImageFile(form_->Chart1, dir.filePath(name)));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].title, QString("Save Image"));
    QVERIFY2(answerer.seen()[0].text.startsWith("Name the image after its format: .png, .jpg, "),
             qPrintable(answerer.seen()[0].text));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
  }

  // Copied or saved, the image is the chart alone: neither the focus frame nor a zoom rectangle
  // being dragged is in it.
  void imagesShowTheChartAlone() {
    TRoundTripBarChart* chart = form_->Chart1;
    chart->AddBar(40, "1");
    form_->activateWindow();
    chart->setFocus(Qt::TabFocusReason);
    QVERIFY(waitFor([&] { return chart->hasFocus(); }));
    const QPoint from = chart->viewport()->rect().center();
    QTest::mousePress(chart->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(chart->viewport(), from + QPoint(60, 30));
    QTemporaryDir dir;
    QVERIFY(form_->SaveChartImageFile(chart, dir.filePath("chart.png")));
    for (QAction* action : form_->C1Popup->actions())
      if (action->text() == "Copy Image") action->trigger();
    const QImage copied = QGuiApplication::clipboard()->image();
    QTest::mouseRelease(chart->viewport(), Qt::LeftButton, {}, from);
    chart->clearFocus();
    const QImage plain = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(QImage(dir.filePath("chart.png")).convertToFormat(QImage::Format_RGB32), plain);
    QCOMPARE(copied.convertToFormat(QImage::Format_RGB32), plain);
  }

  // kavping --export-csv FILE: the run is written at every end of it, each end replacing what
  // an earlier one wrote; a Cancel with no run going ends nothing.
  void exportAtEveryEndOfARun_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("outcomes");  // in the file afterwards; "none": no file
    QTest::newRow("its loops done: at the question") << "loops" << QStringList{"reply", "reply"};
    QTest::newRow("Cancel while waiting") << "Cancel" << QStringList{"reply"};
    QTest::newRow("Escape while waiting") << "Escape" << QStringList{"reply"};
    QTest::newRow("a host edit while waiting") << "edit" << QStringList{"reply"};
    QTest::newRow("closing the window while waiting") << "close" << QStringList{"reply"};
    QTest::newRow("Cancel while resolving") << "resolving" << QStringList{"cancelled"};
    QTest::newRow("a later run replaces the earlier") << "again" << QStringList{"reply", "reply"};
    QTest::newRow("a host edit after Cancel ends nothing")
        << "edit after Cancel" << QStringList{"none"};
    QTest::newRow("closing after the question ends nothing new")
        << "close after the question" << QStringList{"none"};
  }
  void exportAtEveryEndOfARun() {
    QFETCH(QString, end);
    QFETCH(QStringList, outcomes);
    kav::CommandLine line;
    line.host = end == "resolving" ? kSlowHost : "127.0.0.1";
    line.loops = 1;
    // Where closing the window after the test may write again.
    line.exportCsv = exports_.filePath(QString(QTest::currentDataTag()) + ".csv");
    form_->ApplyCommandLine(line);
    const bool toTheQuestion = end == "loops" || end == "close after the question";
    form_->Timer1->setInterval(toTheQuestion ? 10 : 60000);
    BoxAnswerer answerer({"&Ja"});
    if (end == "resolving") {
      form_->PingButton->click();
      form_->CancelButton->click();
    } else {
      QVERIFY(pressPing());
    }
    if (toTheQuestion) {
      QVERIFY(waitFor([&] { return !answerer.seen().isEmpty(); }));
      QVERIFY(waitFor([&] { return answerer.done(); }));
    }
    if (end == "close after the question") {
      QVERIFY(QFile::remove(line.exportCsv));
      form_->close();
    }
    if (end == "Cancel" || end == "edit after Cancel") form_->CancelButton->click();
    if (end == "Escape") QTest::keyClick(form_->HostEdit, Qt::Key_Escape);
    if (end == "edit") QTest::keyClicks(form_->HostEdit, " ");
    if (end == "close") form_->close();
    if (end == "again") {
      form_->CancelButton->click();  // the first run, of one loop, is written
      QVERIFY(pressPing());
      QVERIFY(pressPing());
      form_->CancelButton->click();
    }
    if (end == "edit after Cancel") {
      QVERIFY(QFile::remove(line.exportCsv));
      QTest::keyClicks(form_->HostEdit, " ");
    }
    QCOMPARE(exportedOutcomes(line.exportCsv).value_or(QStringList{"none"}), outcomes);
  }

  void imageToAMissingFolderSaysWhy() {
    QTemporaryDir dir;
    BoxAnswerer answerer({"Enter"});
    QVERIFY(!form_->SaveChartImageFile(form_->Chart1, dir.filePath("missing/chart.png")));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].title, QString("Save Image"));
    QVERIFY(answerer.seen()[0].text.contains("does not exist"));
  }
};

QTEST_MAIN(WindowExportTest)
#include "window_export_test.moc"
