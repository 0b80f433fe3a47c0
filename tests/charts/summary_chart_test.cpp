// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The summary chart as the window fills it after each send: labelled points on a paged axis,
// placed 12% in from the left and over the top 70% of the plot, with "label value" marks.
#include <QCategoryAxis>
#include <QChart>
#include <QtTest>

#include <cmath>

#include "chart_test_support.h"
#include "round_trip_summary_chart.h"

class SummaryChartTest : public QObject {
  Q_OBJECT

 private slots:
  void startsEmpty() {
    TRoundTripSummaryChart chart;
    QCOMPARE(chart.Title(), QString());
    QCOMPARE(chart.Count(), 0);
    QVERIFY(!chart.LegendVisible());
    QVERIFY(chart.MarksVisible());
  }

  void showsTheLabelledPoints_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<double>("axisMaximum");
    const QStringList four{"Max", "Min", "Average", "Current"};
    QTest::newRow("a run of a few loops") << QList<double>{23, 1, 10, 5} << four << 9.0;
    QTest::newRow("all zero") << QList<double>{0, 0, 0, 0} << four << 9.0;
    QTest::newRow("one loop, current is max") << QList<double>{7, 7, 7, 7} << four << 9.0;
    QTest::newRow("no average") << QList<double>{9, 2, 2} << QStringList{"Max", "Min", "Current"}
                                << 8.0;
  }
  void showsTheLabelledPoints() {
    QFETCH(QList<double>, values);
    QFETCH(QStringList, labels);
    QFETCH(double, axisMaximum);
    TRoundTripSummaryChart chart;
    QVERIFY(showAt(chart, {600, 300}));
    // Rebuilt after every send, as the window does: the second filling must not add up.
    for (int round = 0; round < 2; ++round) {
      chart.ClearSeries();
      for (qsizetype i = 0; i < values.size(); ++i) chart.AddPoint(values[i], labels[i]);
    }
    QCoreApplication::processEvents();

    QCOMPARE(chart.Count(), int(values.size()));
    QCOMPARE(chart.AxisMinimum(), 0.0);
    QCOMPARE(chart.AxisMaximum(), axisMaximum);

    auto* axis = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).value(0));
    QVERIFY(axis);
    QCOMPARE(axis->categoriesLabels(), labels);

    const QList<TChartMark> marks = chart.Marks();
    QCOMPARE(marks.size(), values.size());
    const QRectF plot = chart.chart()->plotArea();
    const double step = plot.width() * (1 - 0.12) / axisMaximum;
    double lowest = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
      QCOMPARE(chart.Value(int(i)), values[i]);
      QCOMPARE(chart.Label(int(i)), labels[i]);
      QCOMPARE(marks[i].text, labels[i] + ' ' + QString::number(values[i]));
      // The first point sits 12% of the plot width in from the left.
      QVERIFY(std::abs(marks[i].anchor.x() - (plot.left() + plot.width() * 0.12 + i * step)) < 1);
      lowest = std::max(lowest, marks[i].anchor.y());
      QVERIFY(marks[i].anchor.y() >= plot.top());
    }
    // The vertical axis ends at 70% of the plot height: the smallest value sits there, unless
    // all are equal and above 0, and the axis has to make up a span round them.
    const double axisEnd = plot.top() + plot.height() * 0.7;
    const double smallest = *std::min_element(values.begin(), values.end());
    if (smallest < *std::max_element(values.begin(), values.end()) || smallest == 0)
      QVERIFY(std::abs(lowest - axisEnd) < 1);
    else
      QVERIFY(lowest < axisEnd);
  }

  // The value axis is labelled in whole milliseconds, never below 0.
  void labelsWholeMilliseconds_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::newRow("all zero") << QList<double>{0, 0, 0, 0};
    QTest::newRow("zero and one") << QList<double>{1, 0, 0, 1};
    QTest::newRow("a few") << QList<double>{23, 1, 10, 5};
    QTest::newRow("slow") << QList<double>{1285, 3, 400, 20};
    QTest::newRow("all equal") << QList<double>{40, 40, 40, 40};
  }
  void labelsWholeMilliseconds() {
    QFETCH(QList<double>, values);
    const QStringList labels{"Max", "Min", "Average", "Current"};
    TRoundTripSummaryChart chart;
    QVERIFY(showAt(chart, {600, 300}));
    for (qsizetype i = 0; i < values.size(); ++i) chart.AddPoint(values[i], labels[i]);
    QCoreApplication::processEvents();
    auto* axis = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Vertical).value(0));
    QVERIFY(axis);
    const QStringList ticks = axis->categoriesLabels();
    QVERIFY(ticks.size() >= 2);
    for (const QString& tick : ticks) {
      bool whole = false;
      const int value = tick.toInt(&whole);
      QVERIFY2(whole && value >= 0, qPrintable(tick));
    }
  }

  // Neighbouring labels of the horizontal axis never run together, also in large fonts and in
  // a narrow chart; the last shows whole.
  void keepsTheLabelsApart_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("pointSize");
    // 11.25 pt is the charts' 7.5 pt at 144 dots per inch; 320 pixels about the narrowest the
    // window lets the chart be.
    for (int width : {600, 400, 320})
      for (double pointSize : {7.5, 11.25, 15.0})
        if (width > 320 || pointSize < 15)
          QTest::newRow(qPrintable(QStringLiteral("%1 wide, %2 pt").arg(width).arg(pointSize)))
              << width << pointSize;
  }
  void keepsTheLabelsApart() {
    QFETCH(int, width);
    QFETCH(double, pointSize);
    TRoundTripSummaryChart chart;
    auto* axis = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).value(0));
    QFont font = axis->labelsFont();
    font.setPointSizeF(pointSize);
    axis->setLabelsFont(font);
    QVERIFY(showAt(chart, {width, 200}));
    const QStringList labels{"Max", "Min", "Average", "Current"};
    for (int i = 0; i < 4; ++i) chart.AddPoint(10 - i, labels[i]);
    QCoreApplication::processEvents();
    const QFontMetricsF metrics(font);
    const QRectF plot = chart.chart()->plotArea();
    double previousRight = plot.left();
    for (int i = 0; i < 4; ++i) {
      const double middle = chart.chart()->mapToPosition(QPointF(i, 0)).x();
      const double half = metrics.horizontalAdvance(labels[i]) / 2;
      QVERIFY2(middle - half > previousRight,
               qPrintable(QStringLiteral("%1 runs into the label before it").arg(labels[i])));
      previousRight = middle + half;
    }
    QVERIFY(previousRight <= plot.right() + 1);
  }

  // Places without a value stay on the axis; the line and the value axis leave them out, and a
  // place with a mark shows it at the foot of the values, standing out.
  void leavesOutPlacesWithoutAValue_data() {
    QTest::addColumn<QList<double>>("values");  // -1: no value
    QTest::addColumn<QStringList>("marks");
    QTest::addColumn<bool>("valueLabels");
    QTest::newRow("nothing to sum up yet")
        << QList<double>{-1, -1, -1, -1} << QStringList{"", "", "", "Current lost"} << false;
    QTest::newRow("current lost after replies")
        << QList<double>{9, 4, 6, -1} << QStringList{"Max 9", "Min 4", "Average 6", "Current lost"}
        << true;
  }
  void leavesOutPlacesWithoutAValue() {
    QFETCH(QList<double>, values);
    QFETCH(QStringList, marks);
    QFETCH(bool, valueLabels);
    const QStringList labels{"Max", "Min", "Average", "Current"};
    TRoundTripSummaryChart chart;
    QVERIFY(showAt(chart, {600, 300}));
    for (qsizetype i = 0; i < values.size(); ++i) {
      if (values[i] < 0)
        chart.AddMissingPoint(labels[i], i == 3 ? QStringLiteral("lost") : QString());
      else
        chart.AddPoint(values[i], labels[i]);
    }
    QCoreApplication::processEvents();
    QCOMPARE(chart.Count(), 4);
    auto* x = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).value(0));
    auto* y = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Vertical).value(0));
    QCOMPARE(x->categoriesLabels(), labels);
    QCOMPARE(!y->categoriesLabels().isEmpty(), valueLabels);
    QList<TChartMark> drawn = chart.Marks();
    QStringList shown;
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(chart.MarkText(i), marks[i]);
      QCOMPARE(chart.HasValue(i), values[i] >= 0);
      if (!marks[i].isEmpty()) shown.append(marks[i]);
    }
    QCOMPARE(drawn.size(), shown.size());
    for (qsizetype i = 0; i < drawn.size(); ++i) {
      QCOMPARE(drawn[i].text, shown[i]);
      QCOMPARE(drawn[i].standout, drawn[i].text.endsWith(QStringLiteral("lost")));
    }
    // The lost mark stands level with the smallest value.
    if (valueLabels) QVERIFY(std::abs(drawn.last().anchor.y() - drawn[1].anchor.y()) < 1);
  }
};

QTEST_MAIN(SummaryChartTest)
#include "summary_chart_test.moc"
