// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "history_time_line.h"

#include <QAccessible>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

#include "run_statistics.h"

using kav::history::Column;
using kav::history::Gap;
using kav::history::SpanStatistics;

namespace {

// Draws one run's round trips over a movable span of time and turns mouse, wheel and keys into
// changes of that span. Zooming and panning go through setSpan(), which clamps to the series, or
// through showWholeRun(); when the span really changes, both end in spanSet(), which repaints,
// emits spanChanged() and notifies screen readers. The span [startMs_, endMs_) is the shared
// state: xAt() and timeAt() map between it and pixels, and painting, figures and texts read it
// afresh. The series is only borrowed, so its owner must replace it here before the next use once
// it is freed.
constexpr double kZoomStep = 1.5;
constexpr double kPanStep = 0.125;
// Pixels the pointer must travel before a press counts as a drag; a right press that stays under
// it opens the menu instead.
constexpr int kDragThreshold = 4;
constexpr std::int64_t kSecondMs = 1000;
constexpr std::int64_t kMinuteMs = 60 * kSecondMs;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;
constexpr std::int64_t kDayMs = 24 * kHourMs;

QString ms(double microseconds) {
  return QString::fromStdString(kav::stats::formatMilliseconds(microseconds)) + " ms";
}

// A length of time as people say it: "45 s", "12 min 5 s", "2 h 0 min", "3 d 4 h".
QString duration(std::int64_t milliseconds) {
  // Rounds to the nearest second before the units are split, so 59600 ms becomes 60 s and reads "1
  // min 0 s", never "60 s".
  const std::int64_t s = (milliseconds + 500) / 1000;
  if (s < 60) return QString("%1 s").arg(s);
  if (s < 3600) return QString("%1 min %2 s").arg(s / 60).arg(s % 60);
  // For 7265 s this gives 2 h, then 7265 % 3600 = 65 and 65 / 60 = 1 min; the seconds left over
  // are dropped.
  if (s < 86400) return QString("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
  return QString("%1 d %2 h").arg(s / 86400).arg(s % 86400 / 3600);
}

QString timeText(std::int64_t timeMs, const char* format) {
  return QDateTime::fromMSecsSinceEpoch(timeMs).toString(format);
}

// Value ticks at 1, 2 or 5 times a power of ten, as the charts have them.
double niceStep(double range, int ticks) {
  // A range of 730 with 5 ticks gives rough 146 and power 100; 1 * 100 is too small and 2 * 100 is
  // enough, so the step is 200. The range must be above zero for the logarithm to be finite;
  // paintEvent() passes at least 100.
  const double rough = range / std::max(ticks, 1);
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= rough) return m * power;
  return 10 * power;
}

}  // namespace

HistoryTimeLine::HistoryTimeLine(QWidget* parent) : QWidget(parent) {
  setObjectName("HistoryTimeLine");
  setAccessibleName("Round trips over time");
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events come only while a button is down, and the tooltip in
  // mouseMoveEvent() would never be set.
  setMouseTracking(true);
  // Promises that every pixel is painted, so Qt does not erase the background first; paintEvent()
  // keeps the promise by filling the whole rectangle before anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

HistoryTimeLine::~HistoryTimeLine() = default;

QSize HistoryTimeLine::sizeHint() const { return {800, 300}; }
QSize HistoryTimeLine::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance("00:00:00") * 4, fontMetrics().height() * 9};
}

QColor HistoryTimeLine::lostColour() { return QColor(0xd3, 0x2f, 0x2f); }

void HistoryTimeLine::setSeries(const kav::history::RoundTripSeries* series) {
  series_ = series;
  showWholeRun();
}

void HistoryTimeLine::seriesGrew() {
  // While a button is held the span stays put, so that the drag's pixels keep meaning the same
  // times. Unless the drag changes the span, whole_ stays true and the next growth after the
  // release is followed again.
  if (whole_ && dragButton_ == Qt::NoButton)
    showWholeRun();
  else
    update();
}

void HistoryTimeLine::setEvents(std::vector<TimeLineEvent> events) {
  events_ = std::move(events);
  update();
}

bool HistoryTimeLine::showsWholeRun() const {
  if (series_ == nullptr || series_->empty()) return true;
  // The end is exclusive, so it must lie strictly past lastMs() for the last moment to be in view.
  return startMs_ <= series_->firstMs() && endMs_ > series_->lastMs();
}

