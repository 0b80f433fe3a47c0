// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "round_trip_bar_chart.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QFontMetricsF>
#include <QLegend>
#include <QLegendMarker>
#include <QPen>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// More labels than this would only overlap; beyond it every n-th bar is labelled.
constexpr int kMostAxisLabels = 60;

}  // namespace

// The bars: Qt Charts colours bar sets, not single bars, and a set per bar makes adding a bar
// slow once there are many. So the series stacks one set per palette colour; bar i has its value
// in set i mod palette size and 0 in the others, which draws nothing.
struct TRoundTripBarChart::Private {
  QStackedBarSeries* series = nullptr;
  QList<QBarSet*> sets;
  QCategoryAxis* x = nullptr;  // a value axis that can put a text at each bar
  QValueAxis* y = nullptr;
  double largest = 0;
  std::function<void()> afterAdd;
  bool automatic = false;
  // The window as the owner or the automatic axis last set it, which undoing a zoom restores.
  double windowMinimum = 0;
  double windowMaximum = 10;
  int limit = 0;    // the most bars kept; 0 for all
  int dropped = 0;  // bars dropped from the front since the series was cleared
};

TRoundTripBarChart::TRoundTripBarChart(QWidget* parent)
    : TRoundTripChartView(parent), d(std::make_unique<Private>()) {
  QChart* c = chart();
  d->series = new QStackedBarSeries;
  // What the legend calls it.
  d->series->setName(QStringLiteral("Round-trip time (ms)"));
  d->series->setLabelsVisible(false);  // the marks are drawn by the overlay
  const QList<QColor>& palette = PaletteColours();
  for (const QColor& colour : palette) {
    auto* set = new QBarSet(QString());
    set->setColor(colour);
    set->setBorderColor(colour);
    d->sets.append(set);
  }
  d->series->append(d->sets);
  c->addSeries(d->series);

  d->x = new QCategoryAxis;
  d->x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  d->x->setTruncateLabels(false);
  d->x->setRange(0, 10);
  d->y = new QValueAxis;
  d->y->setTitleText(QStringLiteral("MilliSeconds"));
  // Whole milliseconds from 0: ticks at multiples of a round step, whatever a zoom leaves.
  d->y->setLabelFormat(QStringLiteral("%.0f"));
  d->y->setTickType(QValueAxis::TicksDynamic);
  d->y->setTickAnchor(0);
  StyleAxis(d->x);
  StyleAxis(d->y);
  c->addAxis(d->x, Qt::AlignBottom);
  c->addAxis(d->y, Qt::AlignLeft);
  d->series->attachAxis(d->x);
  d->series->attachAxis(d->y);

  // The legend shows the series once, in the series colour.
  const QList<QLegendMarker*> markers = c->legend()->markers(d->series);
  for (qsizetype i = 0; i < markers.size(); ++i) {
    markers[i]->setVisible(i == 0);
    if (i == 0) {
      markers[i]->setLabel(d->series->name());
      markers[i]->setBrush(SeriesColour());
      markers[i]->setPen(QPen(SeriesColour()));
    }
  }

  // Qt is in the middle of its own layout or zoom when these arrive: fit in once it is done.
  connect(d->x, &QValueAxis::rangeChanged, this, [this] { ScheduleFit(false); });
  connect(d->y, &QValueAxis::rangeChanged, this, [this] {
    RefreshMarks();
    ScheduleFit(false);
  });
  connect(c, &QChart::plotAreaChanged, this, [this] { ScheduleFit(false); });
  Fit(true);
}

TRoundTripBarChart::~TRoundTripBarChart() = default;

void TRoundTripBarChart::ClearSeries() {
  for (QBarSet* set : d->sets) set->remove(0, set->count());
  ClearPlaces();
  d->largest = 0;
  d->dropped = 0;
  Fit(true);
}

void TRoundTripBarChart::AddBar(double value, const QString& label) {
  Append({label, value, QString()});
}

