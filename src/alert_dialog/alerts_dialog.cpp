// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "alerts_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kav {

namespace {

using alerts::AlertRules;

// The range goes in before the value because a spin box clamps setValue() to its current range. A
// new one has 0 to 99, so a count of 150 set first would end up as 99 at most.
QSpinBox* countSpin(const QString& name, int value) {
  auto* spin = new QSpinBox;
  spin->setObjectName(name);
  spin->setRange(1, AlertRules::kMaxCount);
  spin->setValue(value);
  return spin;
}

// One decimal is also what the field gives back: 12.34 ms is rounded to 12.3 when set, and
// settings() then reads 12.3. As in countSpin(), the range must come before the value.
QDoubleSpinBox* figureSpin(const QString& name, double min, double max, double value,
                           const QString& suffix) {
  auto* spin = new QDoubleSpinBox;
  spin->setObjectName(name);
  spin->setDecimals(1);
  spin->setRange(min, max);
  spin->setValue(value);
  spin->setSuffix(suffix);
  return spin;
}

// A text after a field, that reads as the end of its sentence.
QLabel* after(const QString& text, QWidget* field) {
  // These texts have no ampersand, so the buddy adds no shortcut; it only ties the text to its
  // field.
  auto* label = new QLabel(text);
  label->setBuddy(field);
  return label;
}

// Figures a rule uses when it is turned on without figures of its own.
constexpr double kDefaultSlowMs = 100;
constexpr double kDefaultLossPercent = 20;

}  // namespace

// Builds each field from the given settings, lays them out, and connects the signals last, when
// every widget that the slots touch exists.
AlertsDialog::AlertsDialog(const alerts::AlertSettings& settings, QWidget* parent)
    : QDialog(parent) {
  setObjectName("AlertsDialog");
  setWindowTitle("Alerts");
  const AlertRules& rules = settings.rules;

  auto* intro = new QLabel(
      "Tell me when the host's state changes: in the log, as a desktop notification, to screen "
      "readers, and by running a program.");
  intro->setWordWrap(true);

  downCheck_ = new QCheckBox("&Down after");
  downCheck_->setObjectName("DownCheck");
  // An empty optional means that the rule is off. The field beside it still gets a figure, so
  // checking the box later offers a usable one at once.
  downCheck_->setChecked(rules.downAfter.has_value());
  downSpin_ = countSpin("DownSpin", rules.downAfter.value_or(AlertRules::kDefaultDownAfter));
  downSpin_->setAccessibleName("Down after failed loops in a row");
  // A label and not a check box: upAfter is a plain count with no off state. Its shortcut works
  // only through the buddy set below.
  auto* upLabel = new QLabel("&Up again after");
  upSpin_ = countSpin("UpSpin", rules.upAfter);
  upSpin_->setAccessibleName("Up again after replies in a row");
  upLabel->setBuddy(upSpin_);

  slowCheck_ = new QCheckBox("&Slow when the median round trip is over");
  slowCheck_->setObjectName("SlowCheck");
  slowCheck_->setChecked(rules.slowMs.has_value());
  // The lower bound of 0.1 keeps a limit of 0 out, which nearly any round trip would be over.
  slowSpin_ = figureSpin("SlowSpin", 0.1, AlertRules::kMaxSlowMs,
                         rules.slowMs.value_or(kDefaultSlowMs), " ms");
  slowSpin_->setAccessibleName("Slow when the median round trip is over, milliseconds");
  lossCheck_ = new QCheckBox("&Lossy when the loss is at least");
  lossCheck_->setObjectName("LossCheck");
  lossCheck_->setChecked(rules.lossPercent.has_value());
  lossSpin_ =
      figureSpin("LossSpin", 0.1, 100, rules.lossPercent.value_or(kDefaultLossPercent), " %");
  lossSpin_->setAccessibleName("Lossy when the loss is at least, percent");
  auto* windowLabel = new QLabel("Both o&ver the last");
  windowSpin_ = countSpin("WindowSpin", rules.window);
  windowSpin_->setAccessibleName("Slow and lossy over the last loops");
  windowLabel->setBuddy(windowSpin_);

  auto* rulesGrid = new QGridLayout;
  // row moves on with the last widget of each line, so a widget added to a line must come before
  // the one that has row++. The slow and lossy lines leave column 2 empty, as their units are
  // suffixes inside the fields.
  int row = 0;
  rulesGrid->addWidget(downCheck_, row, 0);
  rulesGrid->addWidget(downSpin_, row, 1);
  rulesGrid->addWidget(after("failed loops in a row", downSpin_), row++, 2);
  rulesGrid->addWidget(upLabel, row, 0);
  rulesGrid->addWidget(upSpin_, row, 1);
  rulesGrid->addWidget(after("replies in a row", upSpin_), row++, 2);
  rulesGrid->addWidget(slowCheck_, row, 0);
  rulesGrid->addWidget(slowSpin_, row++, 1);
  rulesGrid->addWidget(lossCheck_, row, 0);
  rulesGrid->addWidget(lossSpin_, row++, 1);
  rulesGrid->addWidget(windowLabel, row, 0);
  rulesGrid->addWidget(windowSpin_, row, 1);
  rulesGrid->addWidget(after("loops", windowSpin_), row++, 2);
  rulesGrid->setColumnStretch(2, 1);

  auto* commandLabel = new QLabel("&Program to run on each change (optional):");
  commandEdit_ = new QLineEdit(settings.command);
  commandEdit_->setObjectName("CommandEdit");
  commandEdit_->setPlaceholderText("none");
  commandEdit_->setClearButtonEnabled(true);
  commandLabel->setBuddy(commandEdit_);
  browseButton_ = new QPushButton("&Browse…");
  browseButton_->setObjectName("BrowseButton");
  browseButton_->setAccessibleName("Browse for the program");
  commandError_ = new QLabel;
  commandError_->setObjectName("CommandError");
  commandError_->setWordWrap(true);
  // Plain text, so that a problem text with angle brackets or ampersands is shown as it stands and
  // not read as markup.
  commandError_->setTextFormat(Qt::PlainText);
  // While hidden it takes no room in the layout; accept() makes the room when it has something to
  // say.
  commandError_->hide();
  auto* commandRow = new QHBoxLayout;
  commandRow->addWidget(commandEdit_, 1);
  commandRow->addWidget(browseButton_);
  auto* commandNote = new QLabel(
      "It is run without a shell, with the new state as its argument and the figures in "
      "KAVPING_ variables.");
  commandNote->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &AlertsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &AlertsDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(rulesGrid);
  layout->addSpacing(fontMetrics().height() / 2);
  layout->addWidget(commandLabel);
  layout->addLayout(commandRow);
  layout->addWidget(commandError_);
  layout->addWidget(commandNote);
  layout->addStretch(1);
  layout->addWidget(buttons);

  // toggled comes after the setChecked() calls above, so the starting state is not signalled; the
  // direct updateEnabled() call below sets it.
  for (QCheckBox* check : {downCheck_, slowCheck_, lossCheck_})
    connect(check, &QCheckBox::toggled, this, &AlertsDialog::updateEnabled);
  connect(browseButton_, &QPushButton::clicked, this, &AlertsDialog::browse);
  // A message belongs to the text that was checked, so any change to the field hides it, including
  // the one browse() makes.
  connect(commandEdit_, &QLineEdit::textChanged, commandError_, &QWidget::hide);
  updateEnabled();
}

