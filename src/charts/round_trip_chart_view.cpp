// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "round_trip_chart_view.h"

#include <QAccessible>
#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsObject>
#include <QKeyEvent>
#include <QLegend>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "chart_accessibility.h"

// Draws the marks above the series. A child of the chart, so it shares the chart's coordinates
// and follows it through resizes.
class TRoundTripChartView::MarkOverlay : public QGraphicsObject {
 public:
  MarkOverlay(TRoundTripChartView* view, QChart* chart) : QGraphicsObject(chart), view_(view) {
    setZValue(1000);  // over series, grid and axes
    setAcceptedMouseButtons(Qt::NoButton);
  }

  QRectF boundingRect() const override { return parentItem()->boundingRect(); }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    painter->setFont(view_->MarkFont());
    // Marks stay inside the plot: they cover neither the axes' labels nor the title.
    painter->setClipRect(view_->chart()->plotArea().adjusted(-1, -1, 1, 1));
    const QList<TChartMark> marks = view_->Marks();
    const QList<QRectF> frames = view_->MarkFrames(marks);
    for (qsizetype i = 0; i < marks.size(); ++i) {
      const TChartMark& mark = marks[i];
      const QRectF& box = frames[i];
      painter->setPen(QPen(mark.colour, 1));
      const double x = std::clamp(mark.anchor.x(), box.left(), box.right());
      painter->drawLine(mark.anchor, QPointF(x, box.bottom()));
      painter->setPen(QPen(Qt::black, 1));
      // The usual tool-tip yellow; white on red for a point that has no value.
      painter->setBrush(mark.standout ? StandoutFill() : QColor(0xff, 0xff, 0xe1));
      painter->drawRect(box);
      painter->setPen(mark.standout ? Qt::white : Qt::black);
      painter->drawText(box, Qt::AlignCenter, mark.text);
    }
  }

  void refresh() {
    prepareGeometryChange();
    update();
  }

 private:
  TRoundTripChartView* view_;
};

struct TRoundTripChartView::Private {
  QList<TChartPlace> places;
  MarkOverlay* overlay = nullptr;
  bool marksVisible = true;
  bool fitPending = false;
  bool fitValues = false;
  bool scrolling = false;
  bool scrolled = false;
  bool deliveringMenu = false;
  bool announcePending = false;
  bool imaging = false;       // drawing an image: no focus frame
  QString valuesDescription;  // as screen readers were last told
  QPointF pressAt;
  QPointF zoomFrom;  // where the left button went down
  QPointF scrollFrom;
  QString title;  // as given, on one line
  // The written look, as the chart kit's light theme draws it, taken before any palette's.
  struct Look {
    QBrush background, plot, title, legend;
    QList<QBrush> labels, axisTitles;
    QList<QColor> lines, grids;
  };
  std::optional<Look> written;
};

TRoundTripChartView::TRoundTripChartView(QWidget* parent)
    : QChartView(parent), d(std::make_unique<Private>()) {
  installChartAccessibility();
  QChart* c = chart();
  c->setAnimationOptions(QChart::NoAnimation);
  c->setPlotAreaBackgroundVisible(true);
  c->setPlotAreaBackgroundBrush(Qt::white);
  c->setTitle(QString());
  c->legend()->setVisible(false);
  // The window gives each chart little more than a hundred pixels of height: Qt's roomy default
  // margins and fonts would leave the axes no room for their labels.
  c->setBackgroundRoundness(0);
  c->setMargins(QMargins(4, 2, 8, 2));
  c->layout()->setContentsMargins(0, 0, 0, 0);
  QFont title = c->titleFont();
  title.setPointSizeF(9);
  c->setTitleFont(title);
  setRenderHint(QPainter::Antialiasing, true);
  setRubberBand(QChartView::RectangleRubberBand);
  d->overlay = new MarkOverlay(this, c);
  connect(c, &QChart::plotAreaChanged, this, [this] { RefreshMarks(); });
}

TRoundTripChartView::~TRoundTripChartView() = default;

