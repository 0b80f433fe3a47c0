// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What both charts share: the title, the legend and marks toggles, and the mouse: zoom by
// dragging with the left button, scroll by dragging with the right one, and a right click that
// opens the context menu instead of zooming out; the same without a mouse, by keys; and a frame
// that shows the focus.
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QRubberBand>
#include <QValueAxis>
#include <QtTest>

#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include "chart_test_support.h"
#include "round_trip_bar_chart.h"
#include "round_trip_summary_chart.h"

using ChartFactory = std::function<std::unique_ptr<TRoundTripChartView>()>;
Q_DECLARE_METATYPE(ChartFactory)

namespace {

std::unique_ptr<TRoundTripChartView> filledBarChart() {
  auto chart = std::make_unique<TRoundTripBarChart>();
  for (int i = 0; i < 20; ++i) chart->AddBar(i % 6 * 3, QString::number(i + 1));
  chart->SetAxisMaximum(20);
  chart->SetAxisMinimum(8);
  return chart;
}

std::unique_ptr<TRoundTripChartView> filledSummaryChart() {
  auto chart = std::make_unique<TRoundTripSummaryChart>();
  chart->AddPoint(23, QStringLiteral("Max"));
  chart->AddPoint(1, QStringLiteral("Min"));
  chart->AddPoint(10, QStringLiteral("Average"));
  chart->AddPoint(5, QStringLiteral("Current"));
  return chart;
}

// Values close together, whose marks would cover each other and so climb over one another.
std::unique_ptr<TRoundTripChartView> crowdedSummaryChart() {
  auto chart = std::make_unique<TRoundTripSummaryChart>();
  chart->AddPoint(1230, QStringLiteral("Max"));
  chart->AddPoint(1180, QStringLiteral("Min"));
  chart->AddPoint(1210, QStringLiteral("Average"));
  chart->AddPoint(1230, QStringLiteral("Current"));
  return chart;
}

std::unique_ptr<TRoundTripChartView> crowdedBarChart() {
  auto chart = std::make_unique<TRoundTripBarChart>();
  for (int i = 0; i < 12; ++i) chart->AddBar(10000 + i % 3, QString::number(i + 1));
  chart->SetAxisMaximum(12);
  chart->SetAxisMinimum(0);
  return chart;
}

void addCharts() {
  QTest::addColumn<ChartFactory>("make");
  QTest::newRow("bar chart") << ChartFactory(filledBarChart);
  QTest::newRow("summary chart") << ChartFactory(filledSummaryChart);
}

QValueAxis* horizontal(TRoundTripChartView& view) {
  return qobject_cast<QValueAxis*>(view.chart()->axes(Qt::Horizontal).value(0));
}

QValueAxis* vertical(TRoundTripChartView& view) {
  return qobject_cast<QValueAxis*>(view.chart()->axes(Qt::Vertical).value(0));
}

struct Ranges {
  double left, right, bottom, top;
};

Ranges rangesOf(TRoundTripChartView& view) {
  return {horizontal(view)->min(), horizontal(view)->max(), vertical(view)->min(),
          vertical(view)->max()};
}

// Drags with the left button in the plot, from and to the given fractions of its size.
void leftDrag(TRoundTripChartView& view, QPointF from, QPointF to) {
  const QRectF plot = view.chart()->plotArea();
  auto at = [&](QPointF fraction) {
    return view.mapFromScene(plot.topLeft() +
                             QPointF(plot.width() * fraction.x(), plot.height() * fraction.y()));
  };
  QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at(from));
  QTest::mouseMove(view.viewport(), at((from + to) / 2));
  QTest::mouseMove(view.viewport(), at(to));
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at(to));
  QCoreApplication::processEvents();
}

bool sameRanges(const Ranges& a, const Ranges& b) {
  const double as[] = {a.left, a.right, a.bottom, a.top};
  const double bs[] = {b.left, b.right, b.bottom, b.top};
  for (std::size_t i = 0; i < std::size(as); ++i)
    if (std::abs(as[i] - bs[i]) > 1e-9 * std::max(1.0, std::abs(bs[i]))) return false;
  return true;
}

