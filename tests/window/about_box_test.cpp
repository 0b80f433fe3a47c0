// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The information window where a user meets it: created hidden at start-up, opened from the
// log's and the charts' menus and by F1, modal to the main window and centred over it, its
// texts, and closed by OK, Enter and Escape. Screen readers read it; its lines are whole at the
// scale the run sets (QT_SCALE_FACTOR 1 or 2, its one argument) and readable on a dark palette.
#include "about_box.h"

#include <QAccessible>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QWindow>

#include "application_window.h"
#include "round_trip_bar_chart.h"
#include "round_trip_summary_chart.h"
#include "text_contrast.h"
#include "window_driver.h"

using namespace window_test;

namespace {

int expectedScale = 1;

const char kAboutEntry[] = "About KavPing…";
const char* const kLines[] = {"ProductName", "Copyright",   "Version",  "Licence",
                              "Warranty",    "LicenceText", "QtVersion"};

QAccessibleInterface* accessibleOf(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// Opens widget's context menu as a user does, and waits for it: a chart's by Shift+F10 (its own
// key), the log's by the Menu key, which the window system hands over as a context menu event.
QMenu* openMenu(QWidget* widget) {
  widget->setFocus();
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget);
      area && !area->inherits("QGraphicsView")) {
    const QPoint middle = area->viewport()->rect().center();
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, middle,
                              area->viewport()->mapToGlobal(middle));
    QApplication::sendEvent(area->viewport(), &menuKey);
  } else {
    QTest::keyClick(widget, Qt::Key_F10, Qt::ShiftModifier);
  }
  if (!waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
               5000))
    return nullptr;
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

}  // namespace

class AboutBoxTest : public QObject, WindowFixture {
  Q_OBJECT

 private:
  // The window as start-up makes it, with its information window.
  bool openForms() {
    form_ = kav::createForms();
    form_->show();
    return QTest::qWaitForWindowActive(form_.get());
  }

  TAboutBox* box() const { return form_->AboutBox; }

  bool openBox() {
    form_->About1->trigger();
    return waitFor([this] { return box()->isVisible(); }, 5000);
  }

 private slots:
  void init() { QVERIFY(openForms()); }
  void cleanup() { closeForm(); }