void TRoundTripBarChart::AddMissingBar(const QString& label, const QString& mark) {
  Append({label, std::nullopt, mark});
}

void TRoundTripBarChart::Append(TChartPlace place) {
  // Bars keep their colour as the ones before them are dropped.
  const qsizetype colour = (Count() + d->dropped) % d->sets.size();
  double minimum = d->x->min();
  double maximum = d->x->max();
  const double value = place.value.value_or(0);
  AppendPlace(std::move(place));
  d->largest = std::max(d->largest, value);
  for (qsizetype i = 0; i < d->sets.size(); ++i) d->sets[i]->append(i == colour ? value : 0.0);
  if (d->limit > 0 && Count() > d->limit) {
    const int excess = Count() - d->limit;
    DropOldest(excess);
    minimum -= excess;
    maximum -= excess;
  }
  if (d->automatic) {
    const int onPage = std::min(Count(), kPointsPerPage);
    const auto [first, last] = PageRange(0, onPage - 1, onPage);
    d->x->setRange(first - 0.5, last + 0.5);  // half a slot each side, so no bar is cut
    RememberWindow();
  } else {
    d->x->setRange(minimum, maximum);
  }
  Fit(true);
  if (d->afterAdd) d->afterAdd();
}

QString TRoundTripBarChart::MarkText(int index) const {
  return HasValue(index) ? QString::number(Value(index)) : Place(index).mark;
}

QColor TRoundTripBarChart::BarColour(int index) const {
  return d->sets.at((index + d->dropped) % d->sets.size())->color();
}

void TRoundTripBarChart::SetBarLimit(int limit) {
  d->limit = std::max(0, limit);
  if (d->limit > 0 && Count() > d->limit) {
    const int excess = Count() - d->limit;
    const double minimum = d->x->min();
    const double maximum = d->x->max();
    DropOldest(excess);
    d->x->setRange(minimum - excess, maximum - excess);
    Fit(true);
  }
}

int TRoundTripBarChart::BarLimit() const { return d->limit; }

int TRoundTripBarChart::FirstPlace() const { return d->dropped; }

void TRoundTripBarChart::DropOldest(int count) {
  for (QBarSet* set : d->sets) set->remove(0, count);
  DropFirstPlaces(count);
  d->dropped += count;
  d->windowMinimum -= count;
  d->windowMaximum -= count;
  // The value axis fits the bars kept: a spike an hour ago no longer flattens the rest.
  d->largest = 0;
  for (int i = 0; i < Count(); ++i) d->largest = std::max(d->largest, Value(i));
}

QColor TRoundTripBarChart::SeriesColour() const { return Qt::red; }

void TRoundTripBarChart::SetOnAfterAdd(std::function<void()> handler) {
  d->afterAdd = std::move(handler);
}

void TRoundTripBarChart::SetAxisAutomatic(bool automatic) { d->automatic = automatic; }

bool TRoundTripBarChart::AxisAutomatic() const { return d->automatic; }

void TRoundTripBarChart::SetAxisMinimum(double minimum) {
  // Qt keeps minimum <= maximum by moving the other end along; the next call sets that end.
  d->x->setMin(minimum - d->dropped);
  RememberWindow();
}

void TRoundTripBarChart::SetAxisMaximum(double maximum) {
  d->x->setMax(maximum - d->dropped);
  RememberWindow();
}

void TRoundTripBarChart::RememberWindow() {
  d->windowMinimum = d->x->min();
  d->windowMaximum = d->x->max();
}

double TRoundTripBarChart::AxisMinimum() const { return d->x->min() + d->dropped; }

double TRoundTripBarChart::AxisMaximum() const { return d->x->max() + d->dropped; }

double TRoundTripBarChart::SlotPixels() const {
  return chart()->plotArea().width() / (kPointsPerPage + 1);
}

int TRoundTripBarChart::BarWidthPixels() const {
  const int width = int(std::lround(SlotPixels() * 0.7));
  return width % 2 == 1 ? width + 1 : width;
}