QString text(const Ranges& ranges) {
  return QStringLiteral("x %1..%2, y %3..%4")
      .arg(ranges.left)
      .arg(ranges.right)
      .arg(ranges.bottom)
      .arg(ranges.top);
}

}  // namespace

class ChartViewTest : public QObject {
  Q_OBJECT

 private slots:
  void togglesTitleLegendAndMarks_data() { addCharts(); }
  void togglesTitleLegendAndMarks() {
    QFETCH(ChartFactory, make);
    auto view = make();
    QVERIFY(showAt(*view, {600, 400}));
    QVERIFY(!view->chart()->legend()->isVisible());
    QVERIFY(!view->Marks().isEmpty());

    view->SetTitle(QStringLiteral("localhost"));
    QCOMPARE(view->Title(), QStringLiteral("localhost"));
    QCOMPARE(view->chart()->title(), QStringLiteral("localhost"));

    view->SetLegendVisible(true);
    QVERIFY(view->LegendVisible());
    QVERIFY(view->chart()->legend()->isVisible());
    view->SetMarksVisible(false);
    QVERIFY(!view->MarksVisible());
    QVERIFY(view->Marks().isEmpty());
    view->SetMarksVisible(true);
    QVERIFY(!view->Marks().isEmpty());
    view->SetLegendVisible(false);
    QVERIFY(!view->chart()->legend()->isVisible());
  }

  // The legend's one entry names what is drawn.
  void legendNamesWhatIsDrawn_data() {
    QTest::addColumn<ChartFactory>("make");
    QTest::addColumn<QString>("entry");
    QTest::newRow("bar chart") << ChartFactory(filledBarChart) << "Round-trip time (ms)";
    QTest::newRow("summary chart")
        << ChartFactory(filledSummaryChart) << "Max, min, average and current (ms)";
  }
  void legendNamesWhatIsDrawn() {
    QFETCH(ChartFactory, make);
    QFETCH(QString, entry);
    auto view = make();
    view->SetLegendVisible(true);
    QVERIFY(showAt(*view, {600, 400}));
    QStringList entries;
    for (const QLegendMarker* marker : view->chart()->legend()->markers())
      if (marker->isVisible()) entries << marker->label();
    QCOMPARE(entries, QStringList{entry});
  }

