/*
 * Keeps the chart's title, bars, axis limits and switches in one heap object that lives as long as
 * the widget. Values and labels are parallel lists: AddBar grows both and ClearSeries empties
 * both, so one index finds a bar and its label. AddBar then calls the owner's handler, which is
 * where the axis window can follow the new bar.
 */
#include "round_trip_bar_chart.h"

#include <QStringList>
#include <QList>

struct TRoundTripBarChart::Private {
  QString title;
  QList<double> values;
  QStringList labels;
  std::function<void()> after_add;
  bool automatic = false;
  double minimum = 0;
  double maximum = 10;
  bool legend = false;
  bool marks = true;
};

TRoundTripBarChart::TRoundTripBarChart(QWidget* parent) : QChartView(parent), d(new Private) {}
TRoundTripBarChart::~TRoundTripBarChart() { delete d; }
void TRoundTripBarChart::SetTitle(const QString& line) { d->title = line; }
QString TRoundTripBarChart::Title() const { return d->title; }
void TRoundTripBarChart::ClearSeries() { d->values.clear(); d->labels.clear(); }
void TRoundTripBarChart::AddBar(double value, const QString& label) {
  d->values.append(value);
  d->labels.append(label);
  // Runs last, so the handler finds the new bar in place: after the first one Count() is 1 and
  // Value(0) can be read. An unset handler is skipped, as calling it would throw.
  if (d->after_add) d->after_add();
}
int TRoundTripBarChart::Count() const { return int(d->values.size()); }
double TRoundTripBarChart::Value(int index) const { return d->values.at(index); }
QString TRoundTripBarChart::Label(int index) const { return d->labels.at(index); }
void TRoundTripBarChart::SetOnAfterAdd(std::function<void()> handler) { d->after_add = std::move(handler); }
void TRoundTripBarChart::SetAxisAutomatic(bool automatic) { d->automatic = automatic; }
bool TRoundTripBarChart::AxisAutomatic() const { return d->automatic; }
void TRoundTripBarChart::SetAxisMinimum(double minimum) { d->minimum = minimum; }
void TRoundTripBarChart::SetAxisMaximum(double maximum) { d->maximum = maximum; }
double TRoundTripBarChart::AxisMinimum() const { return d->minimum; }
double TRoundTripBarChart::AxisMaximum() const { return d->maximum; }
void TRoundTripBarChart::SetLegendVisible(bool visible) { d->legend = visible; }
bool TRoundTripBarChart::LegendVisible() const { return d->legend; }
void TRoundTripBarChart::SetMarksVisible(bool visible) { d->marks = visible; }
bool TRoundTripBarChart::MarksVisible() const { return d->marks; }
