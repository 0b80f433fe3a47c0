// The bar chart of round-trip times: one bar per loop, labelled with the loop number, and a
// horizontal axis whose window the owner may set after each bar.
#pragma once

#include <QChartView>
#include <QString>

#include <functional>

class TRoundTripBarChart : public QChartView {
  Q_OBJECT

 public:
  explicit TRoundTripBarChart(QWidget* parent = nullptr);
  ~TRoundTripBarChart() override;

  // The title: one line, empty until a run starts.
  void SetTitle(const QString& line);
  QString Title() const;

  // The bar series.
  void ClearSeries();
  // Appends a bar at the next running index (0, 1, ...), then runs the after-add event.
  void AddBar(double value, const QString& label);
  int Count() const;
  double Value(int index) const;
  QString Label(int index) const;
  void SetOnAfterAdd(std::function<void()> handler);

  // The horizontal axis. Automatic scaling is on until it is turned off; bars stand at
  // x = 0, 1, 2, ...
  void SetAxisAutomatic(bool automatic);
  bool AxisAutomatic() const;
  void SetAxisMinimum(double minimum);
  void SetAxisMaximum(double maximum);
  double AxisMinimum() const;
  double AxisMaximum() const;

  void SetLegendVisible(bool visible);
  bool LegendVisible() const;
  void SetMarksVisible(bool visible);
  bool MarksVisible() const;

 private:
  struct Private;
  Private* d;
};