int TRoundTripChartView::SmallestHeight() const {
  const QChart* c = chart();
  double labels = 0;
  for (const QAbstractAxis* axis : c->axes())
    labels = std::max(labels, QFontMetricsF(axis->labelsFont()).height());
  const QMargins margins = c->margins();
  // Title and horizontal labels a line each, and a plot of four value labels' height, or with
  // room above a value label's height of values for a mark: its arrow and its frame.
  const double mark = kArrowLength + QFontMetricsF(MarkFont()).height() + 4;
  const double plot = std::max(4 * labels, (mark + labels) / ValueShare());
  const double height = margins.top() + margins.bottom() + QFontMetricsF(c->titleFont()).height() +
                        labels + plot + 2 * frameWidth();
  return int(std::ceil(height));
}

double TRoundTripChartView::TopLeavingMarksRoom(double bottom, double top) const {
  const QRectF plot = chart()->plotArea();
  const double pixels = plot.height() * ValueShare();
  const QList<QAbstractSeries*> series = chart()->series();
  if (pixels <= 0 || series.isEmpty()) return top;
  const QList<TChartMark> marks = Marks();
  const QList<QRectF> frames = MarkFrames(marks);
  for (qsizetype i = 0; i < marks.size(); ++i) {
    if (marks[i].standout) continue;  // stands at the foot, with all the values above it
    // A value v stands pixels * (top - v) / (top - bottom) below the plot's top, and needs
    // `need` there: top >= (v - share * bottom) / (1 - share), share = need / pixels below 1.
    const double need = marks[i].anchor.y() - frames[i].top() + 2;  // and the frame's pen
    const double share = need / pixels;
    const double value = chart()->mapToValue(marks[i].anchor, series.first()).y();
    // A mark taller than the values' room cannot get it; it keeps to the plot all the same.
    if (value > bottom && share < 0.9) top = std::max(top, (value - share * bottom) / (1 - share));
  }
  return top;
}

void TRoundTripChartView::StyleAxis(QAbstractAxis* axis) {
  QFont labels = axis->labelsFont();
  labels.setPointSizeF(7.5);
  axis->setLabelsFont(labels);
  QFont title = axis->titleFont();
  title.setPointSizeF(8);
  axis->setTitleFont(title);
  axis->setTruncateLabels(false);
}

void TRoundTripChartView::SetTitle(const QString& line) {
  d->title = line;
  d->title.replace(QLatin1Char('\n'), QLatin1Char(' '));
  // The chart reads its title as rich text, and the line is a host text: escaped, it shows as
  // it is.
  chart()->setTitle(d->title.toHtmlEscaped());
}

QString TRoundTripChartView::Title() const { return d->title; }

void TRoundTripChartView::SetLegendVisible(bool visible) { chart()->legend()->setVisible(visible); }

bool TRoundTripChartView::LegendVisible() const { return chart()->legend()->isVisible(); }

void TRoundTripChartView::SetMarksVisible(bool visible) {
  d->marksVisible = visible;
  RefreshMarks();
}

bool TRoundTripChartView::MarksVisible() const { return d->marksVisible; }

int TRoundTripChartView::Count() const { return int(d->places.size()); }

double TRoundTripChartView::Value(int index) const { return d->places.at(index).value.value_or(0); }

bool TRoundTripChartView::HasValue(int index) const {
  return d->places.at(index).value.has_value();
}

QString TRoundTripChartView::Label(int index) const { return d->places.at(index).label; }

const TChartPlace& TRoundTripChartView::Place(int index) const { return d->places.at(index); }

void TRoundTripChartView::AppendPlace(TChartPlace place) { d->places.append(std::move(place)); }

void TRoundTripChartView::ClearPlaces() { d->places.clear(); }

void TRoundTripChartView::DropFirstPlaces(int count) { d->places.remove(0, count); }

QList<TChartMark> TRoundTripChartView::Marks() const {
  return d->marksVisible ? VisibleMarks() : QList<TChartMark>();
}

void TRoundTripChartView::RefreshMarks() {
  d->overlay->refresh();
  // Once the owner has finished changing the data: the summary is rebuilt point by point after
  // every reply, and a screen reader need hear only the result.
  if (!QAccessible::isActive() || std::exchange(d->announcePending, true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        d->announcePending = false;
        QString description = ValuesDescription();
        if (description == d->valuesDescription) return;
        d->valuesDescription = std::move(description);
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
      },
      Qt::QueuedConnection);
}