  // The title is a host text, which the chart would read as rich text: what shows is the text
  // itself, on one line.
  void showsTheTitleAsItIs_data() { addCharts(); }
  void showsTheTitleAsItIs() {
    QFETCH(ChartFactory, make);
    auto view = make();
    QVERIFY(showAt(*view, {600, 400}));
    const QString host = QStringLiteral("<b>bold</b>&amp;<img src=x>\nnext");
    const QString shown = QStringLiteral("<b>bold</b>&amp;<img src=x> next");
    view->SetTitle(host);
    QCOMPARE(view->Title(), shown);
    // The chart lays its title out on the next pass of the event loop.
    QStringList texts;
    const bool found = QTest::qWaitFor([&] {
      texts.clear();
      for (QGraphicsItem* item : view->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
          texts.append(text->toPlainText());
      return texts.contains(shown);
    });
    QVERIFY2(found, qPrintable(texts.join(" | ")));
  }

  // A right click opens the context menu and changes nothing else; a right drag scrolls without
  // a menu; a left drag draws a rubber band and zooms into it.
  void usesTheMouseForMenuScrollAndZoom_data() { addCharts(); }
  void usesTheMouseForMenuScrollAndZoom() {
    QFETCH(ChartFactory, make);
    auto view = make();
    QVERIFY(showAt(*view, {600, 400}));
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy menus(view.get(), &QWidget::customContextMenuRequested);
    QValueAxis* axis = horizontal(*view);
    const double minimum = axis->min();
    const double maximum = axis->max();
    const QPoint centre = view->viewport()->rect().center();

    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, centre);
    QCOMPARE(menus.size(), 1);
    QCOMPARE(axis->min(), minimum);
    QCOMPARE(axis->max(), maximum);

    // Dragging to the right pulls earlier values into view.
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, centre);
    QTest::mouseMove(view->viewport(), centre + QPoint(60, 0));
    QTest::mouseMove(view->viewport(), centre + QPoint(120, 0));
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, centre + QPoint(120, 0));
    QCOMPARE(menus.size(), 1);
    QVERIFY(axis->min() < minimum);
    QCOMPARE(axis->max() - axis->min(), maximum - minimum);

    const QRectF plot = view->chart()->plotArea();
    const QPoint from = view->mapFromScene(plot.center() - QPointF(plot.width() / 4, 30));
    const QPoint to = view->mapFromScene(plot.center() + QPointF(plot.width() / 4, 30));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    QVERIFY(axis->max() - axis->min() < (maximum - minimum) * 0.75);
  }

  // A zoom comes back: a drag towards the upper left, a double click or Home restore what the
  // axes showed before it, also after scrolling. A click alone zooms nowhere.
  void takesTheZoomBack_data() {
    QTest::addColumn<ChartFactory>("make");
    QTest::addColumn<QString>("gesture");
    for (const char* gesture :
         {"drag to the upper left", "double click", "Home", "scroll, then Home"}) {
      QTest::newRow(qPrintable(QStringLiteral("bar chart, %1").arg(gesture)))
          << ChartFactory(filledBarChart) << QString(gesture);
      QTest::newRow(qPrintable(QStringLiteral("summary chart, %1").arg(gesture)))
          << ChartFactory(filledSummaryChart) << QString(gesture);
    }
  }
  void takesTheZoomBack() {
    QFETCH(ChartFactory, make);
    QFETCH(QString, gesture);
    auto view = make();
    QVERIFY(showAt(*view, {600, 400}));
    QCoreApplication::processEvents();
    const Ranges before = rangesOf(*view);

    // A click does not zoom into a rectangle of nothing, and leaves none behind to follow the
    // pointer.
    const QPoint centre = view->viewport()->rect().center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseMove(view->viewport(), centre + QPoint(50, 30));
    QCoreApplication::processEvents();
    QVERIFY2(sameRanges(rangesOf(*view), before), qPrintable(text(rangesOf(*view))));
    for (const QRubberBand* band : view->findChildren<QRubberBand*>()) QVERIFY(!band->isVisible());

    leftDrag(*view, {0.3, 0.2}, {0.7, 0.8});
    QVERIFY(!sameRanges(rangesOf(*view), before));
    if (gesture == "drag to the upper left") {
      leftDrag(*view, {0.6, 0.7}, {0.3, 0.3});
    } else if (gesture == "double click") {
      QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    } else {
      if (gesture.startsWith("scroll")) {
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, centre);
        QTest::mouseMove(view->viewport(), centre + QPoint(40, 30));
        QTest::mouseMove(view->viewport(), centre + QPoint(80, 60));
        QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, centre + QPoint(80, 60));
      }
      QTest::keyClick(view.get(), Qt::Key_Home);
    }
    QCoreApplication::processEvents();
    QVERIFY2(sameRanges(rangesOf(*view), before),
             qPrintable(text(rangesOf(*view)) + " instead of " + text(before)));
  }

  // Tick steps are whole milliseconds: 1, 2 or 5 times a power of ten, about five to a span.
  void stepsTicksByWholeMilliseconds_data() {
    QTest::addColumn<double>("span");
    QTest::addColumn<double>("step");
    QTest::newRow("a fraction") << 0.3 << 1.0;
    QTest::newRow("1") << 1.0 << 1.0;
    QTest::newRow("5") << 5.0 << 1.0;
    QTest::newRow("6") << 6.0 << 2.0;
    QTest::newRow("12") << 12.0 << 5.0;
    QTest::newRow("48") << 48.0 << 10.0;
    QTest::newRow("1285.71") << 1285.71 << 500.0;
    QTest::newRow("2000") << 2000.0 << 500.0;
    QTest::newRow("3000") << 3000.0 << 1000.0;
    QTest::newRow("0") << 0.0 << 1.0;
  }
  void stepsTicksByWholeMilliseconds() {
    QFETCH(double, span);
    QFETCH(double, step);
    QCOMPARE(TRoundTripChartView::TickStep(span), step);
  }

  // Each key on a focused chart, from the chart as its data left it: what the axes do, and
  // whether the context menu is asked for.
  void keys_data() {
    QTest::addColumn<ChartFactory>("make");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected");
    const QList<std::pair<const char*, ChartFactory>> charts = {
        {"bar chart", filledBarChart}, {"summary chart", filledSummaryChart}};
    const struct {
      const char* name;
      int key;
      Qt::KeyboardModifiers modifiers;
      const char* expected;
    } keys[] = {
        {"Menu", Qt::Key_Menu, Qt::NoModifier, "menu"},
        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, "menu"},
        {"F10 alone", Qt::Key_F10, Qt::NoModifier, "nothing"},
        {"+", Qt::Key_Plus, Qt::ShiftModifier, "zoom in"},
        {"keypad +", Qt::Key_Plus, Qt::KeypadModifier, "zoom in"},
        {"-", Qt::Key_Minus, Qt::NoModifier, "zoom out"},
        {"Left", Qt::Key_Left, Qt::NoModifier, "earlier"},
        {"Right", Qt::Key_Right, Qt::NoModifier, "later"},
        {"Up", Qt::Key_Up, Qt::NoModifier, "higher"},
        {"Down", Qt::Key_Down, Qt::NoModifier, "lower"},
        {"Ctrl++ is not ours", Qt::Key_Plus, Qt::ControlModifier, "nothing"},
    };
    for (const auto& [chart, make] : charts)
      for (const auto& key : keys)
        QTest::addRow("%s, %s", chart, key.name)
            << make << key.key << int(key.modifiers) << QString(key.expected);
  }

  void keys() {
    QFETCH(ChartFactory, make);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);
    auto view = make();
    QVERIFY(showAt(*view, {600, 400}));
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy menus(view.get(), &QWidget::customContextMenuRequested);
    // The bar chart never scrolls below 0 ms: Down is tried from a view scrolled up first.
    if (expected == "lower") {
      QTest::keyClick(view.get(), Qt::Key_Up);
      QCoreApplication::processEvents();
    }
    // Nothing shows beyond the run: zooming out is tried from a view zoomed in first.
    if (expected == "zoom out") {
      QTest::keyClick(view.get(), Qt::Key_Plus);
      QTest::keyClick(view.get(), Qt::Key_Plus);
      QCoreApplication::processEvents();
    }
    const Ranges before = rangesOf(*view);
    const double width = before.right - before.left;
    const double height = before.top - before.bottom;

    QTest::keyClick(view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCoreApplication::processEvents();
    const Ranges after = rangesOf(*view);

    QCOMPARE(menus.size(), expected == "menu" ? 1 : 0);
    if (expected == "menu")
      QCOMPARE(menus.first().first().toPoint(), view->viewport()->rect().center());
    const bool moved = after.left != before.left || after.right != before.right ||
                       after.bottom != before.bottom || after.top != before.top;
    if (expected == "menu" || expected == "nothing") QVERIFY(!moved);
    // Zooming is along time: the values keep their range, and so their bars and marks whole.
    if (expected == "zoom in" || expected == "zoom out") {
      QVERIFY(expected == "zoom in" ? after.right - after.left < width * 0.75
                                    : after.right - after.left > width * 1.5);
      QCOMPARE(after.bottom, before.bottom);
      QCOMPARE(after.top, before.top);
    }
    if (expected == "earlier" || expected == "later") {
      QCOMPARE(after.right - after.left, width);
      QVERIFY(expected == "earlier" ? after.left < before.left : after.left > before.left);
      QCOMPARE(after.bottom, before.bottom);
    }
    if (expected == "higher" || expected == "lower") {
      QCOMPARE(after.top - after.bottom, height);
      QVERIFY(expected == "higher" ? after.top > before.top : after.top < before.top);
      QCOMPARE(after.left, before.left);
    }
  }

  // Every mark shows whole inside the plot, however high or wide the chart; also where marks
  // climb over each other, from the height the window gives each chart at first.
  void marksShowWholeAtEveryHeight_data() {
    QTest::addColumn<ChartFactory>("make");
    QTest::addColumn<int>("lowest");  // 0: the chart's smallest height
    QTest::newRow("bar chart") << ChartFactory(filledBarChart) << 0;
    QTest::newRow("summary chart") << ChartFactory(filledSummaryChart) << 0;
    QTest::newRow("bar chart, crowded") << ChartFactory(crowdedBarChart) << 140;
    QTest::newRow("summary chart, crowded") << ChartFactory(crowdedSummaryChart) << 150;
  }
  void marksShowWholeAtEveryHeight() {
    QFETCH(ChartFactory, make);
    QFETCH(int, lowest);
    auto view = make();
    QVERIFY(showAt(*view, {600, 400}));
    for (int width : {600, 320}) {
      for (int height = std::max(lowest, view->SmallestHeight()); height <= 400; height += 3) {
        view->resize(width, height);
        // Fitting relabels the axes, which moves the plot, which fits again.
        for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
        const QRectF plot = view->chart()->plotArea().adjusted(-1, -1, 1, 1);
        for (const QRectF& frame : view->MarkFrames())
          QVERIFY2(plot.contains(frame),
                   qPrintable(QStringLiteral("%1x%2: a mark at %3..%4, the plot %5..%6")
                                  .arg(width)
                                  .arg(height)
                                  .arg(frame.top())
                                  .arg(frame.bottom())
                                  .arg(plot.top())
                                  .arg(plot.bottom())));
      }
    }
  }

  // "-" never zooms out past the run: the bar chart at most to all of its bars and the window
  // its owner gave it, the summary to its four places.
  void zoomingOutStopsAtTheRun_data() {
    QTest::addColumn<ChartFactory>("make");
    QTest::addColumn<double>("left");  // NaN: where the chart had it
    QTest::addColumn<double>("right");
    QTest::newRow("bar chart, window 8 to 20 over 20 bars")
        << ChartFactory(filledBarChart) << -0.5 << 20.0;
    QTest::newRow("summary chart") << ChartFactory(filledSummaryChart) << qQNaN() << qQNaN();
  }
  void zoomingOutStopsAtTheRun() {
    QFETCH(ChartFactory, make);
    QFETCH(double, left);
    QFETCH(double, right);
    auto view = make();
    QVERIFY(showAt(*view, {600, 400}));
    QCoreApplication::processEvents();
    const Ranges home = rangesOf(*view);
    for (int press = 0; press < 5; ++press) QTest::keyClick(view.get(), Qt::Key_Minus);
    QCoreApplication::processEvents();
    const Ranges after = rangesOf(*view);
    QCOMPARE(after.left, qIsNaN(left) ? home.left : left);
    QCOMPARE(after.right, qIsNaN(right) ? home.right : right);
    QCOMPARE(after.bottom, home.bottom);
    QCOMPARE(after.top, home.top);
  }

  // Home undoes any mix of zooming and scrolling, by keys or the mouse.
  void homeResetsZoom_data() { addCharts(); }
  void homeResetsZoom() {
    QFETCH(ChartFactory, make);
    auto view = make();
    QVERIFY(showAt(*view, {600, 400}));
    QCoreApplication::processEvents();
    const Ranges home = rangesOf(*view);
    for (Qt::Key key : {Qt::Key_Plus, Qt::Key_Right, Qt::Key_Up, Qt::Key_Plus, Qt::Key_Left})
      QTest::keyClick(view.get(), key);
    QVERIFY(rangesOf(*view).left != home.left);
    QTest::keyClick(view.get(), Qt::Key_Home);
    QCoreApplication::processEvents();
    const Ranges after = rangesOf(*view);
    QCOMPARE(after.left, home.left);
    QCOMPARE(after.right, home.right);
    QCOMPARE(after.bottom, home.bottom);
    QCOMPARE(after.top, home.top);
  }

  // A focused chart has a frame in the highlight colour round its edge; without focus, none.
  void focusIsVisible_data() { addCharts(); }
  void focusIsVisible() {
    QFETCH(ChartFactory, make);
    auto view = make();
    QVERIFY(showAt(*view, {600, 400}));
    const QColor highlight = view->palette().color(QPalette::Highlight);
    auto edgeColour = [&] {
      const QImage image = view->viewport()->grab().toImage();
      return image.pixelColor(1, image.height() / 2);
    };
    view->activateWindow();
    view->setFocus(Qt::TabFocusReason);
    QVERIFY(QTest::qWaitFor([&] { return view->hasFocus(); }));
    QCOMPARE(edgeColour(), highlight);
    view->clearFocus();
    QVERIFY(!view->hasFocus());
    QVERIFY(edgeColour() != highlight);
  }
};

QTEST_MAIN(ChartViewTest)
#include "chart_view_test.moc"