// Clamps the length first and the start second, so a span pushed over an edge is moved back, not
// shortened. With a run from 0 to 60000, asking for [58000, 68000) keeps the length of 10000 and
// gives [50001, 60001).
void HistoryTimeLine::setSpan(std::int64_t startMs, std::int64_t endMs) {
  const std::int64_t first = series_ != nullptr ? series_->firstMs() : 0;
  const std::int64_t last = series_ != nullptr ? series_->lastMs() + 1 : kShortestSpanMs;
  // A run shorter than kShortestSpanMs still counts as that long, which keeps the bounds of the
  // clamp below in order.
  const std::int64_t whole = std::max(last - first, kShortestSpanMs);
  std::int64_t span = std::clamp(endMs - startMs, kShortestSpanMs, whole);
  startMs = std::clamp(startMs, first, std::max(first, first + whole - span));
  // Panning against an edge ends here, with no repaint and no signal.
  if (startMs == startMs_ && startMs + span == endMs_) return;
  startMs_ = startMs;
  endMs_ = startMs + span;
  // Zooming out until the run fits turns following back on; a narrower span turns it off.
  whole_ = showsWholeRun();
  spanSet();
}

void HistoryTimeLine::spanSet() {
  update();
  emit spanChanged();
  if (QAccessible::isActive()) {
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

void HistoryTimeLine::showWholeRun() {
  const std::int64_t first = series_ != nullptr ? series_->firstMs() : 0;
  const std::int64_t last = series_ != nullptr ? series_->lastMs() + 1 : kShortestSpanMs;
  const std::int64_t end = std::max(last, first + kShortestSpanMs);
  whole_ = true;
  // An unchanged span still needs a repaint, because the series behind it may be another or have
  // grown. whole_ is set before this return so that later growth is followed in this case too.
  if (first == startMs_ && end == endMs_) return update();
  startMs_ = first;
  endMs_ = end;
  spanSet();
}

void HistoryTimeLine::zoomIn() { zoomAround(1 / kZoomStep, plotRect().center().x()); }
void HistoryTimeLine::zoomOut() { zoomAround(kZoomStep, plotRect().center().x()); }

void HistoryTimeLine::zoomAround(double factor, double x) {
  // The time under x is read before the span changes and is kept under x. At a quarter of the
  // plot's width, zooming a 60 s span by 1.5 gives 90 s, and the start moves from 15 s to 22.5 s
  // before that time. Near the run's edges setSpan() may still shift the result.
  const std::int64_t at = timeAt(x);
  const double span = static_cast<double>(endMs_ - startMs_) * factor;
  const double before = (x - plotRect().left()) / std::max(1.0, plotRect().width());
  const auto start = at - static_cast<std::int64_t>(std::llround(span * before));
  setSpan(start, start + static_cast<std::int64_t>(std::llround(span)));
}

void HistoryTimeLine::panBy(double spans) {
  const auto by =
      static_cast<std::int64_t>(std::llround(static_cast<double>(endMs_ - startMs_) * spans));
  // Both ends move by the same amount, so the length survives: with kPanStep a span of 80 s moves
  // by 10 s, less at the run's edges.
  setSpan(startMs_ + by, endMs_ + by);
}

QRectF HistoryTimeLine::plotRect() const {
  const QFontMetricsF metrics(font());
  const double left = metrics.horizontalAdvance("00000 ms") + 10;
  const double top = metrics.height() * 1.2;  // the events' marks
  // With a line height of h the plot ends 4.1 h above the widget's foot and the lost band covers
  // 3.3 h to 2.4 h, which leaves two lines below for the time labels and the dates. A change here
  // needs a matching one in lostBand().
  const double bottom = metrics.height() * 3.2 + lostBand().height();
  // The width is at least 1 however small the widget is, since timeAt() and the right drag divide
  // by it.
  return QRectF(left, top, std::max(1.0, width() - left - 12),
                std::max(1.0, height() - top - bottom));
}

QRectF HistoryTimeLine::lostBand() const {
  const double height = QFontMetricsF(font()).height() * 0.9;
  const QFontMetricsF metrics(font());
  // Left edge and width are the same as in plotRect(), so that a lost loop's mark stands under its
  // own column.
  const double left = metrics.horizontalAdvance("00000 ms") + 10;
  const double top = this->height() - metrics.height() * 2.4 - height;
  return QRectF(left, top, std::max(1.0, width() - left - 12), height);
}

double HistoryTimeLine::xAt(std::int64_t timeMs) const {
  const QRectF plot = plotRect();
  // Times outside the span give an x outside the plot; callers cut or skip those themselves. The
  // divisor is never zero, as the span is at least kShortestSpanMs.
  return plot.left() + plot.width() * static_cast<double>(timeMs - startMs_) /
                           static_cast<double>(endMs_ - startMs_);
}

std::int64_t HistoryTimeLine::timeAt(double x) const {
  const QRectF plot = plotRect();
  return startMs_ + static_cast<std::int64_t>(std::llround((x - plot.left()) / plot.width() *
                                                           static_cast<double>(endMs_ - startMs_)));
}

SpanStatistics HistoryTimeLine::spanStatistics() const {
  return series_ != nullptr ? series_->statistics(startMs_, endMs_) : SpanStatistics{};
}

QString HistoryTimeLine::summaryText() const {
  // From a day on, a time of day alone would be ambiguous, so the date comes in and the seconds
  // go.
  const char* format = endMs_ - startMs_ >= kDayMs ? "d MMM HH:mm" : "HH:mm:ss";
  QString text = "From " + timeText(startMs_, format) + " to " + timeText(endMs_, format) + ": ";
  const SpanStatistics span = spanStatistics();
  if (span.loops == 0) {
    text += "no loops";
  } else {
    text += QString::number(span.loops) + " loops, " + QString::number(span.lost) + " lost (" +
            QString::fromStdString(kav::stats::formatPercent(span.lossPercent())) + "%)";
    // Loops may be present without any times, so the median and maximum appear only when there are
    // some.
    if (span.times) text += ", median " + ms(span.times->median) + ", max " + ms(span.times->max);
  }
  if (span.gaps != 0) text += ", gaps " + duration(span.gapMs);
  return text;
}

QString HistoryTimeLine::tableText() const {
  const SpanStatistics span = spanStatistics();
  QString text = "From: " + timeText(startMs_, "yyyy-MM-dd HH:mm:ss") +
                 "\nTo: " + timeText(endMs_, "yyyy-MM-dd HH:mm:ss") +
                 "\nLength: " + duration(endMs_ - startMs_) +
                 QString("\nLoops: %1\nReceived: %2\nLost: %3 (%4%)")
                     .arg(span.loops)
                     .arg(span.replies)
                     .arg(span.lost)
                     .arg(QString::fromStdString(kav::stats::formatPercent(span.lossPercent())));
  if (span.times) {
    const auto& t = *span.times;
    const char* approximately = span.approximate ? " (approximate)" : "";
    text += "\nMin: " + ms(t.min) + "\nAvg: " + ms(t.avg) + "\nMax: " + ms(t.max) +
            "\nMdev: " + ms(t.mdev) + "\nMedian: " + ms(t.median) + approximately +
            "\nP95: " + ms(t.p95) + approximately;
  }
  text += QString("\nGaps: %1").arg(span.gaps);
  if (span.gaps != 0) text += ", " + duration(span.gapMs) + " without loops (not loss)";
  return text;
}

void HistoryTimeLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  painter.fillRect(rect(), colours.base());
  const QRectF plot = plotRect();
  const QRectF lost = lostBand();
  const QFontMetricsF metrics(font());
  const QColor text = colours.color(QPalette::Text);
  QColor grid = colours.color(QPalette::Mid);
  grid.setAlpha(110);

  // One column for each whole pixel of width. The drawing loop reads indices 0 to count - 1, so
  // both branches below must leave that many entries in columns_.
  const int count = std::max(1, static_cast<int>(plot.width()));
  if (series_ != nullptr)
    series_->columns(startMs_, endMs_, count, columns_);
  else
    columns_.assign(static_cast<std::size_t>(count), Column{});

  // The value axis: from 0 to the largest round trip in view, at least 0.1 ms, so that the
  // round trips of a LAN or of the machine itself are not a flat line at its foot.
  std::uint32_t top = 100;
  for (const Column& column : columns_)
    if (column.replies != 0) top = std::max(top, column.maxUs);
  // Allows one tick for every two lines of text in the plot's height, and at least two.
  const double step =
      niceStep(top, std::max(2, static_cast<int>(plot.height() / (metrics.height() * 2))));
  // Rounding up to a whole step puts the last grid line on the plot's upper edge: a top of 730
  // with a step of 200 gives 800. The extra half step in the loop's condition keeps that line even
  // if the sum of steps comes out slightly too large.
  const double topUs = std::ceil(top / step) * step;
  const auto yOf = [&](double us) { return plot.bottom() - plot.height() * us / topUs; };
  painter.setPen(text);
  for (double value = 0; value <= topUs + step / 2; value += step) {
    const double y = yOf(value);
    painter.setPen(grid);
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(text);
    painter.drawText(QRectF(0, y - metrics.height() / 2, plot.left() - 6, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(value / 1000) + " ms");
  }

  // The time axis: steps that leave room for their labels, on local time's round numbers.
  static constexpr std::array kSteps{
      kSecondMs,  2 * kSecondMs, 5 * kSecondMs, 10 * kSecondMs, 15 * kSecondMs, 30 * kSecondMs,
      kMinuteMs,  2 * kMinuteMs, 5 * kMinuteMs, 10 * kMinuteMs, 15 * kMinuteMs, 30 * kMinuteMs,
      kHourMs,    2 * kHourMs,   3 * kHourMs,   6 * kHourMs,    12 * kHourMs,   kDayMs,
      2 * kDayMs, 7 * kDayMs,    30 * kDayMs};
  const double labelWidth = metrics.horizontalAdvance("00:00:00") * 1.6;
  const double span = static_cast<double>(endMs_ - startMs_);
  std::int64_t tick = kSteps.back();
  for (const std::int64_t candidate : kSteps) {
    // Takes the smallest step whose ticks stand at least a label apart. With 700 pixels for 10
    // minutes and labels of 90 pixels, one minute gives 70 and is too narrow, two minutes give 140
    // and are taken. If none fits, the longest step stays.
    if (plot.width() * static_cast<double>(candidate) / span >= labelWidth) {
      tick = candidate;
      break;
    }
  }
  const std::int64_t offset = QDateTime::fromMSecsSinceEpoch(startMs_).offsetFromUtc() * kSecondMs;
  const char* format = tick >= kDayMs ? "d MMM" : tick >= kMinuteMs ? "HH:mm" : "HH:mm:ss";
  const double labelTop = lost.bottom() + metrics.height() * 0.2;
  // Rounds the start up to a tick in local time, then goes back to UTC. At UTC+2 with a 6 h tick
  // and a start at 05:00 UTC, 5 + 2 = 7 rounds up to 12, and 12 - 2 = 10:00 UTC is local noon.
  for (std::int64_t at = (startMs_ + offset + tick - 1) / tick * tick - offset; at < endMs_;
       at += tick) {
    const double x = xAt(at);
    painter.setPen(grid);
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, lost.bottom()));
    painter.setPen(text);
    QString label = timeText(at, format);
    // Midnight says which day it is.
    if (tick < kDayMs && QDateTime::fromMSecsSinceEpoch(at).time() == QTime(0, 0))
      label = timeText(at, "d MMM");
    painter.drawText(QRectF(x - labelWidth / 2, labelTop, labelWidth, metrics.height()),
                     Qt::AlignCenter, label);
  }
  painter.drawText(QRectF(plot.left(), labelTop + metrics.height(), plot.width(), metrics.height()),
                   Qt::AlignCenter,
                   timeText(startMs_, "ddd d MMM yyyy HH:mm:ss") + " – " +
                       timeText(endMs_, "ddd d MMM yyyy HH:mm:ss"));
  painter.drawText(QRectF(0, lost.top(), plot.left() - 6, lost.height()),
                   Qt::AlignRight | Qt::AlignVCenter, "lost");

  // Gaps: hatched, over the plot and the lost band, never marked as loss.
  const std::vector<Gap> gaps =
      series_ != nullptr ? series_->gaps(startMs_, endMs_) : std::vector<Gap>{};
  QColor hatch = text;
  hatch.setAlpha(60);
  QColor hatchText = text;
  hatchText.setAlpha(170);
  for (const Gap& gap : gaps) {
    // Both ends are cut to the plot, which keeps the hatching off the axis labels; the text below
    // still gives the length from the gap's own times.
    const double from = std::max(plot.left(), xAt(gap.startMs));
    const double to = std::min(plot.right(), xAt(gap.endMs));
    painter.fillRect(QRectF(from, plot.top(), to - from, lost.bottom() - plot.top()),
                     QBrush(hatch, Qt::BDiagPattern));
    const QString says = "no loops for " + duration(gap.endMs - gap.startMs);
    if (to - from > metrics.horizontalAdvance(says) + 8) {
      painter.setPen(hatchText);
      painter.drawText(QRectF(from, plot.top(), to - from, metrics.height() * 1.5), Qt::AlignCenter,
                       says);
    }
  }

  // The band (min to max) and the median line, broken where a gap lies between two columns.
  QColor band = colours.color(QPalette::Highlight);
  band.setAlpha(150);
  QPen line(colours.color(QPalette::Highlight), 1.5);
  painter.setRenderHint(QPainter::Antialiasing, false);
  QPolygonF median;
  std::size_t nextGap = 0;
  const double columnWidth = plot.width() / count;
  const auto flush = [&] {
    // A single point makes no line, so a lone column between two gaps gets a second point one
    // column to the right and shows as a dash.
    if (median.size() == 1) median << median.front() + QPointF(columnWidth, 0);
    painter.setPen(line);
    painter.drawPolyline(median);
    median.clear();
  };
  for (int index = 0; index < count; ++index) {
    const Column& column = columns_[static_cast<std::size_t>(index)];
    const double x = plot.left() + index * columnWidth;
    // Comes before the test for replies, since a column may hold lost loops and nothing else. The
    // mark is at least 3 pixels wide, so one lost loop in a long run can still be seen.
    if (column.lost != 0) {
      painter.fillRect(QRectF(x - 1, lost.top() + 1, std::max(columnWidth, 3.0), lost.height() - 2),
                       lostColour());
    }
    // A column without replies adds no point, but the line runs on across it; only a gap breaks
    // it.
    if (column.replies == 0) continue;
    const std::int64_t at = startMs_ + static_cast<std::int64_t>(span * index / count);
    bool broken = false;
    // Columns and gaps both go forward in time, so one index passes over the gaps once instead of
    // searching them for each column. This relies on gaps() returning them in order of time.
    while (nextGap < gaps.size() && gaps[nextGap].endMs <= at) {
      broken = true;
      ++nextGap;
    }
    if (broken && !median.isEmpty()) flush();
    const double high = yOf(column.maxUs);
    // At least one pixel high, so a column whose minimum and maximum are equal does not vanish.
    painter.fillRect(QRectF(x, high, columnWidth, std::max(1.0, yOf(column.minUs) - high)), band);
    median << QPointF(x + columnWidth / 2, yOf(column.medianUs));
  }
  if (!median.isEmpty()) flush();

  // The caller's events along the top.
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const TimeLineEvent& event : events_) {
    // events_ holds the whole run's marks, and xAt() would put those outside the span beside the
    // plot.
    if (event.timeMs < startMs_ || event.timeMs >= endMs_) continue;
    const double x = xAt(event.timeMs);
    const double size = metrics.height() * 0.45;
    QPainterPath mark;
    // The triangle points down and rises 0.45 * 1.8 = 0.81 lines above the plot, within the 1.2
    // lines that plotRect() leaves there.
    mark.moveTo(x - size, plot.top() - size * 1.8);
    mark.lineTo(x + size, plot.top() - size * 1.8);
    mark.lineTo(x, plot.top() - size * 0.2);
    mark.closeSubpath();
    painter.fillPath(mark,
                     event.colour.isValid() ? event.colour : colours.color(QPalette::Highlight));
  }

  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(colours.color(QPalette::Mid));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);
  // Only a left drag has a selection to show; a right drag moves the span itself. The ends are put
  // in order because the drag may run to the left.
  if (dragButton_ == Qt::LeftButton && dragged_) {
    QColor selection = colours.color(QPalette::Highlight);
    selection.setAlpha(60);
    painter.fillRect(QRectF(QPointF(std::min(dragFrom_, dragTo_), plot.top()),
                            QPointF(std::max(dragFrom_, dragTo_), lost.bottom())),
                     selection);
  }
  if (hasFocus()) {
    painter.setPen(QPen(colours.color(QPalette::Highlight), 2));
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}