  // The program's start: the main window, then its information window, hidden.
  void createdHiddenAtStartUp() {
    closeForm();
    QPointer<TPingForm> form;
    QPointer<TAboutBox> about;
    bool hidden = false;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* shown = qobject_cast<TPingForm*>(window); shown && shown->isVisible()) {
          form = shown;
          about = shown->findChild<TAboutBox*>();
          hidden = about && !about->isVisible();
          shown->close();
        }
    });
    closer.start(50);
    QCOMPARE(kav::runMainWindow(), 0);
    QVERIFY(form.isNull());  // the run has ended, and took both windows with it
    QVERIFY(about.isNull());
    QVERIFY(hidden);
  }

  // Every way in opens the box, modal to the main window and over its middle, with OK focused.
  void opens_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("log menu") << "DisplayMemo";
    QTest::newRow("bar chart menu") << "Chart1";
    QTest::newRow("summary chart menu") << "Chart2";
    QTest::newRow("F1") << "F1";
  }

  void opens() {
    QFETCH(QString, way);
    QVERIFY(!box()->isVisible());
    if (way == "F1") {
      QTest::keyClick(form_->HostEdit, Qt::Key_F1);
    } else {
      QMenu* menu = openMenu(form_->findChild<QWidget*>(way));
      QVERIFY(menu != nullptr);
      // The entry closes the menu, after the menu's own entries.
      QAction* last = menu->actions().constLast();
      QCOMPARE(last->text(), QString(kAboutEntry));
      QCOMPARE(last->shortcut(), QKeySequence(Qt::Key_F1));
      QVERIFY(menu->actions().at(menu->actions().size() - 2)->isSeparator());
      menu->setActiveAction(last);
      QTest::keyClick(menu, Qt::Key_Return);
    }
    QVERIFY(waitFor([this] { return box()->isVisible(); }, 5000));
    QCOMPARE(box()->parentWidget(), form_.get());
    QCOMPARE(box()->windowModality(), Qt::WindowModal);
    QCOMPARE(QApplication::activeModalWidget(), box());
    QVERIFY(waitFor([this] { return box()->OKButton->hasFocus(); }, 5000));
    const QPoint offset = box()->frameGeometry().center() - form_->frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QString("%1, %2 from the middle").arg(offset.x()).arg(offset.y())));
  }

  void texts_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("first credit") << "ProductName" << QString::fromUtf8("KavPing — Ping Internet");
    QTest::newRow("second credit")
        << "Copyright" << QString::fromUtf8("© The KavPing contributors");
    QTest::newRow("version")
        << "Version" << QString("Version %1 (%2)").arg(KAVPING_VERSION, KAVPING_RELEASE_DATE);
    QTest::newRow("licence")
        << "Licence"
        << "Licence: GPL-3.0-or-later, the GNU General Public License version 3 or later";
    QTest::newRow("warranty") << "Warranty"
                              << "This is free software: you may change and redistribute it under "
                                 "its terms. There is NO WARRANTY, to the extent permitted by law.";
    QTest::newRow("licence text") << "LicenceText"
                                  << "The licence's text is in /usr/share/common-licenses/GPL-3.";
    QTest::newRow("Qt") << "QtVersion" << QString("Runs on Qt ") + qVersion();
  }

  void texts() {
    QFETCH(QString, line);
    QFETCH(QString, text);
    QVERIFY(openBox());
    QCOMPARE(box()->windowTitle(), "About KavPing");
    auto* label = box()->findChild<QLabel*>(line);
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(box()->OKButton->text(), "OK");
  }

  // The licence's text is where the box says, on Debian.
  void licenceTextIsThere() {
    const QString line = box()->LicenceText->text();
    const QString path = line.section(' ', -1).chopped(1);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    QVERIFY(QFile(path).size() > 30000);  // the whole GPL, not a stub
  }

  void closes_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << "OK" << int(QDialog::Accepted);
    QTest::newRow("Enter") << "Enter" << int(QDialog::Accepted);
    QTest::newRow("Escape") << "Escape" << int(QDialog::Rejected);
  }

  // Closed, the main window takes input again; the box opens again the next time.
  void closes() {
    QFETCH(QString, how);
    QFETCH(int, result);
    for (int time = 0; time < 2; ++time) {
      QVERIFY(openBox());
      QVERIFY(waitFor([this] { return box()->OKButton->hasFocus(); }, 5000));
      if (how == "OK")
        QTest::mouseClick(box()->OKButton, Qt::LeftButton);
      else
        QTest::keyClick(QApplication::focusWidget(),
                        how == "Enter" ? Qt::Key_Return : Qt::Key_Escape);
      QVERIFY(waitFor([this] { return !box()->isVisible(); }, 5000));
      QCOMPARE(box()->result(), result);
      QCOMPARE(QApplication::activeModalWidget(), nullptr);
      QVERIFY(waitFor([this] { return form_->isActiveWindow(); }, 5000));
    }
  }

  // A dialog named by its title, each line read as it is shown, OK its default button.
  void readByScreenReaders() {
    QVERIFY(openBox());
    QVERIFY(waitFor([this] { return box()->OKButton->hasFocus(); }, 5000));
    QAccessibleInterface* dialog = accessibleOf(box());
    QCOMPARE(dialog->role(), QAccessible::Dialog);
    QCOMPARE(dialog->text(QAccessible::Name), "About KavPing");
    for (const char* name : kLines) {
      auto* label = box()->findChild<QLabel*>(name);
      QCOMPARE(accessibleOf(label)->role(), QAccessible::StaticText);
      QCOMPARE(accessibleOf(label)->text(QAccessible::Name), label->text());
    }
    QAccessibleInterface* ok = accessibleOf(box()->OKButton);
    QCOMPARE(ok->role(), QAccessible::Button);
    QCOMPARE(ok->text(QAccessible::Name), "OK");
    QVERIFY(ok->state().defaultButton);
    QVERIFY(ok->state().focused);
  }

  // At the run's scale every line is drawn whole, in device pixels scale times its logical size.
  void wholeAtScale() {
    QVERIFY(openBox());
    QCOMPARE(box()->windowHandle()->devicePixelRatio(), qreal(expectedScale));
    QCOMPARE(box()->grab().size(), box()->size() * expectedScale);
    QWidget* parts[] = {box()->ProductName, box()->Copyright,   box()->Version,   box()->Licence,
                        box()->Warranty,    box()->LicenceText, box()->QtVersion, box()->OKButton};
    for (QWidget* part : parts) {
      QVERIFY2(box()->rect().contains(part->geometry()), qPrintable(part->objectName()));
      const QSize needed = part->sizeHint();
      auto* label = qobject_cast<QLabel*>(part);
      if (label != nullptr && label->wordWrap())
        QVERIFY2(part->height() >= label->heightForWidth(part->width()),
                 qPrintable(part->objectName()));
      else
        QVERIFY2(part->width() >= needed.width() && part->height() >= needed.height(),
                 qPrintable(part->objectName()));
    }
  }

  // Under a dark desktop palette its texts stay readable, as under the light one.
  void readable_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark palette") << true;
    QTest::newRow("light palette") << false;
  }

  void readable() {
    QFETCH(bool, dark);
    closeForm();
    const QPalette original = QApplication::palette();
    if (dark) QApplication::setPalette(darkPalette());
    const bool opened = openForms() && openBox();
    QList<std::pair<QString, double>> ratios;
    if (opened) {
      const QColor ground = box()->palette().color(QPalette::Window);
      for (const char* name : kLines) {
        auto* label = box()->findChild<QLabel*>(name);
        ratios.append(
            {name, kav::contrastRatio(label->palette().color(QPalette::WindowText), ground)});
      }
      const QPalette button = box()->OKButton->palette();
      ratios.append({"OKButton", kav::contrastRatio(button.color(QPalette::ButtonText),
                                                    button.color(QPalette::Button))});
    }
    closeForm();
    QApplication::setPalette(original);
    QVERIFY(opened);
    for (const auto& [name, ratio] : ratios)
      QVERIFY2(ratio >= kav::kReadableContrast,
               qPrintable(QString("%1: %2:1").arg(name).arg(ratio, 0, 'f', 2)));
  }
};

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc > 1) expectedScale = QString(argv[argc - 1]).toInt();
  AboutBoxTest test;
  return QTest::qExec(&test, QStringList{argv[0]});
}

#include "about_box_test.moc"
