// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The History window's time line: one time axis over a whole run, from seconds to days. Per
// pixel column the round trips' min-max band and median line, each lost loop as a mark in a
// band of its own, gaps (nothing pinged: the machine slept, the program was closed) hatched and
// never counted as loss, and the caller's events (alert states) as marks along the top.
// Zoom: wheel, a left drag over a span, + and -; pan: a right drag, the arrows; Home shows the
// whole run. Screen readers read the visible span's figures (history_accessibility.h).
#pragma once

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "round_trip_series.h"

class QMenu;

// A mark on the time line (an alert's change of state), drawn as a triangle along the top.
struct TimeLineEvent {
  std::int64_t timeMs = 0;
  QString text;
  QColor colour;  // invalid: the palette's highlight
};

class HistoryTimeLine : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::int64_t kShortestSpanMs = 5000;

  explicit HistoryTimeLine(QWidget* parent = nullptr);
  ~HistoryTimeLine() override;

  // The run drawn, owned by the caller and kept alive while shown; null for none. Shows the
  // whole run.
  void setSeries(const kav::history::RoundTripSeries* series);
  const kav::history::RoundTripSeries* series() const { return series_; }
  // Loops were added to the series: redraws, and a view of the whole run stays whole.
  void seriesGrew();
  void setEvents(std::vector<TimeLineEvent> events);
  const std::vector<TimeLineEvent>& events() const { return events_; }

  // The visible span, [startMs, endMs), milliseconds since the epoch.
  std::int64_t startMs() const { return startMs_; }
  std::int64_t endMs() const { return endMs_; }
  void setSpan(std::int64_t startMs, std::int64_t endMs);
  bool showsWholeRun() const;

  void zoomIn();
  void zoomOut();
  void panBy(double spans);  // by a part of the visible span; negative to the past
  void showWholeRun();

  kav::history::SpanStatistics spanStatistics() const;
  // One line for screen readers: the span and its figures.
  QString summaryText() const;
  // The figures a line each, for the statistics panel.
  QString tableText() const;

  // Where things are drawn, in logical pixels: the plot, the lost loops' band, the x of a time.
  QRectF plotRect() const;
  QRectF lostBand() const;
  double xAt(std::int64_t timeMs) const;
  static QColor lostColour();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void spanChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void zoomAround(double factor, double x);
  std::int64_t timeAt(double x) const;
  void spanSet();
  QMenu* menu();

  const kav::history::RoundTripSeries* series_ = nullptr;
  std::vector<TimeLineEvent> events_;
  std::int64_t startMs_ = 0;
  std::int64_t endMs_ = kShortestSpanMs;
  bool whole_ = true;  // showing the whole run, and so following it as it grows
  std::vector<kav::history::Column> columns_;  // reused between paints
  QMenu* menu_ = nullptr;
  // A drag: the button, where it began, where it is, and whether it moved far enough to count.
  Qt::MouseButton dragButton_ = Qt::NoButton;
  double dragFrom_ = 0;
  double dragTo_ = 0;
  std::int64_t dragStartMs_ = 0;
  bool dragged_ = false;
};