QMenu* HistoryTimeLine::menu() {
  // Built on first use and then kept; as a child of this widget it is deleted with it.
  // keyPressEvent() handles the same keys, so the two lists must be changed together.
  if (menu_ != nullptr) return menu_;
  menu_ = new QMenu(this);
  menu_->addAction("Zoom In", QKeySequence(Qt::Key_Plus), this, &HistoryTimeLine::zoomIn);
  menu_->addAction("Zoom Out", QKeySequence(Qt::Key_Minus), this, &HistoryTimeLine::zoomOut);
  menu_->addAction("Whole Run", QKeySequence(Qt::Key_Home), this, &HistoryTimeLine::showWholeRun);
  return menu_;
}

void HistoryTimeLine::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus is Shift with the equals key, so this spares the Shift.
    case Qt::Key_Equal: zoomIn(); return;
    case Qt::Key_Minus: zoomOut(); return;
    case Qt::Key_Left: panBy(-kPanStep); return;
    case Qt::Key_Right: panBy(kPanStep); return;
    case Qt::Key_PageUp: panBy(-1); return;
    case Qt::Key_PageDown: panBy(1); return;
    case Qt::Key_Home: showWholeRun(); return;
    case Qt::Key_Menu: menu()->exec(mapToGlobal(plotRect().center().toPoint())); return;
    case Qt::Key_F10:
      if (event->modifiers() & Qt::ShiftModifier) {
        menu()->exec(mapToGlobal(plotRect().center().toPoint()));
        return;
      }
      break;
    default: break;
  }
  // Keys not used here, F10 without Shift among them, go on to the base class and so can reach the
  // parent.
  QWidget::keyPressEvent(event);
}