std::pair<qsizetype, qsizetype> TRoundTripBarChart::BarsBetween(double minimum,
                                                                double maximum) const {
  return {std::max<qsizetype>(0, qsizetype(std::ceil(minimum))),
          std::min(qsizetype(Count()) - 1, qsizetype(std::floor(maximum)))};
}

QStringList TRoundTripBarChart::ValueTexts() const {
  QStringList texts;
  const auto [first, last] = BarsBetween(d->x->min(), d->x->max());
  // A lost echo reads as what its mark says, never as a 0 ms reply.
  for (qsizetype i = first; i <= last; ++i)
    texts.append(QStringLiteral("Loop ") + Label(int(i)) + QStringLiteral(": ") + MarkText(int(i)) +
                 (HasValue(int(i)) ? QStringLiteral(" ms") : QString()));
  return texts;
}

std::pair<double, double> TRoundTripBarChart::TimeLimits() const {
  // Half a slot beyond the first and the last bar, so that neither is cut.
  return {std::min(d->windowMinimum, -0.5), std::max(d->windowMaximum, Count() - 0.5)};
}

void TRoundTripBarChart::RestoreRanges() {
  d->x->setRange(d->windowMinimum, d->windowMaximum);
  Fit(true);
}

QList<TChartMark> TRoundTripBarChart::VisibleMarks() const {
  QList<TChartMark> marks;
  const auto [first, last] = BarsBetween(d->x->min(), d->x->max());
  for (qsizetype i = first; i <= last; ++i) {
    const QPointF at = chart()->mapToPosition(QPointF(double(i), Value(int(i))), d->series);
    marks.append({at, MarkText(int(i)), BarColour(int(i)), !HasValue(int(i))});
  }
  return marks;
}

// Fits bar width and axis labels to the window and the plot area, and with values also the
// value range to the bars. The value range is left alone otherwise: it may be zoomed.
void TRoundTripBarChart::Fit(bool values) {
  RefreshMarks();
  const QRectF plot = chart()->plotArea();
  const double minimum = d->x->min();
  const double maximum = d->x->max();

  // Qt sizes bars as a fraction of one unit of the axis; the width in pixels stays the rule's.
  if (plot.width() > 0) {
    const double fraction = BarWidthPixels() * (maximum - minimum) / plot.width();
    if (!qFuzzyCompare(d->series->barWidth(), fraction)) d->series->setBarWidth(fraction);
  }

  // A text label under each bar in the window.
  QList<std::pair<QString, double>> labels;
  const auto [first, last] = BarsBetween(minimum, maximum);
  const qsizetype step = std::max<qsizetype>(1, (last - first + kMostAxisLabels) / kMostAxisLabels);
  for (qsizetype i = first; i <= last; i += step) labels.append({Label(int(i)), double(i)});
  SetAxisLabels(d->x, double(first - 1), labels);

  // Values from 0 up to a whole tick, with room above each bar for its mark, also where it
  // climbs over its neighbours'.
  if (values) {
    double top = std::max(d->largest, 1.0);
    for (int pass = 0; pass < 4; ++pass) {
      const double tick = TickStep(top);
      SetValueRange(0, std::ceil(top / tick) * tick);
      const double needed = TopLeavingMarksRoom(0, top);
      if (needed <= d->y->max()) break;
      top = needed;
    }
  } else {
    // A zoom or scroll keeps its span but never shows times below 0.
    const double shift = std::max(0.0, -d->y->min());
    SetValueRange(d->y->min() + shift, d->y->max() + shift);
  }
}

void TRoundTripBarChart::SetValueRange(double minimum, double maximum) {
  // Qt lays out a tick item per interval at once: a wider step goes in before a wider range,
  // never a wide range with a small step.
  const double interval = TickStep(maximum - minimum);
  if (interval > d->y->tickInterval()) d->y->setTickInterval(interval);
  if (minimum != d->y->min() || maximum != d->y->max()) d->y->setRange(minimum, maximum);
  if (interval < d->y->tickInterval()) d->y->setTickInterval(interval);
}
