// What both charts share: the title, the legend and marks toggles, and the mouse: zoom by
// dragging with the left button, scroll by dragging with the right one, and a right click that
// opens the context menu instead of zooming out.
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QValueAxis>
#include <QtTest>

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

void addCharts() {
  QTest::addColumn<ChartFactory>("make");
  QTest::newRow("bar chart") << ChartFactory(filledBarChart);
  QTest::newRow("summary chart") << ChartFactory(filledSummaryChart);
}

QValueAxis* horizontal(TRoundTripChartView& view) {
  return qobject_cast<QValueAxis*>(view.chart()->axes(Qt::Horizontal).value(0));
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
};

QTEST_MAIN(ChartViewTest)
#include "chart_view_test.moc"