QString TRoundTripChartView::ValuesDescription() const {
  return ValueTexts().join(QStringLiteral(", "));
}

void TRoundTripChartView::ResetZoom() {
  chart()->zoomReset();
  RestoreRanges();
}

void TRoundTripChartView::ZoomTime(double factor) {
  auto* axis = qobject_cast<QValueAxis*>(chart()->axes(Qt::Horizontal).value(0));
  if (axis == nullptr) return;
  const auto [lowest, highest] = TimeLimits();
  const double span = std::min((axis->max() - axis->min()) * factor, highest - lowest);
  const double low = std::clamp((axis->min() + axis->max() - span) / 2, lowest, highest - span);
  axis->setRange(low, low + span);
}

QPixmap TRoundTripChartView::Image() {
  QPixmap image;
  WhileImaging([&] { image = grab(); });
  return image;
}

void TRoundTripChartView::RenderImage(QPainter* painter) {
  WhileImaging([&] { render(painter); });
}

void TRoundTripChartView::WhileImaging(const std::function<void()>& draw) {
  // A zoom rectangle being dragged is no part of the chart, nor is the focus frame.
  QList<QWidget*> hidden;
  for (auto* band : findChildren<QRubberBand*>())
    if (band->isVisible()) {
      band->hide();
      hidden.append(band);
    }
  d->imaging = true;
  draw();
  d->imaging = false;
  for (QWidget* band : hidden) band->show();
}

QFont TRoundTripChartView::MarkFont() const { return QFont(); }

QList<QRectF> TRoundTripChartView::MarkFrames(const QList<TChartMark>& marks) const {
  const QFontMetricsF metrics(MarkFont());
  const QRectF plot = chart()->plotArea();
  QList<QRectF> placed;
  for (const TChartMark& mark : marks) {
    const QPointF tip = mark.anchor - QPointF(0, kArrowLength);
    QRectF box = metrics.boundingRect(mark.text).adjusted(-3, -1, 3, 1);
    box.moveCenter(QPointF(tip.x(), tip.y() - box.height() / 2));
    // A mark at the plot's edge (the first bar of a page) moves in rather than over the axis.
    if (box.right() > plot.right()) box.moveRight(plot.right());
    if (box.left() < plot.left()) box.moveLeft(plot.left());
    // Points close together would hide each other's marks: a mark that would cover one placed
    // before it climbs above it, on a longer arrow.
    while (std::any_of(placed.cbegin(), placed.cend(),
                       [&box](const QRectF& other) { return other.intersects(box); }))
      box.translate(0, -(box.height() + 2));
    // Where the plot has no room left above, a mark keeps inside it, over what is below.
    if (box.top() < plot.top()) box.moveTop(plot.top());
    placed.append(box);
  }
  return placed;
}

void TRoundTripChartView::ScheduleFit(bool values) {
  d->fitValues = d->fitValues || values;
  if (std::exchange(d->fitPending, true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        d->fitPending = false;
        Fit(std::exchange(d->fitValues, false));
      },
      Qt::QueuedConnection);
}

void TRoundTripChartView::resizeEvent(QResizeEvent* event) {
  QChartView::resizeEvent(event);
  ScheduleFit(true);
}

double TRoundTripChartView::TickStep(double span) {
  const double rough = span / 5;
  if (!(rough > 1)) return 1;  // also for a span that is no number
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0})
    if (factor * power >= rough) return factor * power;
  return 10 * power;
}

QColor TRoundTripChartView::StandoutFill() { return QColor(0xc0, 0x00, 0x00); }

const QList<QColor>& TRoundTripChartView::PaletteColours() {
  // The theme hands each bar set of a series its own colour; ask it once for a page's worth.
  static const QList<QColor> colours = [] {
    QChart probe;
    auto* series = new QStackedBarSeries;
    for (int i = 0; i < kPointsPerPage; ++i) series->append(new QBarSet(QString()));
    probe.addSeries(series);
    QList<QColor> result;
    for (QBarSet* set : series->barSets()) result.append(set->color());
    return result;
  }();
  return colours;
}

std::pair<double, double> TRoundTripChartView::PageRange(double firstX, double lastX,
                                                         int pointsOnPage) {
  if (pointsOnPage <= 0) return {firstX, lastX};
  return {firstX, firstX + (lastX - firstX) * kPointsPerPage / pointsOnPage};
}

