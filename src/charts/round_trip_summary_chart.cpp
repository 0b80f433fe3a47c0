#include "round_trip_summary_chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QFontMetricsF>
#include <QLineSeries>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// Where the axes sit in the plot area: the horizontal one from 12% of its width in from the
// left, the vertical one over the top 70% of its height. Qt Charts always spans an axis over
// the whole plot area, so each axis' range is widened to put its own span where it belongs.
constexpr double kHorizontalStart = 0.12;
constexpr double kVerticalEnd = 0.70;

// A round step of about a fifth of the span: 1, 2 or 5 times a power of ten.
double TickStep(double span) {
  const double rough = span / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0})
    if (factor * power >= rough) return factor * power;
  return 10 * power;
}

}  // namespace

struct TRoundTripSummaryChart::Private {
  QLineSeries* series = nullptr;
  QCategoryAxis* x = nullptr;  // value axes that can put a text at a point
  QCategoryAxis* y = nullptr;
  QStringList labels;
};

TRoundTripSummaryChart::TRoundTripSummaryChart(QWidget* parent)
    : TRoundTripChartView(parent), d(std::make_unique<Private>()) {
  QChart* c = chart();
  d->series = new QLineSeries;
  d->series->setName(QStringLiteral("Series2"));
  d->series->setPen(QPen(Qt::red, 2));
  d->series->setPointsVisible(false);
  d->series->setPointLabelsVisible(false);  // the marks are drawn by the overlay
  c->addSeries(d->series);

  d->x = new QCategoryAxis;
  d->y = new QCategoryAxis;
  for (QCategoryAxis* axis : {d->x, d->y}) {
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    StyleAxis(axis);
  }
  c->addAxis(d->x, Qt::AlignBottom);
  c->addAxis(d->y, Qt::AlignLeft);
  d->series->attachAxis(d->x);
  d->series->attachAxis(d->y);

  for (QCategoryAxis* axis : {d->x, d->y})
    connect(axis, &QValueAxis::rangeChanged, this, [this] { RefreshMarks(); });
  Fit(true);
}

TRoundTripSummaryChart::~TRoundTripSummaryChart() = default;

void TRoundTripSummaryChart::ClearSeries() {
  d->series->clear();
  d->labels.clear();
  Fit(true);
}

void TRoundTripSummaryChart::AddPoint(double value, const QString& label) {
  const int index = d->series->count();
  d->series->append(index, value);
  d->labels.append(label);
  Fit(true);
}

int TRoundTripSummaryChart::Count() const { return d->series->count(); }

double TRoundTripSummaryChart::Value(int index) const { return d->series->at(index).y(); }

QString TRoundTripSummaryChart::Label(int index) const { return d->labels.at(index); }

double TRoundTripSummaryChart::AxisMinimum() const {
  return d->x->min() + kHorizontalStart * (d->x->max() - d->x->min());
}

double TRoundTripSummaryChart::AxisMaximum() const { return d->x->max(); }

QList<TChartMark> TRoundTripSummaryChart::VisibleMarks() const {
  QList<TChartMark> marks;
  const QList<QColor>& palette = PaletteColours();
  for (int i = 0; i < d->series->count(); ++i) {
    const QPointF value = d->series->at(i);
    if (value.x() < d->x->min() || value.x() > d->x->max()) continue;
    marks.append({chart()->mapToPosition(value, d->series),
                  d->labels[i] + QLatin1Char(' ') + QString::number(value.y()),
                  palette[i % palette.size()]});
  }
  return marks;
}

QStringList TRoundTripSummaryChart::ValueTexts() const {
  QStringList texts;
  for (int i = 0; i < d->series->count(); ++i)
    texts.append(d->labels[i] + QLatin1Char(' ') + QString::number(d->series->at(i).y()) +
                 QStringLiteral(" ms"));
  return texts;
}

// Scales both axes to the points, as an automatic axis with paging does, and puts them in place.
// Only when the points or the chart's size change: a zoom or scroll stays until then.
void TRoundTripSummaryChart::Fit(bool) {
  const QRectF plot = chart()->plotArea();
  const QList<QPointF> points = d->series->points();

  // Horizontal: the first page of points.
  const int onPage = int(std::min<qsizetype>(points.size(), kPointsPerPage));
  double left = 0;
  double right = 1;
  if (onPage > 0) {
    std::tie(left, right) = PageRange(points.first().x(), points[onPage - 1].x(), onPage);
    if (right <= left) right = left + 1;
  }
  const double xStart = left - (right - left) * kHorizontalStart / (1 - kHorizontalStart);
  QList<std::pair<QString, double>> xLabels;
  for (int i = 0; i < points.size(); ++i)
    if (points[i].x() >= left && points[i].x() <= right)
      xLabels.append({d->labels[i], points[i].x()});
  d->x->setRange(xStart, right);
  SetAxisLabels(d->x, xStart, xLabels);

  // Vertical: from the smallest to the largest value, with room above for the top mark.
  double bottom = 0;
  double top = 1;
  if (!points.isEmpty()) {
    const auto [low, high] =
        std::minmax_element(points.begin(), points.end(),
                            [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    bottom = low->y();
    top = high->y();
    if (top <= bottom) {
      bottom -= 1;
      top += 1;
    }
  }
  const double span = top - bottom;
  const double room = kArrowLength + 2 * QFontMetricsF(font()).height();
  const double axisPixels = plot.height() * kVerticalEnd;
  const double headroom = axisPixels > 2 * room ? span * room / (axisPixels - room) : span;
  const double yTop = top + headroom;
  const double yStart = bottom - (yTop - bottom) * (1 - kVerticalEnd) / kVerticalEnd;
  const double step = TickStep(span);
  QList<std::pair<QString, double>> yLabels;
  for (double tick = std::ceil(bottom / step) * step; tick <= top + step * 1e-9; tick += step)
    yLabels.append({QString::number(tick), tick});
  d->y->setRange(yStart, yTop);
  SetAxisLabels(d->y, yStart, yLabels);

  RefreshMarks();
}