void HistoryTimeLine::wheelEvent(QWheelEvent* event) {
  // Qt reports 120 for one notch of a usual wheel and less for finer devices. The power below
  // makes parts add up: two half notches zoom as far as one whole. Turning up gives a factor below
  // 1, which zooms in.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0) return QWidget::wheelEvent(event);
  zoomAround(std::pow(kZoomStep, -notches), event->position().x());
}

void HistoryTimeLine::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
    return QWidget::mousePressEvent(event);
  dragButton_ = event->button();
  dragFrom_ = dragTo_ = event->position().x();
  // A right drag measures from this start on every move, so shifts already made are not added
  // twice.
  dragStartMs_ = startMs_;
  dragged_ = false;
}

void HistoryTimeLine::mouseMoveEvent(QMouseEvent* event) {
  if (dragButton_ == Qt::NoButton) {
    // Where the pointer rests: the time and, over a mark, the event.
    const std::int64_t at = timeAt(event->position().x());
    QString tip = plotRect().contains(event->position()) || lostBand().contains(event->position())
                      ? timeText(at, "yyyy-MM-dd HH:mm:ss")
                      : QString();
    // Only the horizontal distance counts, and where several marks are in reach the last in the
    // list wins.
    for (const TimeLineEvent& mark : events_)
      if (std::abs(xAt(mark.timeMs) - event->position().x()) < 5) tip = mark.text;
    // A mark's text holds the host text, which may come from a URL: plain text, never markup.
    setToolTip(tip.isEmpty() ? tip : Qt::convertFromPlainText(tip, Qt::WhiteSpaceNoWrap));
    return;
  }
  dragTo_ = event->position().x();
  // Stays true until the next press, so bringing the pointer back to where it began does not turn
  // the drag into a click.
  dragged_ = dragged_ || std::abs(dragTo_ - dragFrom_) >= kDragThreshold;
  if (dragButton_ == Qt::RightButton && dragged_) {
    const double perPixel = static_cast<double>(endMs_ - startMs_) / plotRect().width();
    // The picture follows the pointer: with 60 s over 600 pixels, a drag of 100 pixels to the
    // right gives -10000 ms, an earlier start.
    const auto by = static_cast<std::int64_t>(std::llround((dragFrom_ - dragTo_) * perPixel));
    setSpan(dragStartMs_ + by, dragStartMs_ + by + (endMs_ - startMs_));
  }
  update();
}

void HistoryTimeLine::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != dragButton_) return QWidget::mouseReleaseEvent(event);
  const Qt::MouseButton button = dragButton_;
  // Cleared before the calls below because both run other code: handlers of spanChanged(), and the
  // menu's own event loop, during which seriesGrew() would otherwise still see a drag.
  dragButton_ = Qt::NoButton;
  if (button == Qt::LeftButton && dragged_) {
    // A selection shorter than kShortestSpanMs is widened by setSpan(), so 2 s become 5 s from the
    // same start unless the run ends sooner.
    setSpan(timeAt(std::min(dragFrom_, dragTo_)), timeAt(std::max(dragFrom_, dragTo_)));
  } else if (button == Qt::RightButton && !dragged_) {
    menu()->exec(event->globalPosition().toPoint());
  }
  update();
}

void HistoryTimeLine::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The focus frame is drawn by paintEvent(), so gaining or losing focus needs a repaint.
  update();
}

void HistoryTimeLine::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

bool HistoryTimeLine::event(QEvent* event) {
  // A double click shows the whole run, as on the charts.
  if (event->type() == QEvent::MouseButtonDblClick) {
    showWholeRun();
    return true;
  }
  return QWidget::event(event);
}