void TRoundTripChartView::SetAxisLabels(QCategoryAxis* axis, double start,
                                        const QList<std::pair<QString, double>>& labels) {
  QStringList texts;
  for (const auto& [label, x] : labels) {
    QString text = label;
    while (texts.contains(text)) text += QChar(0x200B);  // zero width space
    texts.append(text);
  }
  const QStringList oldTexts = axis->categoriesLabels();
  bool same = oldTexts == texts && axis->startValue() == start;
  for (qsizetype i = 0; same && i < texts.size(); ++i)
    same = axis->endValue(texts[i]) == labels[i].second;
  if (same) return;

  // Appending widens the range and a start value above the minimum narrows it: restore it.
  const double minimum = axis->min();
  const double maximum = axis->max();
  for (const QString& text : oldTexts) axis->remove(text);
  axis->setStartValue(start);
  for (qsizetype i = 0; i < texts.size(); ++i) axis->append(texts[i], labels[i].second);
  axis->setRange(minimum, maximum);
}

void TRoundTripChartView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const QRectF plot = chart()->plotArea();
  const double across = plot.width() / 10;
  const double down = plot.height() / 10;
  if ((key == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
      (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
    OpenMenuFromKeyboard();
  } else if (modifiers & ~Qt::ShiftModifier) {  // NOLINT(bugprone-branch-clone): before the keys
    // + is Shift+= on many keyboards; other chords are not ours, as other keys are not
    QChartView::keyPressEvent(event);
    return;
  } else if (key == Qt::Key_Plus || key == Qt::Key_Equal) {
    ZoomTime(0.5);
  } else if (key == Qt::Key_Minus) {
    ZoomTime(2);
  } else if (key == Qt::Key_Left || key == Qt::Key_Right) {
    // As dragging with the right button: Left brings earlier values into view.
    chart()->scroll(key == Qt::Key_Left ? -across : across, 0);
  } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
    chart()->scroll(0, key == Qt::Key_Up ? down : -down);
  } else if (key == Qt::Key_Home) {
    ResetZoom();
  } else {
    QChartView::keyPressEvent(event);
    return;
  }
  event->accept();
}

void TRoundTripChartView::OpenMenuFromKeyboard() {
  const QPoint centre = viewport()->rect().center();
  QContextMenuEvent menu(QContextMenuEvent::Keyboard, centre, viewport()->mapToGlobal(centre));
  d->deliveringMenu = true;
  QCoreApplication::sendEvent(viewport(), &menu);
  d->deliveringMenu = false;
  // A menu opened from the keyboard starts on its first item, as the Down key would put it
  // there: so it is selected as from the keyboard, and screen readers are told.
  auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (popup != nullptr && popup->activeAction() == nullptr) {
    QKeyEvent firstItem(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(popup, &firstItem);
  }
}

void TRoundTripChartView::changeEvent(QEvent* event) {
  QChartView::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) FollowPalette();
}

void TRoundTripChartView::FollowPalette() {
  QChart* c = chart();
  const QList<QAbstractAxis*> axes = c->axes();
  if (!d->written) {
    Private::Look look{c->backgroundBrush(),
                       c->plotAreaBackgroundBrush(),
                       c->titleBrush(),
                       QBrush(c->legend()->labelColor()),
                       {},
                       {},
                       {},
                       {}};
    for (QAbstractAxis* axis : axes) {
      look.labels << axis->labelsBrush();
      look.axisTitles << axis->titleBrush();
      look.lines << axis->linePenColor();
      look.grids << axis->gridLineColor();
    }
    d->written = look;
  }
  const QPalette& p = palette();
  const bool dark = p.color(QPalette::Window).lightnessF() < 0.5;
  const Private::Look& light = *d->written;
  c->setBackgroundBrush(dark ? p.brush(QPalette::Window) : light.background);
  c->setPlotAreaBackgroundBrush(dark ? p.brush(QPalette::Base) : light.plot);
  c->setTitleBrush(dark ? p.brush(QPalette::WindowText) : light.title);
  c->legend()->setLabelColor(dark ? p.color(QPalette::WindowText) : light.legend.color());
  for (qsizetype i = 0; i < axes.size() && i < light.labels.size(); ++i) {
    axes[i]->setLabelsBrush(dark ? p.brush(QPalette::WindowText) : light.labels[i]);
    axes[i]->setTitleBrush(dark ? p.brush(QPalette::WindowText) : light.axisTitles[i]);
    axes[i]->setLinePenColor(dark ? p.color(QPalette::Mid) : light.lines[i]);
    axes[i]->setGridLineColor(dark ? p.color(QPalette::Mid) : light.grids[i]);
  }
}

