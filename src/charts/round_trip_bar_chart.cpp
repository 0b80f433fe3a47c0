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
  QList<double> values;
  QStringList labels;
  double largest = 0;
  std::function<void()> afterAdd;
  bool automatic = false;
  // The axis window as the owner or the last bar set it, to come back to from a zoom.
  double homeMinimum = 0;
  double homeMaximum = 10;

  void keepHome() {
    homeMinimum = x->min();
    homeMaximum = x->max();
  }
};

TRoundTripBarChart::TRoundTripBarChart(QWidget* parent)
    : TRoundTripChartView(parent), d(std::make_unique<Private>()) {
  QChart* c = chart();
  d->series = new QStackedBarSeries;
  d->series->setName(QStringLiteral("Series1"));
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
  d->y->setLabelFormat(QStringLiteral("%g"));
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
  connect(d->y, &QValueAxis::rangeChanged, this, [this] { RefreshMarks(); });
  connect(c, &QChart::plotAreaChanged, this, [this] { ScheduleFit(false); });
  Fit(true);
}

TRoundTripBarChart::~TRoundTripBarChart() = default;

void TRoundTripBarChart::ClearSeries() {
  for (QBarSet* set : d->sets) set->remove(0, set->count());
  d->values.clear();
  d->labels.clear();
  d->largest = 0;
  Fit(true);
}

void TRoundTripBarChart::AddBar(double value, const QString& label) {
  const qsizetype index = d->values.size();
  const double minimum = d->x->min();
  const double maximum = d->x->max();
  d->values.append(value);
  d->labels.append(label);
  d->largest = std::max(d->largest, value);
  for (qsizetype i = 0; i < d->sets.size(); ++i)
    d->sets[i]->append(i == index % d->sets.size() ? value : 0.0);
  if (d->automatic) {
    const int onPage = int(std::min<qsizetype>(d->values.size(), kPointsPerPage));
    const auto [first, last] = PageRange(0, onPage - 1, onPage);
    d->x->setRange(first - 0.5, last + 0.5);  // half a slot each side, so no bar is cut
    d->keepHome();
  } else {
    d->x->setRange(minimum, maximum);
  }
  Fit(true);
  if (d->afterAdd) d->afterAdd();
}

int TRoundTripBarChart::Count() const { return int(d->values.size()); }

double TRoundTripBarChart::Value(int index) const { return d->values.at(index); }

QString TRoundTripBarChart::Label(int index) const { return d->labels.at(index); }

QColor TRoundTripBarChart::BarColour(int index) const {
  return d->sets.at(index % d->sets.size())->color();
}

QColor TRoundTripBarChart::SeriesColour() const { return Qt::red; }

void TRoundTripBarChart::SetOnAfterAdd(std::function<void()> handler) {
  d->afterAdd = std::move(handler);
}

void TRoundTripBarChart::SetAxisAutomatic(bool automatic) { d->automatic = automatic; }

bool TRoundTripBarChart::AxisAutomatic() const { return d->automatic; }

void TRoundTripBarChart::SetAxisMinimum(double minimum) {
  // Qt keeps minimum <= maximum by moving the other end along; the next call sets that end.
  d->x->setMin(minimum);
  d->keepHome();
}

void TRoundTripBarChart::SetAxisMaximum(double maximum) {
  d->x->setMax(maximum);
  d->keepHome();
}

double TRoundTripBarChart::AxisMinimum() const { return d->x->min(); }

double TRoundTripBarChart::AxisMaximum() const { return d->x->max(); }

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
          std::min(d->values.size() - 1, qsizetype(std::floor(maximum)))};
}

QStringList TRoundTripBarChart::ValueTexts() const {
  QStringList texts;
  const auto [first, last] = BarsBetween(d->x->min(), d->x->max());
  for (qsizetype i = first; i <= last; ++i)
    texts.append(QStringLiteral("Loop ") + d->labels[i] + QStringLiteral(": ") +
                 QString::number(d->values[i]) + QStringLiteral(" ms"));
  return texts;
}

void TRoundTripBarChart::RestoreRanges() {
  d->x->setRange(d->homeMinimum, d->homeMaximum);
  Fit(true);
}

QList<TChartMark> TRoundTripBarChart::VisibleMarks() const {
  QList<TChartMark> marks;
  const auto [first, last] = BarsBetween(d->x->min(), d->x->max());
  for (qsizetype i = first; i <= last; ++i) {
    const QPointF at = chart()->mapToPosition(QPointF(double(i), d->values[i]), d->series);
    marks.append({at, QString::number(d->values[i]), BarColour(int(i))});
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
  for (qsizetype i = first; i <= last; i += step) labels.append({d->labels[i], double(i)});
  SetAxisLabels(d->x, double(first - 1), labels);

  // Values from 0 up, with room above the largest bar for its mark.
  if (!values) return;
  const double room = kArrowLength + QFontMetricsF(font()).height() + 4;  // arrow, framed text
  double top = d->largest;
  if (plot.height() > 2 * room) top = top * plot.height() / (plot.height() - room);
  top = std::max(top, 1.0);
  d->y->setRange(0, top);
  d->y->applyNiceNumbers();
}
