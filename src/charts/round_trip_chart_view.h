// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What both round-trip charts share: the look (white plot area, one-line title, hidden legend,
// no animations), zooming by dragging with the left button (towards the upper left, a double
// click or Home take it back) and scrolling with the right one, and
// an overlay that draws the value marks, which Qt Charts 6.4 cannot draw as we need them.
#pragma once

#include <QAbstractAxis>
#include <QChartView>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QCategoryAxis;
class QChart;
class QPainter;

// One mark: a short arrow up from a data point, then a framed text above it.
struct TChartMark {
  QPointF anchor;  // the data point, in chart coordinates
  QString text;
  QColor colour;          // the point's own colour, used for the arrow
  bool standout = false;  // a point without a value ("lost"): drawn to catch the eye
};

// One labelled place on a chart's horizontal axis, at x = its index. A place without a value
// (a lost echo) says why in its mark.
struct TChartPlace {
  QString label;
  std::optional<double> value;
  QString mark;
};

class TRoundTripChartView : public QChartView {
  Q_OBJECT

 public:
  static constexpr int kPointsPerPage = 12;
  static constexpr double kArrowLength = 20;

  explicit TRoundTripChartView(QWidget* parent = nullptr);
  ~TRoundTripChartView() override;

  // The title: one line, empty until a run starts.
  void SetTitle(const QString& line);
  QString Title() const;

  void SetLegendVisible(bool visible);
  bool LegendVisible() const;
  void SetMarksVisible(bool visible);
  bool MarksVisible() const;

  // The smallest height that shows the title, the horizontal axis' labels and a plot in which
  // the value axis has room for a few labels; the owner keeps its splitters from going lower.
  int SmallestHeight() const;

  // The places charted, in order.
  int Count() const;
  double Value(int index) const;  // 0 for a place without a value
  bool HasValue(int index) const;
  QString Label(int index) const;

  // The marks as they are drawn now; empty while marks are hidden.
  QList<TChartMark> Marks() const;
  // Where the marks' frames are drawn, in chart coordinates, in the order of Marks(): above
  // their points, and within the plot area, over what is below where it has no room above.
  QList<QRectF> MarkFrames() const { return MarkFrames(Marks()); }
  // The same for marks already taken from Marks(), in their order.
  QList<QRectF> MarkFrames(const QList<TChartMark>& marks) const;
  QFont MarkFont() const;

  // The fill of a standout mark's frame; its text is white.
  static QColor StandoutFill();

  // The step between value ticks for a span: about a fifth of it, rounded to 1, 2 or 5 times a
  // power of ten, and never below 1, since times count in whole milliseconds.
  static double TickStep(double span);

  // What the chart shows, as a screen reader reads it: one text per point in view ("Loop 3:
  // 41 ms", "Max 80 ms"). Screen readers get them joined as the chart's description, and an
  // event when they change.
  virtual QStringList ValueTexts() const = 0;
  QString ValuesDescription() const;

  // Back to the ranges the chart had before any zoom or scroll.
  void ResetZoom();
  // Zooms along time only, about the middle of what shows, by factor (2: out, 0.5: in), never
  // past the run: the values stay as they are.
  void ZoomTime(double factor);

  // The chart as an image, at its size: what it shows, without the focus frame or a zoom
  // rectangle being drawn.
  QPixmap Image();
  void RenderImage(QPainter* painter);

  // The colours points take in turn: the chart theme's own palette.
  static const QList<QColor>& PaletteColours();

  // An automatic axis with points per page and a short last page not stretched: from the first X
  // to first X + (last X - first X) * points per page / points on the page.
  static std::pair<double, double> PageRange(double firstX, double lastX, int pointsOnPage);

 protected:
  const TChartPlace& Place(int index) const;
  void AppendPlace(TChartPlace place);
  void ClearPlaces();
  // Forgets the first count places; the others move down by count.
  void DropFirstPlaces(int count);

  // Gives an axis the chart's small fonts and lets its labels show whole.
  static void StyleAxis(QAbstractAxis* axis);

  // The marks of the points in view, in chart coordinates.
  virtual QList<TChartMark> VisibleMarks() const = 0;
  // Redraws the marks after data, axes or the plot area changed, and tells screen readers when
  // the values in view changed.
  void RefreshMarks();
  // Puts the axes back where the data and the owner had them, for ResetZoom.
  virtual void RestoreRanges() { Fit(true); }
  // The widest the time axis may show: the whole run, and the window the owner gave it.
  virtual std::pair<double, double> TimeLimits() const = 0;
  // The share of the plot's height that the values take, from their foot up to its top; the
  // rest is below them.
  virtual double ValueShare() const { return 1; }
  // The least value at the plot's top that leaves each mark drawn now its room above its point,
  // where values from bottom up fill ValueShare() of the plot; at least top. Marks that climb
  // over their neighbours need more room than one alone.
  double TopLeavingMarksRoom(double bottom, double top) const;

  // Fits axes and bars to the data and the plot area; with values also the value range, which
  // is otherwise left as a zoom or scroll put it.
  virtual void Fit(bool values) = 0;
  // Fits once Qt has finished the layout or zoom it is in the middle of: changing ranges from
  // inside Qt's own range signals makes Qt's axes and domains chase each other.
  void ScheduleFit(bool values);
  void resizeEvent(QResizeEvent* event) override;

  // Puts the labels on a category axis at the given values (ascending), each label at its value,
  // and keeps the axis' range. Only when they differ from what the axis has: changing the labels
  // relays out the axis. Equal texts are kept apart with invisible characters, since the axis
  // takes each text only once.
  static void SetAxisLabels(QCategoryAxis* axis, double start,
                            const QList<std::pair<QString, double>>& labels);

  // Without a mouse: the Menu key and Shift+F10 open the context menu, + and - zoom, the arrow
  // keys scroll and Home undoes zooming and scrolling.
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  // A focused chart shows a frame in the highlight colour.
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // A double click takes back zooming and scrolling, as Home and a drag to the upper left do.
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  // Opens the context menu at the chart's centre, on its first item.
  void OpenMenuFromKeyboard();
  // Runs draw with what is no part of the chart's image hidden.
  void WhileImaging(const std::function<void()>& draw);
  // Under a dark palette the chart takes its colours (ground, plot, texts, lines); under a light
  // one it keeps the written look: white, with the chart kit's texts and lines.
  void FollowPalette();

  class MarkOverlay;
  struct Private;
  std::unique_ptr<Private> d;
};
