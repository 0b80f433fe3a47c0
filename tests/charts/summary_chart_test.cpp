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
    // all are equal and the axis has to make up a span around them.
    const double axisEnd = plot.top() + plot.height() * 0.7;
    if (*std::min_element(values.begin(), values.end()) <
        *std::max_element(values.begin(), values.end()))
      QVERIFY(std::abs(lowest - axisEnd) < 1);
    else
      QVERIFY(lowest < axisEnd);
  }
};

QTEST_MAIN(SummaryChartTest)
#include "summary_chart_test.moc"
