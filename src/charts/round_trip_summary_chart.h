// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The summary chart: a line through four labelled points (maximum, minimum, average and
// current round-trip time) at x = 0..3, rebuilt after every send.
#pragma once

#include <QString>

#include <memory>
#include <utility>

#include "round_trip_chart_view.h"

class TRoundTripSummaryChart : public TRoundTripChartView {
  Q_OBJECT

 public:
  explicit TRoundTripSummaryChart(QWidget* parent = nullptr);
  ~TRoundTripSummaryChart() override;

  // Title, legend and marks: see TRoundTripChartView.

  void ClearSeries();
  // Appends a point at the next running index, labelled with text.
  void AddPoint(double value, const QString& label);
  // Appends a labelled place without a value: the line leaves it out, and a non-empty mark
  // stands out at the foot of the values, saying why ("Current lost").
  void AddMissingPoint(const QString& label, const QString& mark);
  // Count, Value, HasValue and Label: see TRoundTripChartView.
  QString MarkText(int index) const;  // "label value", "label mark", or empty for no mark

  // The horizontal axis, scaled automatically with paging. It starts 12% of the plot width in
  // from the left; the vertical axis spans the top 70% of the plot height.
  double AxisMinimum() const;
  double AxisMaximum() const;

  // "Max V ms", "Min V ms", "Average V ms", "Current V ms": every point, in view or not.
  QStringList ValueTexts() const override;

 protected:
  QList<TChartMark> VisibleMarks() const override;
  void Fit(bool values) override;
  std::pair<double, double> TimeLimits() const override;
  double ValueShare() const override;

 private:
  struct Private;
  std::unique_ptr<Private> d;
};
