// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The Alerts dialog, offscreen, as a keyboard and a screen reader use it: the settings in and
// out, every control reached by Tab and named, mnemonics, a program that cannot be run, and
// nothing cut off or unreadable at the scale factor and palette of the run (ctest runs it at 1
// and 2, light and dark).
#include "alerts_dialog.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "text_contrast.h"

using kav::AlertsDialog;
using kav::alerts::AlertSettings;

Q_DECLARE_METATYPE(AlertSettings)

namespace {

AlertSettings settingsWith(std::optional<int> down, int up, std::optional<double> slow,
                           std::optional<double> loss, int window, QString command) {
  AlertSettings settings;
  settings.rules.downAfter = down;
  settings.rules.upAfter = up;
  settings.rules.slowMs = slow;
  settings.rules.lossPercent = loss;
  settings.rules.window = window;
  settings.command = std::move(command);
  return settings;
}

// Every widget Tab reaches from the first, in order, once round.
QStringList tabOrder(QWidget* dialog) {
  QStringList names;
  QWidget* first = QApplication::focusWidget();
  QWidget* at = first;
  for (int i = 0; i < 40; ++i) {
    names << (at->objectName().isEmpty() ? at->metaObject()->className() : at->objectName());
    QTest::keyClick(at, Qt::Key_Tab);
    at = QApplication::focusWidget();
    if (at == first || !at || at->window() != dialog) break;
  }
  return names;
}

}  // namespace

class AlertsDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void settingsInAndOut_data() {
    QTest::addColumn<AlertSettings>("settings");
    QTest::newRow("all off") << AlertSettings{};
    QTest::newRow("down only") << settingsWith(5, 3, {}, {}, 10, "");
    QTest::newRow("all on, a program") << settingsWith(3, 2, 150.5, 12.5, 40, "/usr/bin/logger");
  }

  void settingsInAndOut() {
    QFETCH(AlertSettings, settings);
    AlertsDialog dialog(settings);
    QCOMPARE(dialog.settings(), settings);
  }

  // A rule's figures can be changed only while it is on; the window serves slow and lossy.
  void checkBoxesTurnRulesOn() {
    AlertsDialog dialog(AlertSettings{});
    const auto spin = [&dialog](const char* name) {
      return dialog.findChild<QAbstractSpinBox*>(name)->isEnabled();
    };
    QVERIFY(!spin("DownSpin") && !spin("SlowSpin") && !spin("LossSpin") && !spin("WindowSpin"));
    dialog.findChild<QCheckBox*>("DownCheck")->setChecked(true);
    QVERIFY(spin("DownSpin") && !spin("WindowSpin"));
    QCOMPARE(dialog.settings().rules.downAfter, 3);  // the usual figures when turned on
    dialog.findChild<QCheckBox*>("LossCheck")->setChecked(true);
    QVERIFY(spin("LossSpin") && spin("WindowSpin"));
    QCOMPARE(dialog.settings().rules.lossPercent, 20.0);
  }

  void keyboardReachesEveryControl() {
    AlertsDialog dialog(settingsWith(3, 2, 100, 20, 10, ""));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.findChild<QWidget*>("DownCheck")->setFocus();
    const QStringList order = tabOrder(&dialog);
    const QStringList expected{"DownCheck",   "DownSpin",     "UpSpin",      "SlowCheck",
                               "SlowSpin",    "LossCheck",    "LossSpin",    "WindowSpin",
                               "CommandEdit", "BrowseButton", "QPushButton", "QPushButton"};
    QCOMPARE(order, expected);

    // Alt and the underlined letter: a check box toggles, a field takes the focus.
    auto* slow = dialog.findChild<QCheckBox*>("SlowCheck");
    QTest::keyClick(&dialog, Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(!slow->isChecked());
    QTest::keyClick(&dialog, Qt::Key_P, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), dialog.findChild<QWidget*>("CommandEdit"));
    QTest::keyClick(&dialog, Qt::Key_V, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), dialog.findChild<QWidget*>("WindowSpin"));
    // Escape cancels.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }

  void everyControlIsNamedForScreenReaders() {
    AlertsDialog dialog(settingsWith(3, 2, 100, 20, 10, ""));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
      if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisible()) continue;
      if (qobject_cast<QLineEdit*>(widget) && qobject_cast<QAbstractSpinBox*>(widget->parent()))
        continue;  // a spin box's own edit: the spin box is named
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      QVERIFY(accessible);
      QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(),
               qPrintable(widget->objectName() + " has no name"));
    }
    QAccessibleInterface* dialogInterface = QAccessible::queryAccessibleInterface(&dialog);
    QCOMPARE(dialogInterface->role(), QAccessible::Dialog);
    QCOMPARE(dialogInterface->text(QAccessible::Name), "Alerts");
  }

  // OK with a program that cannot be run: the dialog stays, says why, and the field has focus.
  void programThatCannotRunIsRefused() {
    AlertsDialog dialog(AlertSettings{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* edit = dialog.findChild<QLineEdit*>("CommandEdit");
    auto* error = dialog.findChild<QLabel*>("CommandError");
    edit->setText("/nonexistent/notify-me");
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), "This program cannot be run: '/nonexistent/notify-me' does not exist.");
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Description),
             error->text());
    // Typing hides the message; a program that runs is taken.
    QTest::keyClicks(edit, "x");
    QVERIFY(!error->isVisible());
    edit->setText("true");
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.settings().command, "true");
  }

  // At the run's scale factor and palette: no text cut off, every text readable on its ground.
  void nothingCutOffOrUnreadable() {
    AlertsDialog dialog(settingsWith(3, 2, 100, 20, 10, "/nonexistent"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.accept();  // shows the error line too
    QApplication::processEvents();
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
      // The dialog's own controls; each lays out its parts itself (a spin box's edit).
      if (!widget->isVisible() || widget->parentWidget() != &dialog) continue;
      const QString name = widget->objectName() + " " + widget->metaObject()->className();
      const auto* label = qobject_cast<QLabel*>(widget);
      if (!label || !label->wordWrap())
        QVERIFY2(widget->width() >= widget->minimumSizeHint().width() &&
                     widget->height() >= widget->minimumSizeHint().height(),
                 qPrintable(name + QString(" is cut off: %1x%2 of %3x%4, dialog %5x%6")
                                       .arg(widget->width())
                                       .arg(widget->height())
                                       .arg(widget->minimumSizeHint().width())
                                       .arg(widget->minimumSizeHint().height())
                                       .arg(dialog.width())
                                       .arg(dialog.height())));
      if (label) {
        const QPalette palette = label->palette();
        const double ratio =
            kav::contrastRatio(palette.color(label->foregroundRole()),
                               palette.color(label->parentWidget()->backgroundRole()));
        QVERIFY2(ratio >= 4.5, qPrintable(QString("%1: contrast %2").arg(name).arg(ratio)));
      }
    }
  }
};

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (qEnvironmentVariable("KAVPING_TEST_PALETTE") == "dark") {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x10, 0x10, 0x10));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    QApplication::setPalette(dark);
  }
  AlertsDialogTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "alerts_dialog_test.moc"
