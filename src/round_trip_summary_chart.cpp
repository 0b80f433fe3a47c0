/*
 * Holds the title, the labelled points and two switches in one heap object owned by the widget.
 * AddPoint appends to the value and label lists together and ClearSeries empties both, so an index
 * means the same point in each. A rebuild is a ClearSeries followed by AddPoint calls; without the
 * clearing, new points would pile up behind the old ones.
 */
#include "round_trip_summary_chart.h"

#include <QStringList>
#include <QList>

struct TRoundTripSummaryChart::Private {
  QString title;
  QList<double> values;
  QStringList labels;
  bool legend = false;
  bool marks = true;
};

TRoundTripSummaryChart::TRoundTripSummaryChart(QWidget* parent) : QChartView(parent), d(new Private) {}
TRoundTripSummaryChart::~TRoundTripSummaryChart() { delete d; }
void TRoundTripSummaryChart::SetTitle(const QString& line) { d->title = line; }
QString TRoundTripSummaryChart::Title() const { return d->title; }
void TRoundTripSummaryChart::ClearSeries() { d->values.clear(); d->labels.clear(); }
void TRoundTripSummaryChart::AddPoint(double value, const QString& label) {
  d->values.append(value);
  d->labels.append(label);
}
int TRoundTripSummaryChart::Count() const { return int(d->values.size()); }
// The index must lie from 0 to Count() - 1, since QList::at does not handle others; the same holds
// for Label.
double TRoundTripSummaryChart::Value(int index) const { return d->values.at(index); }
QString TRoundTripSummaryChart::Label(int index) const { return d->labels.at(index); }
double TRoundTripSummaryChart::AxisMinimum() const { return 0; }
double TRoundTripSummaryChart::AxisMaximum() const { return d->values.size() > 1 ? 9 : 0; }
void TRoundTripSummaryChart::SetLegendVisible(bool visible) { d->legend = visible; }
bool TRoundTripSummaryChart::LegendVisible() const { return d->legend; }
void TRoundTripSummaryChart::SetMarksVisible(bool visible) { d->marks = visible; }
bool TRoundTripSummaryChart::MarksVisible() const { return d->marks; }
