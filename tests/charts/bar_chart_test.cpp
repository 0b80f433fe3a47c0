// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The bar chart as the window uses it: bars at their running index, the window the owner sets
// after each bar, a mark for every bar in view, a colour per bar and the bar width rule.
#include <QCategoryAxis>
#include <QChart>
#include <QImage>
#include <QValueAxis>
#include <QtTest>

#include <cmath>

#include "chart_test_support.h"
#include "round_trip_bar_chart.h"

namespace {

QCategoryAxis* horizontalAxis(TRoundTripBarChart& chart) {
  return qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).value(0));
}

// How the window slides the axis: 0..12 first, then the 12 loops up to the loop number.
void slideLikeTheWindow(TRoundTripBarChart& chart, int loop) {
  chart.SetAxisAutomatic(false);
  if (loop <= 12) {
    chart.SetAxisMinimum(0);
    chart.SetAxisMaximum(12);
  } else {
    chart.SetAxisMaximum(loop);
    chart.SetAxisMinimum(loop - 12);
  }
}

}  // namespace

class BarChartTest : public QObject {
  Q_OBJECT

 private slots:
  void startsEmptyWithAFixedAxis() {
    TRoundTripBarChart chart;
    QCOMPARE(chart.Title(), QString());
    QCOMPARE(chart.Count(), 0);
    QVERIFY(!chart.AxisAutomatic());
    QCOMPARE(chart.AxisMinimum(), 0.0);
    QCOMPARE(chart.AxisMaximum(), 10.0);
    QVERIFY(!chart.LegendVisible());
    QVERIFY(chart.MarksVisible());
    const auto* vertical = qobject_cast<QAbstractAxis*>(chart.chart()->axes(Qt::Vertical).value(0));
    QVERIFY(vertical);
    QCOMPARE(vertical->titleText(), QStringLiteral("MilliSeconds"));
  }

  // The owner sets the window in its after-add event; any window is accepted and appending
  // more bars does not move it.
  void keepsTheWindowTheOwnerSets_data() {
    QTest::addColumn<int>("bars");
    QTest::addColumn<double>("first");   // set first
    QTest::addColumn<double>("second");  // set second
    QTest::addColumn<bool>("maximumFirst");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::newRow("first page") << 1 << 0.0 << 12.0 << false << 0.0 << 12.0;
    QTest::newRow("slid by one") << 13 << 13.0 << 1.0 << true << 1.0 << 13.0;
    QTest::newRow("far on") << 30 << 30.0 << 18.0 << true << 18.0 << 30.0;
    QTest::newRow("window left of all bars") << 5 << -8.0 << -20.0 << true << -20.0 << -8.0;
    QTest::newRow("maximum below the current minimum")
        << 3 << -5.0 << -17.0 << true << -17.0 << -5.0;
    QTest::newRow("minimum above the current maximum")
        << 3 << 50.0 << 62.0 << false << 50.0 << 62.0;
    // Qt refuses nothing: a minimum above the maximum carries the maximum along.
    QTest::newRow("settings crossing each other") << 2 << 20.0 << 15.0 << false << 15.0 << 15.0;
  }
  void keepsTheWindowTheOwnerSets() {
    QFETCH(int, bars);
    QFETCH(double, first);
    QFETCH(double, second);
    QFETCH(bool, maximumFirst);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    TRoundTripBarChart chart;
    QVERIFY(showAt(chart, {600, 400}));
    int calls = 0;
    chart.SetOnAfterAdd([&] {
      ++calls;
      if (calls < bars) return;
      chart.SetAxisAutomatic(false);
      if (maximumFirst) {
        chart.SetAxisMaximum(first);
        chart.SetAxisMinimum(second);
      } else {
        chart.SetAxisMinimum(first);
        chart.SetAxisMaximum(second);
      }
    });
    for (int i = 0; i < bars; ++i) chart.AddBar(i % 7, QString::number(i + 1));
    QCOMPARE(calls, bars);
    QCOMPARE(chart.AxisMinimum(), minimum);
    QCOMPARE(chart.AxisMaximum(), maximum);

    chart.SetOnAfterAdd({});
    for (int i = 0; i < 20; ++i) chart.AddBar(50, QString::number(bars + i + 1));
    QCOMPARE(chart.AxisMinimum(), minimum);
    QCOMPARE(chart.AxisMaximum(), maximum);
  }