bool TRoundTripChartView::event(QEvent* event) {
  // Once the subclass has added its axes: the palette the chart opens with.
  if (event->type() == QEvent::Polish) FollowPalette();
  // X11 turns the Menu key into a context menu event of its own, before the key press, placed
  // at the mouse pointer: the menu opens at the chart's centre instead, as from the key.
  if (event->type() == QEvent::ContextMenu && !d->deliveringMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    OpenMenuFromKeyboard();
    return true;
  }
  return QChartView::event(event);
}

void TRoundTripChartView::paintEvent(QPaintEvent* event) {
  QChartView::paintEvent(event);
  if (!hasFocus() || d->imaging) return;
  // A chart is a stop of the Tab key like any control, and shows it has the focus: a frame in
  // the highlight colour just inside its edge.
  QPainter painter(viewport());
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
}

void TRoundTripChartView::focusInEvent(QFocusEvent* event) {
  QChartView::focusInEvent(event);
  viewport()->update();
}

void TRoundTripChartView::focusOutEvent(QFocusEvent* event) {
  QChartView::focusOutEvent(event);
  viewport()->update();
}

void TRoundTripChartView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) d->zoomFrom = event->position();
  if (event->button() == Qt::RightButton) {
    d->scrolling = true;
    d->scrolled = false;
    d->pressAt = d->scrollFrom = event->position();
    event->accept();
    return;
  }
  QChartView::mousePressEvent(event);
}

void TRoundTripChartView::mouseMoveEvent(QMouseEvent* event) {
  if (d->scrolling) {
    if ((event->position() - d->pressAt).manhattanLength() >= QApplication::startDragDistance())
      d->scrolled = true;
    if (!d->scrolled) return;
    const QPointF delta = event->position() - d->scrollFrom;
    d->scrollFrom = event->position();
    // Dragging moves the data with the pointer, so the window moves the other way.
    chart()->scroll(-delta.x(), delta.y());
    event->accept();
    return;
  }
  QChartView::mouseMoveEvent(event);
}

void TRoundTripChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A drag towards the upper left takes the zoom back, and a mere click zooms nowhere; any
    // other drag zooms into its rectangle.
    const QPointF drag = event->position() - d->zoomFrom;
    const bool click = drag.manhattanLength() < QApplication::startDragDistance();
    if (click || (drag.x() < 0 && drag.y() < 0)) {
      // Qt's own release, which is skipped here, would have hidden it: else it follows the
      // pointer until the next click.
      for (auto* band : findChildren<QRubberBand*>()) band->hide();
      if (!click) ResetZoom();
      event->accept();
      return;
    }
  }
  // A stock chart view zooms out on a right click; here the right button only scrolls.
  if (event->button() == Qt::RightButton) {
    const bool wasClick = d->scrolling && !d->scrolled;
    d->scrolling = false;
    event->accept();
    if (wasClick) {
      // A right click without a drag opens the context menu, as it would have without scrolling.
      QContextMenuEvent menu(QContextMenuEvent::Mouse, event->position().toPoint(),
                             event->globalPosition().toPoint(), event->modifiers());
      d->deliveringMenu = true;
      QCoreApplication::sendEvent(viewport(), &menu);
      d->deliveringMenu = false;
    }
    return;
  }
  QChartView::mouseReleaseEvent(event);
}

void TRoundTripChartView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QChartView::mouseDoubleClickEvent(event);
  ResetZoom();
  event->accept();
}

bool TRoundTripChartView::viewportEvent(QEvent* event) {
  // The platform asks for the context menu when the right button goes down, which would start
  // no scroll; the menu comes from the release of a right click instead.
  if (event->type() == QEvent::ContextMenu && !d->deliveringMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse) {
    event->accept();
    return true;
  }
  return QChartView::viewportEvent(event);
}
