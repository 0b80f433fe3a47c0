// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What the window adds beside its written form, without a network: the charts' image entries
// and the images they write, and the statistics panel's place.
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include "round_trip_bar_chart.h"
#include "round_trip_summary_chart.h"
#include "run_panel.h"
#include "window_driver.h"

using namespace window_test;

class WindowExportTest : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(openForm()); }
  void cleanup() { closeForm(); }

  // The written entries stay first; the image's come after them.
  void chartMenusGainTheImageEntries() {
    for (QMenu* popup : {form_->C1Popup, form_->C2Popup}) {
      QStringList texts;
      for (QAction* action : popup->actions())
        if (!action->isSeparator()) texts << action->text();
      QCOMPARE(texts, QStringList({"Show Legend", "Show Labels", "Copy Image", "Save Image…"}));
    }
  }

  void statisticsPanelStandsRightOfTheMakersAddress() {
    RunPanel* panel = form_->StatisticsPanel;
    QCOMPARE(panel->parentWidget(), form_->StatusBar1);
    QCOMPARE(panel->accessibleName(), QString("Statistics"));
    QVERIFY(panel->geometry().left() >= form_->StatusText->geometry().right());
  }

  // Each chart's image is written, and decodes to the chart's size.
  void chartImagesDecodeToTheChartsSize_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("name");
    QTest::newRow("bar chart, PNG") << 1 << "chart.png";
    QTest::newRow("summary chart, PNG") << 2 << "chart.png";
    QTest::newRow("bar chart, SVG") << 1 << "chart.svg";
    QTest::newRow("summary chart, SVG") << 2 << "chart.SVG";
  }
  void chartImagesDecodeToTheChartsSize() {
    QFETCH(int, which);
    QFETCH(QString, name);
    QWidget* chart = which == 1 ? static_cast<QWidget*>(form_->Chart1) : form_->Chart2;
    form_->Chart1->AddBar(40, "1");
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(form_->SaveChartImageFile(chart, path));
    if (name.endsWith(".png")) {
      const QImage image(path);
      QVERIFY(!image.isNull());
      QCOMPARE(image.size(), chart->size());
    } else {
      QSvgRenderer svg(path);
      QVERIFY(svg.isValid());
      QCOMPARE(svg.defaultSize(), chart->size());
    }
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