  // Bars stand at their running index, labelled with their text, each with a mark showing its
  // value (also 0) while it is in the window.
  void showsTheBarsInTheWindow_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("loop");  // the window follows this loop number
    QTest::addColumn<int>("firstShown");
    QTest::newRow("a few bars") << QList<double>{3, 17, 5} << QStringList{"1", "2", "3"} << 3 << 0;
    QTest::newRow("zero values keep their marks")
        << QList<double>{0, 4, 0, 0} << QStringList{"1", "2", "3", "4"} << 4 << 0;
    QTest::newRow("a loop that charted nothing leaves a gap")
        << QList<double>{2, 2, 2} << QStringList{"1", "2", "4"} << 4 << 0;
    QList<double> many;
    QStringList numbers;
    for (int i = 0; i < 30; ++i) {
      many.append(i % 5 * 10);
      numbers.append(QString::number(i + 1));
    }
    QTest::newRow("slid window after loop 30") << many << numbers << 30 << 18;
    QTest::newRow("equal labels both shown")
        << QList<double>{1, 2} << QStringList{"7", "7"} << 2 << 0;
  }
  void showsTheBarsInTheWindow() {
    QFETCH(QList<double>, values);
    QFETCH(QStringList, labels);
    QFETCH(int, loop);
    QFETCH(int, firstShown);
    TRoundTripBarChart chart;
    QVERIFY(showAt(chart, {700, 400}));
    for (qsizetype i = 0; i < values.size(); ++i) chart.AddBar(values[i], labels[i]);
    slideLikeTheWindow(chart, loop);
    QCoreApplication::processEvents();

    QCOMPARE(chart.Count(), int(values.size()));
    for (int i = 0; i < chart.Count(); ++i) {
      QCOMPARE(chart.Value(i), values[i]);
      QCOMPARE(chart.Label(i), labels[i]);
    }

    // Axis texts: the label of each shown bar at its index.
    QCategoryAxis* axis = horizontalAxis(chart);
    QVERIFY(axis);
    const QStringList texts = axis->categoriesLabels();
    QCOMPARE(texts.size(), values.size() - firstShown);
    for (qsizetype i = firstShown; i < values.size(); ++i) {
      const QString& text = texts[i - firstShown];
      QCOMPARE(text.left(labels[i].size()), labels[i]);
      QCOMPARE(axis->endValue(text), double(i));
    }

    // Marks: one per shown bar, its value as text, above the bar's top and in index order.
    const QList<TChartMark> marks = chart.Marks();
    QCOMPARE(marks.size(), values.size() - firstShown);
    const QRectF plot = chart.chart()->plotArea();
    for (qsizetype i = firstShown; i < values.size(); ++i) {
      const TChartMark& mark = marks[i - firstShown];
      QCOMPARE(mark.text, QString::number(values[i]));
      const double slot = plot.width() / (chart.AxisMaximum() - chart.AxisMinimum());
      QVERIFY(std::abs(mark.anchor.x() - (plot.left() + (i - chart.AxisMinimum()) * slot)) < 1);
      if (values[i] == 0)
        QVERIFY(std::abs(mark.anchor.y() - plot.bottom()) < 1);
      else
        QVERIFY(mark.anchor.y() < plot.bottom() - 1);
    }
  }

  // A slot without a value keeps its place and label, draws no bar, and its mark says why in a
  // frame that stands out; a bar of 0 keeps its "0".
  void marksASlotWithoutAValue() {
    TRoundTripBarChart chart;
    QVERIFY(showAt(chart, {700, 400}));
    chart.AddBar(3, QStringLiteral("1"));
    chart.AddMissingBar(QStringLiteral("2"), QStringLiteral("lost"));
    chart.AddBar(0, QStringLiteral("3"));
    slideLikeTheWindow(chart, 3);
    QCoreApplication::processEvents();
    QCOMPARE(chart.Count(), 3);
    QCOMPARE(chart.Label(1), QStringLiteral("2"));
    QVERIFY(chart.HasValue(0) && !chart.HasValue(1) && chart.HasValue(2));
    QCOMPARE(chart.Value(1), 0.0);
    const QList<TChartMark> marks = chart.Marks();
    QCOMPARE(marks.size(), 3);
    QCOMPARE(marks[0].text, QStringLiteral("3"));
    QCOMPARE(marks[1].text, QStringLiteral("lost"));
    QCOMPARE(marks[2].text, QStringLiteral("0"));
    QVERIFY(!marks[0].standout && marks[1].standout && !marks[2].standout);
    const QRectF plot = chart.chart()->plotArea();
    QVERIFY(std::abs(marks[1].anchor.y() - plot.bottom()) < 1);
    // The standout frame is drawn.
    const QImage image = chart.grab().toImage();
    bool standoutDrawn = false;
    for (int y = 0; y < image.height() && !standoutDrawn; ++y)
      for (int x = 0; x < image.width() && !standoutDrawn; ++x)
        standoutDrawn = image.pixel(x, y) == TRoundTripChartView::StandoutFill().rgb();
    QVERIFY(standoutDrawn);
  }

  // The value axis counts whole milliseconds from 0, at a round step, also after a zoom into
  // part of a bar or a scroll downwards.
  void ticksAreWholeMilliseconds_data() {
    QTest::addColumn<double>("largest");
    QTest::addColumn<QString>("then");
    for (double largest : {0.0, 1.0, 3.0, 17.0, 240.0, 1285.0, 9000.0})
      QTest::newRow(qPrintable(QStringLiteral("largest %1").arg(largest))) << largest << "";
    QTest::newRow("zoomed into a bar") << 1285.0 << "zoom";
    QTest::newRow("zoomed into a small bar") << 3.0 << "zoom";
    QTest::newRow("scrolled downwards") << 17.0 << "scroll";
  }
  void ticksAreWholeMilliseconds() {
    QFETCH(double, largest);
    QFETCH(QString, then);
    TRoundTripBarChart chart;
    QVERIFY(showAt(chart, {600, 300}));
    chart.AddBar(largest / 3, QStringLiteral("1"));
    chart.AddBar(largest, QStringLiteral("2"));
    slideLikeTheWindow(chart, 2);
    QCoreApplication::processEvents();
    const QPoint bar = chart.mapFromScene(chart.chart()->mapToPosition(QPointF(1, largest / 2)));
    if (then == "zoom") {
      QTest::mousePress(chart.viewport(), Qt::LeftButton, {}, bar - QPoint(20, 13));
      QTest::mouseMove(chart.viewport(), bar);
      QTest::mouseRelease(chart.viewport(), Qt::LeftButton, {}, bar + QPoint(20, 13));
    }
    if (then == "scroll") {
      QTest::mousePress(chart.viewport(), Qt::RightButton, {}, bar);
      QTest::mouseMove(chart.viewport(), bar - QPoint(0, 40));
      QTest::mouseMove(chart.viewport(), bar - QPoint(0, 80));
      QTest::mouseRelease(chart.viewport(), Qt::RightButton, {}, bar - QPoint(0, 80));
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    auto* axis = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Vertical).value(0));
    QVERIFY(axis);
    QCOMPARE(axis->tickType(), QValueAxis::TicksDynamic);
    QCOMPARE(axis->tickAnchor(), 0.0);
    const double step = axis->tickInterval();
    const double power = std::pow(10.0, std::floor(std::log10(step)));
    QVERIFY2(step >= 1 && (step == power || step == 2 * power || step == 5 * power),
             qPrintable(QString::number(step)));
    QVERIFY2(axis->min() >= 0, qPrintable(QString::number(axis->min())));
    QVERIFY(axis->max() > axis->min());
    QCOMPARE(axis->labelFormat(), QStringLiteral("%.0f"));
    if (then.isEmpty()) {
      QVERIFY(axis->max() >= largest);
      QCOMPARE(std::fmod(axis->max(), step), 0.0);  // the top is a tick
    }
  }

  // The marks of the first bars of a page stay inside the plot, off the value axis' labels,
  // whatever their text.
  void marksStayOffTheAxis_data() {
    QTest::addColumn<QString>("first");
    QTest::newRow("a short value") << "7";
    QTest::newRow("a long value") << "128571";
    QTest::newRow("lost") << "lost";
  }
  void marksStayOffTheAxis() {
    QFETCH(QString, first);
    TRoundTripBarChart chart;
    QVERIFY(showAt(chart, {500, 200}));
    if (first == "lost")
      chart.AddMissingBar(QStringLiteral("1"), first);
    else
      chart.AddBar(first.toDouble(), QStringLiteral("1"));
    chart.AddBar(5, QStringLiteral("2"));
    slideLikeTheWindow(chart, 2);
    QCoreApplication::processEvents();
    const QRectF plot = chart.chart()->plotArea();
    const QList<QRectF> frames = chart.MarkFrames();
    QCOMPARE(frames.size(), 2);
    QCOMPARE(chart.Marks().first().text, first);
    for (const QRectF& frame : frames) {
      QVERIFY2(frame.left() >= plot.left() && frame.right() <= plot.right(),
               qPrintable(QStringLiteral("%1..%2 in %3..%4")
                              .arg(frame.left())
                              .arg(frame.right())
                              .arg(plot.left())
                              .arg(plot.right())));
    }
    QVERIFY(!frames[0].intersects(frames[1]));
  }

  // Each bar of a page is drawn in its own colour, as the image shows.
  void drawsEachBarInItsOwnColour() {
    TRoundTripBarChart chart;
    QVERIFY(showAt(chart, {800, 400}));
    for (int i = 0; i < 12; ++i) chart.AddBar(10, QString::number(i + 1));
    slideLikeTheWindow(chart, 12);
    QCoreApplication::processEvents();
    const QImage image = chart.grab().toImage();
    QSet<QRgb> seen;
    for (int i = 0; i < 12; ++i) {
      const QPoint centre = chart.chart()->mapToPosition(QPointF(i, 5)).toPoint();
      const QRgb drawn = image.pixel(chart.mapFromScene(centre));
      QCOMPARE(drawn, chart.BarColour(i).rgb());
      seen.insert(drawn);
    }
    QCOMPARE(seen.size(), 12);
    QVERIFY(!seen.contains(QColor(Qt::white).rgb()));
  }

  // A run without an end keeps only its newest bars; those kept stand at their own loop
  // numbers, in their own colours, and the window's last 12 read as in a chart that kept all.
  void keepsOnlyTheNewestBarsInTheirPlaces_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("bars");
    QTest::newRow("under the limit") << 30 << 20;
    QTest::newRow("one over") << 20 << 21;
    QTest::newRow("far over, a page kept") << 12 << 75;
    QTest::newRow("far over, limit not a multiple of the palette") << 17 << 60;
  }
  void keepsOnlyTheNewestBarsInTheirPlaces() {
    QFETCH(int, limit);
    QFETCH(int, bars);
    TRoundTripBarChart all;
    TRoundTripBarChart kept;
    kept.SetBarLimit(limit);
    QVERIFY(showAt(all, {700, 400}));
    QVERIFY(showAt(kept, {700, 400}));
    for (int loop = 1; loop <= bars; ++loop) {
      // A spike early on, which a chart that keeps few bars forgets.
      const double value = loop == 2 ? 900 : loop % 7 + 1;
      for (TRoundTripBarChart* chart : {&all, &kept}) {
        if (loop % 5 == 0)
          chart->AddMissingBar(QString::number(loop), "lost");
        else
          chart->AddBar(value, QString::number(loop));
        slideLikeTheWindow(*chart, loop);
      }
    }
    QCoreApplication::processEvents();
    QCOMPARE(kept.Count(), std::min(limit, bars));
    QCOMPARE(kept.FirstPlace(), bars - kept.Count());
    const int first = bars - kept.Count();
    for (int i = 0; i < kept.Count(); ++i) {
      QCOMPARE(kept.Label(i), all.Label(first + i));
      QCOMPARE(kept.HasValue(i), all.HasValue(first + i));
      QCOMPARE(kept.Value(i), all.Value(first + i));
      QCOMPARE(kept.BarColour(i), all.BarColour(first + i));
    }
    QCOMPARE(kept.AxisMinimum(), all.AxisMinimum());
    QCOMPARE(kept.AxisMaximum(), all.AxisMaximum());
    QCOMPARE(kept.ValueTexts(), all.ValueTexts());
    QCOMPARE(horizontalAxis(kept)->categoriesLabels(), horizontalAxis(all)->categoriesLabels());
    QStringList keptMarks;
    QStringList allMarks;
    for (const TChartMark& mark : kept.Marks()) keptMarks << mark.text;
    for (const TChartMark& mark : all.Marks()) allMarks << mark.text;
    QCOMPARE(keptMarks, allMarks);
    // The value axis fits the bars kept once the spike is gone.
    const auto* values = qobject_cast<QValueAxis*>(kept.chart()->axes(Qt::Vertical).value(0));
    QVERIFY(values);
    QCOMPARE(values->max() < 900, bars - limit >= 2);
  }

  // A slot is the axis length / 13 and a bar 70% of it, rounded up to even pixels, whatever
  // the number of bars and the window.
  void sizesBarsByTheSlotRule_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bars");
    QTest::addColumn<int>("loop");
    QTest::newRow("two bars, 600 wide") << QSize(600, 400) << 2 << 2;
    QTest::newRow("full page, 800 wide") << QSize(800, 400) << 12 << 12;
    QTest::newRow("slid window, 1000 wide") << QSize(1000, 500) << 30 << 30;
    QTest::newRow("narrow") << QSize(330, 300) << 5 << 5;
  }
  void sizesBarsByTheSlotRule() {
    QFETCH(QSize, size);
    QFETCH(int, bars);
    QFETCH(int, loop);
    TRoundTripBarChart chart;
    QVERIFY(showAt(chart, size));
    for (int i = 0; i < bars; ++i) chart.AddBar(20, QString::number(i + 1));
    slideLikeTheWindow(chart, loop);
    QCoreApplication::processEvents();

    const double slot = chart.chart()->plotArea().width() / 13;
    QCOMPARE(chart.SlotPixels(), slot);
    int expected = int(std::lround(slot * 0.7));
    if (expected % 2 == 1) ++expected;
    QCOMPARE(chart.BarWidthPixels(), expected);

    // Measure the newest bar in the image (not the first: half of it lies left of the window): the
    // run of its colour across its middle.
    const QImage image = chart.grab().toImage();
    const int newest = bars - 1;
    const QPoint middle =
        chart.mapFromScene(chart.chart()->mapToPosition(QPointF(newest, 10)).toPoint());
    const QRgb colour = chart.BarColour(newest).rgb();
    QCOMPARE(image.pixel(middle), colour);
    int left = middle.x();
    int right = middle.x();
    while (left > 0 && image.pixel(left - 1, middle.y()) == colour) --left;
    while (right + 1 < image.width() && image.pixel(right + 1, middle.y()) == colour) ++right;
    const int drawn = right - left + 1;
    // Anti-aliased edges blend the outermost pixel when the bar does not start on a pixel.
    QVERIFY2(std::abs(drawn - expected) <= 1,
             qPrintable(QStringLiteral("drawn %1, expected %2").arg(drawn).arg(expected)));
  }

  void clearingEmptiesTheSeriesButKeepsTheWindow() {
    TRoundTripBarChart chart;
    QVERIFY(showAt(chart, {600, 400}));
    for (int i = 0; i < 20; ++i) chart.AddBar(i, QString::number(i + 1));
    slideLikeTheWindow(chart, 20);
    chart.ClearSeries();
    QCOMPARE(chart.Count(), 0);
    QVERIFY(chart.Marks().isEmpty());
    QVERIFY(horizontalAxis(chart)->categoriesLabels().isEmpty());
    QCOMPARE(chart.AxisMinimum(), 8.0);
    QCOMPARE(chart.AxisMaximum(), 20.0);
    chart.AddBar(4, QStringLiteral("1"));
    QCOMPARE(chart.Value(0), 4.0);
  }
};

QTEST_MAIN(BarChartTest)
#include "bar_chart_test.moc"
