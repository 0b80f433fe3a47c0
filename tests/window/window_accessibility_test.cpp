// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What the window tells screen readers, as Qt's accessibility interfaces hand it to them: roles,
// value labels named by their values, the loop setting as a spin button, the charts' values;
// and text colours that stay readable under a dark palette. The events that announce changes
// reach a reader only through a running bridge: tests/accessibility reads them over AT-SPI.
#include <QAccessible>
#include <QChart>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>

#include "round_trip_bar_chart.h"
#include "round_trip_summary_chart.h"
#include "text_contrast.h"
#include "window_driver.h"

using namespace window_test;

namespace {

QAccessibleInterface* accessibleOf(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

QStringList labelsOf(QObject* object) {
  QStringList labels;
  for (const auto& [label, relation] : accessibleOf(object)->relations(QAccessible::Label))
    labels.append(label->text(QAccessible::Name));
  return labels;
}

// The ground a widget's text stands on: its own where it paints one, else its parent's.
QColor groundOf(const QWidget* widget, QPalette::ColorRole role) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget())
    if (w->autoFillBackground() || w->isWindow() || role == QPalette::Base)
      return w->palette().color(role);
  return {};
}

}  // namespace

class WindowAccessibilityTest : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(openForm()); }

  void cleanup() { closeForm(); }

  void roles_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::newRow("the window, by its title")
        << "PingForm" << int(QAccessible::Window) << "Ping Internet  Tarvo";
    // Never a frame: a reader would take it for a window.
    QTest::newRow("the top panel") << "Panel1" << int(QAccessible::Pane) << "";
    QTest::newRow("the loop arrows") << "UpDown1" << int(QAccessible::SpinBox) << "Loops";
    QTest::newRow("the loop edit") << "Edit1" << int(QAccessible::EditableText) << "Loops";
    QTest::newRow("the bar chart") << "Chart1" << int(QAccessible::Chart) << "Round-trip times";
    QTest::newRow("the summary") << "Chart2" << int(QAccessible::Chart) << "Round-trip summary";
    QTest::newRow("the status bar") << "StatusBar1" << int(QAccessible::StatusBar) << "Status";
  }

  void roles() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QObject* object = control == "PingForm" ? form_.get() : form_->findChild<QObject*>(control);
    QVERIFY(object != nullptr);
    QCOMPARE(int(accessibleOf(object)->role()), role);
    QCOMPARE(accessibleOf(object)->text(QAccessible::Name), name);
  }

  // Each value label reads as its value, labelled by its caption, and a new value is announced;
  // empty, it reads as nothing rather than as its caption.
  void valueLabels_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("atStart");
    QTest::addColumn<QString>("afterReply");
    QTest::newRow("Ping IP") << "Label3"
                             << "Ping IP:"
                             << ""
                             << "127.0.0.1";
    QTest::newRow("local IP") << "Label5"
                              << "My local IP:"
                              << "198.18.0.10"
                              << "198.18.0.10";
    QTest::newRow("Internet IP") << "Label7"
                                 << "My Internet IP:"
                                 << "198.18.0.11"
                                 << "198.18.0.11";
    QTest::newRow("resolved name") << "Label8"
                                   << ""
                                   << "Name"
                                   << "127.0.0.1";
  }

  void valueLabels() {
    QFETCH(QString, label);
    QFETCH(QString, caption);
    QFETCH(QString, atStart);
    QFETCH(QString, afterReply);
    closeForm();
    interfaces_.set({{"lo", "127.0.0.1", IFF_UP | IFF_LOOPBACK},
                     {"eth0", "198.18.0.10", IFF_UP},
                     {"eth0", "198.18.0.11", IFF_UP}});
    QVERIFY(openForm());
    auto* value = form_->findChild<QLabel*>(label);
    QVERIFY(value != nullptr);
    QCOMPARE(accessibleOf(value)->text(QAccessible::Name), atStart);
    QCOMPARE(labelsOf(value), caption.isEmpty() ? QStringList() : QStringList{caption});

    form_->HostEdit->setEditText("127.0.0.1");
    QVERIFY(pressPing());
    QCOMPARE(accessibleOf(value)->text(QAccessible::Name), afterReply);
    if (label == "Label8")
      QCOMPARE(accessibleOf(value)->text(QAccessible::Description), "Resolved host name");
  }

  void statusBarText() {
    const QString text = form_->StatusText->text();
    QVERIFY(!text.isEmpty());
    QCOMPARE(accessibleOf(form_->StatusText)->text(QAccessible::Name), text);
    QCOMPARE(accessibleOf(form_->StatusText)->parent()->object(), form_->StatusBar1);
  }

  // The arrows are a spin button over the setting: its value, its range, and setting it or
  // pressing it as a reader does works as the arrows do.
  void loopsSpinButton() {
    QAccessibleInterface* spin = accessibleOf(form_->UpDown1);
    QAccessibleValueInterface* value = spin->valueInterface();
    QVERIFY(value != nullptr);
    QCOMPARE(value->currentValue().toInt(), 1);
    QCOMPARE(value->minimumValue().toInt(), 1);
    QCOMPARE(value->maximumValue().toInt(), 100);
    QCOMPARE(spin->text(QAccessible::Value), "1");

    value->setCurrentValue(7);
    QCOMPARE(form_->Edit1->text(), "7");
    QCOMPARE(PingRunState::LoopLimit(), 7);

    spin->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    QCOMPARE(form_->Edit1->text(), "8");
    QCOMPARE(PingRunState::LoopLimit(), 8);
    spin->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    QCOMPARE(value->currentValue().toInt(), 7);
    value->setCurrentValue(500);
    QCOMPARE(form_->Edit1->text(), "100");
  }

  // The charts' values, as described to readers, follow the run and the bar chart's window.
  void chartValues() {
    QCOMPARE(accessibleOf(form_->Chart1)->text(QAccessible::Description), "No values");
    form_->HostEdit->setEditText("127.0.0.1");
    QVERIFY(pressPing());
    const double rtt = form_->Chart1->Value(0);
    const QString bar = QString("Loop 1: %1 ms").arg(rtt);
    QCOMPARE(accessibleOf(form_->Chart1)->text(QAccessible::Description), bar);
    QCOMPARE(accessibleOf(form_->Chart2)->text(QAccessible::Description),
             QString("Max %1 ms, Min %1 ms, Average %1 ms, Current %1 ms").arg(rtt));

    // Only the bars in the axis window are described: x = 17..19 holds loops 18 to 20.
    for (int i = 2; i <= 20; ++i) form_->Chart1->AddBar(i, QString::number(i));
    form_->Chart1->SetAxisMaximum(20);
    form_->Chart1->SetAxisMinimum(17);
    QCOMPARE(accessibleOf(form_->Chart1)->text(QAccessible::Description),
             "Loop 18: 18 ms, Loop 19: 19 ms, Loop 20: 20 ms");
  }

  // Opened from the keyboard, a chart's menu starts on its first item.
  void chartMenuFromKeyboard() {
    form_->Chart1->setFocus();
    QTest::keyClick(form_->Chart1, Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY(waitFor([&] { return form_->C1Popup->isVisible(); }));
    QCOMPARE(form_->C1Popup->activeAction(), form_->ShowLegend1);
    form_->C1Popup->close();
  }

  // Every text the form colours keeps at least 4.5:1 on the ground it stands on under a dark
  // palette, in a lighter tone of its own hue, with no ground of its own (no patch, and an empty
  // value no block); under the light one the form keeps its written colours.
  void textContrast_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QColor>("written");
    const QColor navy(0, 0, 0x80), teal(0, 0x80, 0x80), red(0xFF, 0, 0);
    const std::pair<const char*, QColor> controls[] = {
        {"Label2", navy}, {"Label3", red}, {"Label4", navy}, {"Label5", teal},
        {"Label6", navy}, {"Label7", red}, {"Label9", navy}, {"DisplayMemo", navy}};
    for (bool dark : {true, false})
      for (const auto& [control, written] : controls)
        QTest::addRow("%s, %s", dark ? "dark" : "light", control)
            << dark << QString(control) << written;
  }

  void textContrast() {
    QFETCH(bool, dark);
    QFETCH(QString, control);
    QFETCH(QColor, written);
    closeForm();
    const QPalette original = QApplication::palette();
    if (dark) QApplication::setPalette(darkPalette());
    const bool opened = openForm();
    auto* widget = form_->findChild<QWidget*>(control);
    const bool memo = control == "DisplayMemo";
    const auto textRole = memo ? QPalette::Text : QPalette::WindowText;
    const auto groundRole = memo ? QPalette::Base : QPalette::Window;
    const QColor text = widget->palette().color(textRole);
    const QColor ground = groundOf(widget, groundRole);
    const bool ownGround = widget->autoFillBackground();
    closeForm();
    QApplication::setPalette(original);
    QVERIFY(opened);
    QVERIFY(!ownGround);
    if (dark) {
      QCOMPARE(ground, darkPalette().color(memo ? QPalette::Base : QPalette::Window));
      const double ratio = kav::contrastRatio(text, ground);
      QVERIFY2(
          ratio >= 4.5,
          qPrintable(
              QString("%1 on %2: %3:1").arg(text.name(), ground.name()).arg(ratio, 0, 'f', 2)));
      QCOMPARE(text.hslHue(), written.hslHue());
      QVERIFY(text.lightness() > written.lightness());
    } else {
      QCOMPARE(text, written);
      QCOMPARE(ground, original.color(QPalette::Active, memo ? QPalette::Base : QPalette::Button));
    }
  }

  // The charts follow a dark palette: its ground, its plot, and texts that read on them; under
  // the light one they keep the written white.
  void chartsFollowThePalette_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
  }
  void chartsFollowThePalette() {
    QFETCH(bool, dark);
    closeForm();
    const QPalette original = QApplication::palette();
    if (dark) QApplication::setPalette(darkPalette());
    const bool opened = openForm();
    QList<QBrush> grounds;
    QList<QColor> plots;
    QList<double> labelContrasts;
    for (TRoundTripChartView* chart : {static_cast<TRoundTripChartView*>(form_->Chart1),
                                       static_cast<TRoundTripChartView*>(form_->Chart2)}) {
      QChart* c = chart->chart();
      grounds << c->backgroundBrush();
      plots << c->plotAreaBackgroundBrush().color();
      // The light theme's ground is a white gradient.
      const QColor ground = dark ? grounds.last().color() : QColor(Qt::white);
      for (QAbstractAxis* axis : c->axes())
        labelContrasts << kav::contrastRatio(axis->labelsBrush().color(), ground);
      labelContrasts << kav::contrastRatio(c->titleBrush().color(), ground);
    }
    closeForm();
    QApplication::setPalette(original);
    QVERIFY(opened);
    const QBrush written = QChart().backgroundBrush();
    for (const QBrush& ground : grounds)
      QCOMPARE(ground, dark ? darkPalette().brush(QPalette::Window) : written);
    for (const QColor& plot : plots)
      QCOMPARE(plot, dark ? darkPalette().color(QPalette::Base) : QColor(Qt::white));
    for (double ratio : labelContrasts) QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
  }

  void contrastRatio_data() {
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("the same") << QColor(0x12, 0x34, 0x56) << QColor(0x12, 0x34, 0x56) << 1.0;
    QTest::newRow("red on white") << QColor(Qt::red) << QColor(Qt::white) << 3.998;
    QTest::newRow("navy on white") << QColor(0, 0, 0x80) << QColor(Qt::white) << 16.0;
    QTest::newRow("teal on white, either way")
        << QColor(Qt::white) << QColor(0, 0x80, 0x80) << 4.77;
  }

  void contrastRatio() {
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(double, ratio);
    QVERIFY2(std::abs(kav::contrastRatio(first, second) - ratio) < 0.01,
             qPrintable(QString::number(kav::contrastRatio(first, second))));
  }
};

QTEST_MAIN(WindowAccessibilityTest)
#include "window_accessibility_test.moc"
