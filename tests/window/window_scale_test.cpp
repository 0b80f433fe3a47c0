// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The window on a dense screen: its written places and sizes are logical pixels, so at a scale
// factor of 2 (QT_SCALE_FACTOR, set by ctest for each run) the window, its text and its charts
// take twice as many device pixels each way; but it never opens larger than the screen's
// available area, and its status bar always shows. The scale the run expects is its one
// argument; ctest gives each run its screen.
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

#include "round_trip_bar_chart.h"
#include "window_driver.h"

using namespace window_test;

namespace {

int expectedScale = 1;

// The height in device pixels of what is drawn in the label's text colour.
int inkHeight(QLabel* label) {
  const QImage image = label->grab().toImage();
  const QColor ink = label->palette().color(QPalette::WindowText);
  int top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Antialiased edges blend towards the ground: count pixels close to the text colour.
      if (std::abs(pixel.red() - ink.red()) + std::abs(pixel.green() - ink.green()) +
              std::abs(pixel.blue() - ink.blue()) <
          96) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  return bottom < top ? 0 : bottom - top + 1;
}

}  // namespace

class WindowScaleTest : public QObject, WindowFixture {
  Q_OBJECT

  // What the screen's available area leaves the window inside its frame.
  QSize roomOnScreen() const {
    return form_->screen()->availableGeometry().size() -
           (form_->frameGeometry().size() - form_->size());
  }

 private slots:
  void init() { QVERIFY(openForm()); }
  void cleanup() { closeForm(); }

  void windowIsScaled() {
    const qreal ratio = form_->windowHandle()->devicePixelRatio();
    QCOMPARE(ratio, qreal(expectedScale));
    // The written size, in logical pixels, whatever the density, where the screen has room.
    const QSize size = QSize(510, 509).boundedTo(roomOnScreen());
    QCOMPARE(form_->size(), size);
    QCOMPARE(form_->grab().size(), size * expectedScale);
    QCOMPARE(form_->windowHandle()->size() * ratio, size * expectedScale);
  }

  // The window, frame included, lies within the screen's available area, and its status bar
  // within the window: the statistics can be read.
  void windowFitsTheScreen() {
    QVERIFY(waitFor(
        [&] { return form_->screen()->availableGeometry().contains(form_->frameGeometry()); }));
    const QRect bar(form_->StatusBar1->mapTo(form_.get(), QPoint(0, 0)), form_->StatusBar1->size());
    QVERIFY(form_->StatusBar1->isVisible());
    QVERIFY2(form_->rect().contains(bar), qPrintable(QString("status bar at %1..%2 of %3")
                                                         .arg(bar.top())
                                                         .arg(bar.bottom())
                                                         .arg(form_->height())));
  }

  // Fonts are sized in logical pixels too: "My local IP:" is drawn scale times as high.
  void textIsScaled() {
    QCOMPARE(form_->Label4->font().pixelSize(), 12);
    const int logical =
        QFontMetrics(form_->Label4->font()).tightBoundingRect("My local IP:").height();
    const int drawn = inkHeight(form_->Label4);
    QVERIFY2(std::abs(drawn - logical * expectedScale) <= 2 * expectedScale,
             qPrintable(
                 QString("drawn %1 device pixels, the font's %2 logical").arg(drawn).arg(logical)));
  }

  void chartsAreScaled() {
    const QSize logical = form_->Chart1->size();
    if (roomOnScreen().height() >= 509) QCOMPARE(logical, QSize(510, 143));
    QCOMPARE(form_->Chart1->grab().size(), logical * expectedScale);
    // The plot area keeps its logical place: the chart is drawn larger, not laid out anew.
    QVERIFY(form_->Chart1->chart()->plotArea().width() < 510);
  }
};

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc > 1) expectedScale = QString(argv[argc - 1]).toInt();
  WindowScaleTest test;
  return QTest::qExec(&test, QStringList{argv[0]});
}

#include "window_scale_test.moc"
