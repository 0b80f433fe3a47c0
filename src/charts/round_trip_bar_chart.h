// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The bar chart of round-trip times: one bar per loop, labelled with the loop number, and a
// horizontal axis whose window the owner may set after each bar.
#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <memory>

#include "round_trip_chart_view.h"

class TRoundTripBarChart : public TRoundTripChartView {
  Q_OBJECT

 public:
  explicit TRoundTripBarChart(QWidget* parent = nullptr);
  ~TRoundTripBarChart() override;

  // Title, legend and marks: see TRoundTripChartView.

  // The bar series.
  void ClearSeries();
  // Appends a bar at the next running index (0, 1, ...), then runs the after-add event.
  void AddBar(double value, const QString& label);
  // Appends a slot that has no value, as AddBar does: no bar, and a standout mark that says
  // why (mark) where a bar's value would be.
  void AddMissingBar(const QString& label, const QString& mark);
  // Count, Value, HasValue and Label: see TRoundTripChartView.
  QString MarkText(int index) const;
  QColor BarColour(int index) const;  // each bar its own colour from the palette, in turn
  QColor SeriesColour() const;        // red; the legend shows the series in it
  void SetOnAfterAdd(std::function<void()> handler);

  // Keeps only the newest limit bars (0, as at start: every bar), for runs without an end. Each
  // bar keeps its place on the axis: the axis' minimum and maximum stay in the places of every
  // bar ever added, so the owner's window over the last bars reads as before. Indexes (Count,
  // Value, Label, ...) count the bars kept.
  void SetBarLimit(int limit);
  int BarLimit() const;
  // The place of the first bar kept: the number of bars dropped since the series was cleared.
  int FirstPlace() const;

  // The horizontal axis. It shows 0 to 10 and is not automatic until the owner says otherwise;
  // bars stand at x = 0, 1, 2, ... Any window is accepted, also minimum > maximum momentarily.
  void SetAxisAutomatic(bool automatic);
  bool AxisAutomatic() const;
  void SetAxisMinimum(double minimum);
  void SetAxisMaximum(double maximum);
  double AxisMinimum() const;
  double AxisMaximum() const;

  // Bar geometry with 12 points per page: a slot is the axis length in pixels / 13, a bar 70% of
  // it, rounded, and one pixel more when odd.
  double SlotPixels() const;
  int BarWidthPixels() const;

  // "Loop N: V ms" for each bar in the axis window, N being the bar's label.
  QStringList ValueTexts() const override;

 protected:
  QList<TChartMark> VisibleMarks() const override;
  void Fit(bool values) override;
  void RestoreRanges() override;
  std::pair<double, double> TimeLimits() const override;

 private:
  void RememberWindow();
  // Sets the value axis' range with a whole tick step to suit it.
  void SetValueRange(double minimum, double maximum);
  void Append(TChartPlace place);
  // Drops the count oldest bars; the axis window stays over the same bars.
  void DropOldest(int count);
  // The indexes of the bars that stand between minimum and maximum on the axis.
  std::pair<qsizetype, qsizetype> BarsBetween(double minimum, double maximum) const;

  struct Private;
  std::unique_ptr<Private> d;
};
