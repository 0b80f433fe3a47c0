// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "round_trip_summary_chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QFontMetricsF>
#include <QLineSeries>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

namespace {

// Where the axes sit in the plot area: the horizontal one from 12% of its width in from the
// left, the vertical one over the top 70% of its height. Qt Charts always spans an axis over
// the whole plot area, so each axis' range is widened to put its own span where it belongs.
constexpr double kHorizontalStart = 0.12;
constexpr double kVerticalEnd = 0.70;

}  // namespace

// The line runs through the places with a value.
struct TRoundTripSummaryChart::Private {
  QLineSeries* series = nullptr;
  QCategoryAxis* x = nullptr;  // value axes that can put a text at a point
  QCategoryAxis* y = nullptr;
  double foot = 0;                         // where the marks of places without a value stand
  std::pair<double, double> fitted{0, 1};  // the horizontal range as fitted to the places
};

TRoundTripSummaryChart::TRoundTripSummaryChart(QWidget* parent)
    : TRoundTripChartView(parent), d(std::make_unique<Private>()) {
  QChart* c = chart();
  d->series = new QLineSeries;
  // What the legend calls it.
  d->series->setName(QStringLiteral("Max, min, average and current (ms)"));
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
  ClearPlaces();
  Fit(true);
}

void TRoundTripSummaryChart::AddPoint(double value, const QString& label) {
  d->series->append(double(Count()), value);
  AppendPlace({label, value, QString()});
  Fit(true);
}

void TRoundTripSummaryChart::AddMissingPoint(const QString& label, const QString& mark) {
  AppendPlace({label, std::nullopt, mark});
  Fit(true);
}

QString TRoundTripSummaryChart::MarkText(int index) const {
  const TChartPlace& place = Place(index);
  if (place.value) return place.label + QLatin1Char(' ') + QString::number(*place.value);
  return place.mark.isEmpty() ? QString() : place.label + QLatin1Char(' ') + place.mark;
}

double TRoundTripSummaryChart::AxisMinimum() const {
  return d->x->min() + kHorizontalStart * (d->x->max() - d->x->min());
}

double TRoundTripSummaryChart::AxisMaximum() const { return d->x->max(); }

QList<TChartMark> TRoundTripSummaryChart::VisibleMarks() const {
  QList<TChartMark> marks;
  const QList<QColor>& palette = PaletteColours();
  for (int i = 0; i < Count(); ++i) {
    const QString text = MarkText(i);
    if (text.isEmpty() || i < d->x->min() || i > d->x->max()) continue;
    const QPointF point(i, Place(i).value.value_or(d->foot));
    marks.append({chart()->mapToPosition(point, d->series), text, palette[i % palette.size()],
                  !HasValue(i)});
  }
  return marks;
}

QStringList TRoundTripSummaryChart::ValueTexts() const {
  // A place without a value says what its mark says ("Current lost"), or nothing yet.
  QStringList texts;
  for (int i = 0; i < Count(); ++i) {
    const QString text = MarkText(i);
    if (!text.isEmpty()) texts.append(HasValue(i) ? text + QStringLiteral(" ms") : text);
  }
  return texts;
}

// Scales both axes to the points, as an automatic axis with paging does, and puts them in place.
// Only when the points or the chart's size change: a zoom or scroll stays until then.
void TRoundTripSummaryChart::Fit(bool) {
  const QRectF plot = chart()->plotArea();
  const QList<QPointF> points = d->series->points();
  const int count = Count();

  // Horizontal: the first page of places.
  const int onPage = std::min(count, kPointsPerPage);
  double left = 0;
  double right = 1;
  if (onPage > 0) {
    std::tie(left, right) = PageRange(0, onPage - 1, onPage);
    if (right <= left) right = left + 1;
    // Where neighbouring labels would run together (large fonts, a narrow window), the page
    // holds fewer places, so that each label has room; the last one still shows whole.
    const QFontMetricsF metrics(d->x->labelsFont());
    double slot = 0;  // the least distance between two places' middles that keeps them apart
    for (int i = 0; i + 1 < onPage; ++i)
      slot = std::max(
          slot,
          (metrics.horizontalAdvance(Label(i)) + metrics.horizontalAdvance(Label(i + 1))) / 2 +
              metrics.horizontalAdvance(QLatin1Char(' ')));
    const double axisPixels = plot.width() * (1 - kHorizontalStart);
    if (slot > 0 && axisPixels > 0 && axisPixels / (right - left) < slot) {
      const double lastHalf = metrics.horizontalAdvance(Label(onPage - 1)) / 2;
      right = std::max(left + axisPixels / slot, onPage - 1 + lastHalf / slot);
    }
  }
  const double xStart = left - (right - left) * kHorizontalStart / (1 - kHorizontalStart);
  QList<std::pair<QString, double>> xLabels;
  for (int i = 0; i < count; ++i)
    if (i >= left && i <= right) xLabels.append({Label(i), double(i)});
  d->x->setRange(xStart, right);
  SetAxisLabels(d->x, xStart, xLabels);
  d->fitted = {xStart, right};

  // Vertical: from the smallest to the largest value, with room above for the top mark.
  double bottom = 0;
  double top = 1;
  if (!points.isEmpty()) {
    const auto [low, high] =
        std::minmax_element(points.begin(), points.end(),
                            [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    bottom = low->y();
    top = high->y();
    // Equal values get a span round them; no time is below 0.
    if (top <= bottom) {
      bottom = std::max(0.0, bottom - 1);
      top += 1;
    }
  }
  const double span = top - bottom;
  const double step = TickStep(span);
  // Without a value there is nothing to read off the axis.
  QList<std::pair<QString, double>> yLabels;
  for (double tick = std::ceil(bottom / step) * step;
       !points.isEmpty() && tick <= top + step * 1e-9; tick += step)
    yLabels.append({QString::number(tick), tick});
  d->foot = bottom;
  const auto placeValues = [&](double yTop) {
    const double yStart = bottom - (yTop - bottom) * (1 - kVerticalEnd) / kVerticalEnd;
    d->y->setRange(yStart, yTop);
    SetAxisLabels(d->y, yStart, yLabels);
  };
  // Room above the top value for a mark at first; then as much as the marks drawn there take,
  // which grows where they climb over each other.
  const double room = kArrowLength + QFontMetricsF(MarkFont()).height() + 4;
  const double axisPixels = plot.height() * kVerticalEnd;
  double yTop = top + (axisPixels > 2 * room ? span * room / (axisPixels - room) : span);
  placeValues(yTop);
  for (int pass = 0; pass < 4; ++pass) {
    const double needed = TopLeavingMarksRoom(bottom, yTop);
    if (needed <= yTop + span * 1e-9) break;
    yTop = needed;
    placeValues(yTop);
  }

  RefreshMarks();
}

std::pair<double, double> TRoundTripSummaryChart::TimeLimits() const { return d->fitted; }

double TRoundTripSummaryChart::ValueShare() const { return kVerticalEnd; }
