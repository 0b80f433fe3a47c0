// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The main window as it opens: its controls with their kinds, places, texts, colours and fonts,
// the layout from top to bottom, tab order and accessible names; what its creation sets; the
// loop setting's arrows; the local addresses; the chart menus; and closing it.
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QValueAxis>

#include <optional>
#include <string>
#include <vector>

#include "round_trip_bar_chart.h"
#include "round_trip_summary_chart.h"
#include "system_calls.h"
#include "window_driver.h"

using namespace window_test;

namespace {

QString textOf(const QWidget* widget) {
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
  return {};
}

int socketsDoNotStart() { return 10091; }

int openDescriptors() {
  return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

// A chart tall enough for its title above the plot, the horizontal axis' labels below it, and
// a plot with room for a few value labels.
bool showsTitleAndAxes(const TRoundTripChartView& chart) {
  const QRectF plot = chart.chart()->plotArea();
  const double title = QFontMetricsF(chart.chart()->titleFont()).height();
  double labels = 0;
  for (const QAbstractAxis* axis : chart.chart()->axes())
    labels = std::max(labels, QFontMetricsF(axis->labelsFont()).height());
  return chart.height() >= chart.SmallestHeight() && plot.top() >= title &&
         plot.bottom() + labels <= chart.height() && plot.height() >= 2 * labels;
}

}  // namespace

class WindowFormTest : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(openForm()); }

  void cleanup() { closeForm(); }

  void controls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    // Labels that show values size themselves to the text; they have no width of their own (-1).
    QTest::newRow("Label1") << "QLabel" << QRect(15, 16, 28, 16) << "Host";
    QTest::newRow("HostEdit") << "QComboBox" << QRect(48, 12, 137, 24) << "localhost";
    QTest::newRow("PingButton") << "QPushButton" << QRect(200, 14, 57, 21) << "&Ping";
    QTest::newRow("CancelButton") << "QPushButton" << QRect(200, 44, 57, 21) << "&Cancel";
    QTest::newRow("Label9") << "QLabel" << QRect(264, 19, 38, 16) << "Loops";
    QTest::newRow("Edit1") << "QLineEdit" << QRect(264, 42, 25, 23) << "1";
    QTest::newRow("UpDown1") << "TUpDown" << QRect(289, 42, 19, 23) << "";
    QTest::newRow("Label2") << "QLabel" << QRect(360, 6, 45, 16) << "Ping IP:";
    QTest::newRow("Label3") << "QLabel" << QRect(416, 6, -1, 16) << "";
    QTest::newRow("Label4") << "QLabel" << QRect(337, 28, 68, 16) << "My local IP:";
    QTest::newRow("Label5") << "QLabel" << QRect(416, 28, -1, 16) << "127.0.0.1";
    QTest::newRow("Label6") << "QLabel" << QRect(323, 49, 82, 16) << "My Internet IP:";
    QTest::newRow("Label7") << "QLabel" << QRect(416, 49, -1, 16) << "";
    QTest::newRow("Label8") << "QLabel" << QRect(6, 49, 37, 16) << "Name";
  }

  void controls() {
    QFETCH(QString, kind);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    auto* control = form_->findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY(control != nullptr);
    QCOMPARE(control->parentWidget(), form_->Panel1);
    if (kind == "TUpDown")
      QVERIFY(dynamic_cast<TUpDown*>(control) != nullptr);
    else
      QVERIFY(control->inherits(kind.toLatin1()));
    QCOMPARE(control->y(), place.y());
    QCOMPARE(control->height(), place.height());
    QCOMPARE(textOf(control), text);
    auto* label = qobject_cast<QLabel*>(control);
    if (control == form_->Edit1) {
      // The loop edit grows to show the largest count whole; its arrows move along with it.
      QCOMPARE(control->pos(), place.topLeft());
      QVERIFY(control->width() >= place.width());
    } else if (control == form_->UpDown1) {
      QCOMPARE(control->geometry(), place.translated(form_->Edit1->width() - 25, 0));
    } else if (label == nullptr) {
      QCOMPARE(control->geometry(), place);
    } else {
      // Where the machine lacks the designed font, a caption grows away from its justified
      // side rather than being cut off.
      if (label->alignment() & Qt::AlignRight)
        QCOMPARE(label->geometry().right(), place.right());
      else
        QCOMPARE(label->x(), place.x());
      if (place.width() >= 0) QVERIFY(label->width() >= place.width());
      QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
    }
    QVERIFY(control->isVisible());
  }

  void hostList() {
    QVERIFY(form_->HostEdit->isEditable());
    QCOMPARE(form_->HostEdit->count(), 5);
    QCOMPARE(form_->HostEdit->currentText(), form_->HostEdit->itemText(0));
  }

  void window() {
    QCOMPARE(form_->windowTitle(), QString("Ping Internet  Tarvo"));
    QCOMPARE(form_->size(), QSize(510, 509));
    // Centred before the window manager adds its frame, so within the frame's width.
    const QPoint offCentre = form_->geometry().center() - form_->screen()->geometry().center();
    QVERIFY2(std::abs(offCentre.x()) <= 2 && std::abs(offCentre.y()) <= 2,
             qPrintable(QString("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    QCOMPARE(form_->font().family(), QString("MS Sans Serif"));
    QCOMPARE(form_->font().pixelSize(), 11);
    QCOMPARE(form_->palette().color(QPalette::Window), form_->palette().color(QPalette::Button));
    QCOMPARE(form_->Splitter1->palette().color(QPalette::Window),
             form_->palette().color(QPalette::Dark));
  }

  // From top to bottom: panel, memo, splitter, bar chart, splitter, summary chart, status bar,
  // each across the whole width.
  void layout_data() {
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("height");
    QTest::newRow("Panel1") << 0 << 73;
    QTest::newRow("DisplayMemo") << 73 << 113;
    QTest::newRow("Splitter1") << 186 << 4;
    QTest::newRow("Chart1") << 190 << 143;
    QTest::newRow("Splitter2") << 333 << 4;
    QTest::newRow("Chart2") << 337 << 153;
    QTest::newRow("StatusBar1") << 490 << 19;
  }

  void layout() {
    QFETCH(int, top);
    QFETCH(int, height);
    auto* control = form_->findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY(control != nullptr);
    const QRect place(control->mapTo(form_.get(), QPoint(0, 0)), control->size());
    QCOMPARE(place, QRect(0, top, 510, height));
  }

  // The bar chart takes a change of the window's height; memo and summary keep theirs.
  void resizing() {
    form_->resize(510, 609);
    QVERIFY(waitFor([&] { return form_->Chart1->height() == 243; }));
    QCOMPARE(form_->DisplayMemo->height(), 113);
    QCOMPARE(form_->Chart2->height(), 153);
  }

  // The loop setting shows its largest count, 100, in full, caret included.
  void loopEditShowsThreeDigits() {
    form_->Edit1->setText("100");
    auto caretAt = [&](int position) {
      form_->Edit1->setCursorPosition(position);
      QCoreApplication::processEvents();
      return form_->Edit1->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    // A text wider than the edit scrolls, and the caret at its end then stands less far from
    // the caret at its start than the text is wide.
    const int start = caretAt(0);
    QCOMPARE(caretAt(3) - start, form_->Edit1->fontMetrics().horizontalAdvance("100"));
    QCOMPARE(caretAt(0), start);
    QCOMPARE(form_->UpDown1->x(), form_->Edit1->geometry().right() + 1);
  }

  // The window gets no smaller than keeps Ping, Cancel, the loop setting and both charts'
  // titles and axes in view.
  void minimumSize() {
    // Addresses as wide as IPv4 addresses come: they show whole too.
    closeForm();
    interfaces_.set({{"eth0", "198.188.188.200", IFF_UP}, {"eth1", "198.188.188.201", IFF_UP}});
    QVERIFY(openForm());
    form_->Chart1->SetTitle("www.example.com");
    form_->Chart2->SetTitle("www.example.com");
    form_->resize(1, 1);
    QVERIFY(waitFor([&] { return form_->size() == form_->minimumSize(); }));
    QVERIFY(form_->minimumWidth() < 600 && form_->minimumHeight() < 509);
    for (QWidget* control :
         {static_cast<QWidget*>(form_->PingButton), static_cast<QWidget*>(form_->CancelButton),
          static_cast<QWidget*>(form_->Edit1), static_cast<QWidget*>(form_->UpDown1),
          static_cast<QWidget*>(form_->Label5), static_cast<QWidget*>(form_->Label7)}) {
      const QRect place(control->mapTo(form_.get(), QPoint(0, 0)), control->size());
      QVERIFY2(form_->rect().contains(place), qPrintable(control->objectName()));
    }
    QVERIFY(waitFor([&] { return showsTitleAndAxes(*form_->Chart1); }));
    QVERIFY(waitFor([&] { return showsTitleAndAxes(*form_->Chart2); }));
  }

  // Dragging a splitter as far as it goes stops where the chart it shrinks still shows its
  // title and axes.
  void splittersStopInTime_data() {
    QTest::addColumn<QString>("handle");
    QTest::addColumn<int>("by");
    QTest::newRow("Splitter1 down") << "Splitter1" << 400;
    QTest::newRow("Splitter1 up") << "Splitter1" << -400;
    QTest::newRow("Splitter2 up") << "Splitter2" << -400;
    QTest::newRow("Splitter2 down") << "Splitter2" << 400;
  }

  void splittersStopInTime() {
    QFETCH(QString, handle);
    QFETCH(int, by);
    form_->Chart1->SetTitle("localhost");
    form_->Chart2->SetTitle("localhost");
    auto* splitter = form_->findChild<QSplitterHandle*>(handle);
    QVERIFY(splitter != nullptr);
    const QList<int> before = form_->Splitter->sizes();
    const QPoint middle = splitter->rect().center();
    QTest::mousePress(splitter, Qt::LeftButton, {}, middle);
    for (int step = 1; step <= 8; ++step)
      QTest::mouseMove(splitter, middle + QPoint(0, by * step / 8));
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, middle + QPoint(0, by));
    QVERIFY(form_->Splitter->sizes() != before);
    QVERIFY(waitFor([&] { return showsTitleAndAxes(*form_->Chart1); }));
    QVERIFY(waitFor([&] { return showsTitleAndAxes(*form_->Chart2); }));
  }

  void appearance_data() {
    QTest::addColumn<QString>("family");  // empty: the window's
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QColor>("colour");
    const QColor navy(0, 0, 0x80), teal(0, 0x80, 0x80), red(0xFF, 0, 0);
    QTest::newRow("Label2") << "" << 12 << navy;
    QTest::newRow("Label3") << "" << 12 << red;
    QTest::newRow("Label4") << "" << 12 << navy;
    QTest::newRow("Label5") << "" << 12 << teal;
    QTest::newRow("Label6") << "" << 12 << navy;
    QTest::newRow("Label7") << "" << 12 << red;
    QTest::newRow("Label9") << "" << 12 << navy;
    QTest::newRow("Edit1") << "Times New Roman" << 13 << QColor();
    QTest::newRow("DisplayMemo") << "" << 11 << navy;
  }

  void appearance() {
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    QFETCH(QColor, colour);
    auto* control = form_->findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY(control != nullptr);
    QCOMPARE(control->font().family(), family.isEmpty() ? QString("MS Sans Serif") : family);
    QCOMPARE(control->font().pixelSize(), pixelSize);
    if (colour.isValid()) {
      const auto role = qobject_cast<QLabel*>(control) ? QPalette::WindowText : QPalette::Text;
      QCOMPARE(control->palette().color(role), colour);
    }
  }

  void memo() {
    QVERIFY(!form_->DisplayMemo->isReadOnly());
    QCOMPARE(form_->DisplayMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(form_->DisplayMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }

  void statusBar() {
    QVERIFY(!form_->StatusText->text().isEmpty());
    QCOMPARE(form_->StatusText->parentWidget(), form_->StatusBar1);
  }

  void tabOrder() {
    const QList<QWidget*> expected = {form_->DisplayMemo, form_->Chart1,     form_->Chart2,
                                      form_->HostEdit,    form_->PingButton, form_->CancelButton,
                                      form_->UpDown1,     form_->Edit1};
    QList<QWidget*> chain;
    QWidget* widget = form_->DisplayMemo;
    do {
      if (expected.contains(widget) && !chain.contains(widget)) chain.append(widget);
      widget = widget->nextInFocusChain();
    } while (widget != form_->DisplayMemo);
    QCOMPARE(chain, expected);
    for (QWidget* control : expected) QVERIFY(control->focusPolicy() & Qt::TabFocus);
  }

  // Tabbing round the window, every stop shows that it has the focus: it looks different from
  // when the focus has gone on to the next one.
  void focusShowsAtEveryTabStop() {
    QApplication::setCursorFlashTime(0);  // a steady caret: pictures do not depend on the moment
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    const QList<QWidget*> stops = {form_->DisplayMemo, form_->Chart1,     form_->Chart2,
                                   form_->HostEdit,    form_->PingButton, form_->UpDown1,
                                   form_->Edit1};
    auto focused = [](QWidget* stop) {
      QWidget* focus = QApplication::focusWidget();
      return focus != nullptr && (focus == stop || stop->isAncestorOf(focus));
    };
    form_->Edit1->setFocus();
    QVERIFY(waitFor([&] { return focused(form_->Edit1); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    for (qsizetype i = 0; i < stops.size(); ++i) {
      QWidget* stop = stops[i];
      QVERIFY2(waitFor([&] { return focused(stop); }), qPrintable(stop->objectName()));
      QCoreApplication::processEvents();
      const QImage withFocus = stop->grab().toImage();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QVERIFY(waitFor([&] { return focused(stops[(i + 1) % stops.size()]); }));
      QCoreApplication::processEvents();
      QVERIFY2(stop->grab().toImage() != withFocus, qPrintable(stop->objectName()));
    }
  }

  void initialFocus() {
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus == form_->HostEdit || focus == form_->HostEdit->lineEdit());
  }

  void accessibleNames_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("HostEdit") << "Host";
    QTest::newRow("PingButton") << "Ping";
    QTest::newRow("CancelButton") << "Cancel";
    QTest::newRow("Edit1") << "Loops";
    QTest::newRow("UpDown1") << "Loops";
    // A value label is named by its value (window_accessibility_test).
  }

  void accessibleNames() {
    QFETCH(QString, name);
    auto* control = form_->findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY(control != nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QVERIFY(accessible != nullptr);
    // Buttons are named by their text; on Linux an editable list's accessible name is its text,
    // so there the name set on the control is what readers take.
    QCOMPARE(control->accessibleName().isEmpty() ? accessible->text(QAccessible::Name)
                                                 : control->accessibleName(),
             name);
  }

  void formCreate() {
    QCOMPARE(PingRunState::LoopLimit(), 1);
    QCOMPARE(PingRunState::RepeatCount(), 0);
    QCOMPARE(form_->Label3->text(), QString());
    QCOMPARE(form_->Label5->text().toStdString(), LocalAddress(0));
    QCOMPARE(form_->Label7->text().toStdString(), LocalAddress(1));
    QCOMPARE(form_->Label8->text(), QString("Name"));
    QVERIFY(form_->PingButton->isEnabled());
    QVERIFY(!form_->CancelButton->isEnabled());
    QVERIFY(!form_->Timer1->isActive());
    QCOMPARE(form_->Timer1->interval(), 1000);
    QCOMPARE(form_->Ping1->Address(), std::string("abc"));
    QCOMPARE(form_->Ping1->Size(), 32);
    QCOMPARE(form_->Ping1->Timeout(), 3000);
    QCOMPARE(form_->Ping1->TTL(), 64);
    QCOMPARE(form_->Ping1->Flags(), 0);
    QCOMPARE(form_->Chart1->Count(), 0);
    QCOMPARE(form_->Chart2->Count(), 0);
    QVERIFY(form_->DisplayMemo->toPlainText().isEmpty());
  }

  void upDown_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("press");  // an arrow clicked or a key pressed; "" for none
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("loopLimit");
    QTest::newRow("up from 1") << "1"
                               << "up"
                               << "2" << 2;
    QTest::newRow("down at the minimum stays") << "1"
                                               << "down"
                                               << "1" << 1;
    QTest::newRow("up at the maximum stays") << "100"
                                             << "up"
                                             << "100" << 100;
    QTest::newRow("down from 100") << "100"
                                   << "down"
                                   << "99" << 99;
    QTest::newRow("typed number, then up") << "41"
                                           << "up"
                                           << "42" << 42;
    QTest::newRow("typed beyond the range, then down") << "500"
                                                       << "down"
                                                       << "99" << 99;
    QTest::newRow("Up key in the edit") << "7"
                                        << "Up key"
                                        << "8" << 8;
    QTest::newRow("Down key in the edit") << "7"
                                          << "Down key"
                                          << "6" << 6;
    QTest::newRow("Up key on the arrows") << "7"
                                          << "Up key on the arrows"
                                          << "8" << 8;
    QTest::newRow("typing alone does not count") << "9"
                                                 << ""
                                                 << "9" << 1;
  }

  void upDown() {
    QFETCH(QString, typed);
    QFETCH(QString, press);
    QFETCH(QString, shown);
    QFETCH(int, loopLimit);
    form_->Edit1->selectAll();
    QTest::keyClicks(form_->Edit1, typed);
    if (press == "up") QTest::mouseClick(form_->UpDown1->UpButton(), Qt::LeftButton);
    if (press == "down") QTest::mouseClick(form_->UpDown1->DownButton(), Qt::LeftButton);
    if (press == "Up key") QTest::keyClick(form_->Edit1, Qt::Key_Up);
    if (press == "Down key") QTest::keyClick(form_->Edit1, Qt::Key_Down);
    if (press == "Up key on the arrows") QTest::keyClick(form_->UpDown1, Qt::Key_Up);
    QCOMPARE(form_->Edit1->text(), shown);
    QCOMPARE(PingRunState::LoopLimit(), loopLimit);
    // A new number is ready to be typed over, and screen readers read it whole.
    if (!press.isEmpty()) QCOMPARE(form_->Edit1->selectedText(), shown);
  }

  // The machine's addresses, from its interfaces as getifaddrs lists them: each "name address
  // flags", flags "up" and "loopback"; an entry without an address is a link's own.
  void localAddress_data() {
    QTest::addColumn<bool>("started");
    QTest::addColumn<QStringList>("interfaces");  // empty: they cannot be read
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    // Not sorted: the kernel's order.
    const QStringList machine = {"lo - up,loopback", "lo 127.0.0.1 up,loopback",
                                 "eth0 - up",        "eth0 198.18.0.30 up",
                                 "eth0 fe80::1 up",  "eth1 198.18.0.11 up"};
    QTest::newRow("first") << true << machine << 0 << "198.18.0.30";
    QTest::newRow("second") << true << machine << 1 << "198.18.0.11";
    QTest::newRow("beyond the list") << true << machine << 2 << "";
    QTest::newRow("negative") << true << machine << -1 << "";
    QTest::newRow("loopback alone: 127.0.0.1")
        << true << QStringList{"lo 127.0.0.1 up,loopback"} << 0 << "127.0.0.1";
    QTest::newRow("loopback alone has no second")
        << true << QStringList{"lo 127.0.0.1 up,loopback"} << 1 << "";
    QTest::newRow("another loopback address is none of them")
        << true
        << QStringList{"lo 127.0.0.1 up,loopback", "lo 127.0.1.1 up,loopback", "eth0 127.0.1.2 up",
                       "eth1 198.18.0.10 up"}
        << 0 << "198.18.0.10";
    QTest::newRow("an interface that is down is left out")
        << true << QStringList{"eth0 198.18.0.10 -", "eth1 198.18.0.11 up"} << 0 << "198.18.0.11";
    QTest::newRow("IPv6 only: 127.0.0.1")
        << true << QStringList{"lo 127.0.0.1 up,loopback", "eth0 2001:2::2 up"} << 0 << "127.0.0.1";
    QTest::newRow("interfaces cannot be read: 127.0.0.1")
        << true << QStringList{} << 0 << "127.0.0.1";
    QTest::newRow("sockets do not start") << false << machine << 0 << "";
  }

  void localAddress() {
    QFETCH(bool, started);
    QFETCH(QStringList, interfaces);
    QFETCH(int, index);
    QFETCH(QString, expected);
    std::vector<kav::test::FakeInterface> listed;
    for (const QString& line : interfaces) {
      const QStringList parts = line.split(' ');
      const QStringList flags = parts[2].split(',');
      listed.push_back({parts[0].toStdString(), parts[1] == "-" ? "" : parts[1].toStdString(),
                        (flags.contains("up") ? unsigned(IFF_UP) : 0u) |
                            (flags.contains("loopback") ? unsigned(IFF_LOOPBACK) : 0u)});
    }
    if (interfaces.isEmpty())
      interfaces_.failWith(EACCES);
    else
      interfaces_.set(listed);
    using kav::sys::Calls;
    using kav::sys::ScopedCall;
    std::optional<ScopedCall<decltype(Calls::socketStartup)>> start;
    if (!started) start.emplace(&Calls::socketStartup, &socketsDoNotStart);
    QCOMPARE(QString::fromStdString(LocalAddress(index)), expected);
  }

  // The window shows its addresses without asking a resolver, at start and after each reply: a
  // resolver that is slow or unreachable holds up nothing.
  void localAddressesNeedNoResolver() {
    closeForm();
    interfaces_.set({{"eth0", "198.18.0.30", IFF_UP}, {"eth1", "198.18.0.11", IFF_UP}});
    QVERIFY(openForm());
    form_->HostEdit->setEditText("127.0.0.1");
    QVERIFY(pressPing());
    QCOMPARE(form_->Label5->text(), QString("198.18.0.30"));
    QCOMPARE(form_->Label7->text(), QString("198.18.0.11"));
    QCOMPARE(resolver_.lookups(), std::vector<std::string>{});
  }

  void chartMenus_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("checkedAtStart");
    QTest::newRow("Chart1 legend") << "C1Popup" << 0 << false;
    QTest::newRow("Chart1 labels") << "C1Popup" << 1 << true;
    QTest::newRow("Chart2 legend") << "C2Popup" << 0 << false;
    QTest::newRow("Chart2 labels") << "C2Popup" << 1 << true;
  }

  void chartMenus() {
    QFETCH(QString, menu);
    QFETCH(int, item);
    QFETCH(bool, checkedAtStart);
    const bool first = menu == "C1Popup";
    QMenu* popup = first ? form_->C1Popup : form_->C2Popup;
    QAction* action = popup->actions().at(item);
    QCOMPARE(action->text(), item == 0 ? QString("Show Legend") : QString("Show Labels"));
    auto shown = [&] {
      if (item == 0) return first ? form_->Chart1->LegendVisible() : form_->Chart2->LegendVisible();
      return first ? form_->Chart1->MarksVisible() : form_->Chart2->MarksVisible();
    };
    QCOMPARE(action->isChecked(), checkedAtStart);
    QCOMPARE(shown(), checkedAtStart);
    for (bool expected : {!checkedAtStart, checkedAtStart}) {
      action->trigger();
      QCOMPARE(action->isChecked(), expected);
      QCOMPARE(shown(), expected);
    }
  }

  // Closing with a lookup pending cancels it, and the cancel is logged.
  void closeCancelsLookup() {
    form_->HostEdit->setEditText(kSlowHost);
    form_->PingButton->click();
    QVERIFY(form_->CancelButton->isEnabled());
    QVERIFY(form_->close());
    QCOMPARE(logLines(*form_).last(), QString("Unknown Host '%1'").arg(kSlowHost));
    QCOMPARE(PingRunState::PingCount(), 0);
    QVERIFY(!form_->CancelButton->isEnabled());
    QVERIFY(!form_->Timer1->isActive());
  }

  // A window that has pinged and closed leaves no descriptor behind.
  void closeReleasesEngine() {
    closeForm();
    const int before = openDescriptors();
    QVERIFY(openForm());
    QVERIFY(openDescriptors() > before);
    form_->HostEdit->setEditText("127.0.0.1");
    QVERIFY(pressPing());
    QCOMPARE(form_->Chart1->Count(), 1);
    closeForm();
    QCOMPARE(openDescriptors(), before);
  }
};

QTEST_MAIN(WindowFormTest)
#include "window_form_test.moc"