// Disabling a field keeps its figure, so unchecking a box and checking it again loses nothing. The
// window serves both the slow and the lossy rule, so it stays open while either is on.
void AlertsDialog::updateEnabled() {
  downSpin_->setEnabled(downCheck_->isChecked());
  slowSpin_->setEnabled(slowCheck_->isChecked());
  lossSpin_->setEnabled(lossCheck_->isChecked());
  windowSpin_->setEnabled(slowCheck_->isChecked() || lossCheck_->isChecked());
}

void AlertsDialog::browse() {
  const QString program =
      QFileDialog::getOpenFileName(this, "Program to Run on Each Change", commandEdit_->text());
  // A cancelled file dialog gives an empty string, and what was typed before must then stay.
  if (!program.isEmpty()) commandEdit_->setText(program);
}

// Reads the fields as they are now, without checking the program; that is done in accept(). The
// figure of an unchecked rule is not copied, so that rule keeps what a new AlertSettings holds.
// The window is copied even while its field is disabled.
alerts::AlertSettings AlertsDialog::settings() const {
  alerts::AlertSettings settings;
  AlertRules& rules = settings.rules;
  if (downCheck_->isChecked()) rules.downAfter = downSpin_->value();
  rules.upAfter = upSpin_->value();
  if (slowCheck_->isChecked()) rules.slowMs = slowSpin_->value();
  if (lossCheck_->isChecked()) rules.lossPercent = lossSpin_->value();
  rules.window = windowSpin_->value();
  // Trimmed just as in accept(), so the text returned is the text that was checked.
  settings.command = commandEdit_->text().trimmed();
  return settings;
}

// Closes the dialog only when the command is empty, which means no program, or when
// checkAlertCommand() finds no problem with it. Otherwise it returns before QDialog::accept(), and
// the dialog stays open with the user's entries.
void AlertsDialog::accept() {
  const QString command = commandEdit_->text().trimmed();
  const QString problem = command.isEmpty() ? QString() : alerts::checkAlertCommand(command);
  if (!problem.isEmpty()) {
    commandError_->setText("This program cannot be run: " + problem + ".");
    commandError_->show();
    // Room for the message, at the width the user left the dialog.
    layout()->activate();
    // The message wraps, so the height needed depends on the width. The dialog only grows: at 400
    // high with 430 needed it becomes 430, at 500 it is left alone.
    const int needed = layout()->totalHeightForWidth(width());
    if (height() < needed) resize(width(), needed);
    // Set before the focus moves, so that a screen reader arriving at the field finds the reason
    // there.
    commandEdit_->setAccessibleDescription(commandError_->text());
    commandEdit_->setFocus();
    return;
  }
  // Removes the reason that an earlier refused try may have left on the field.
  commandEdit_->setAccessibleDescription({});
  QDialog::accept();
}

}  // namespace kav
