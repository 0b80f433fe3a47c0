// The summary chart: a line through four labelled points (maximum, minimum, average and
// current round-trip time) at x = 0..3, rebuilt after every send.
#pragma once

#include <QChartView>
#include <QString>

class TRoundTripSummaryChart : public QChartView {
  Q_OBJECT

 public:
  explicit TRoundTripSummaryChart(QWidget* parent = nullptr);
  ~TRoundTripSummaryChart() override;

  void SetTitle(const QString& line);
  QString Title() const;

  void ClearSeries();
  // Appends a point at the next running index, labelled with text.
  void AddPoint(double value, const QString& label);
  int Count() const;
  double Value(int index) const;
  QString Label(int index) const;

  double AxisMinimum() const;  // horizontal axis, scaled automatically with paging
  double AxisMaximum() const;

  void SetLegendVisible(bool visible);
  bool LegendVisible() const;
  void SetMarksVisible(bool visible);
  bool MarksVisible() const;

 private:
  struct Private;
  Private* d;
};
