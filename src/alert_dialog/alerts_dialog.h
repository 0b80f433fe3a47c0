// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The Alerts dialog: every alert setting, each rule turned on by its check box, its figures
// beside it, and the program to run on a change. OK takes the settings only when the program
// can be run (else it says why beside the field); the caller then stores them
// (saveAlertSettings) and applies them to the next run. Keyboard complete, each field named
// for screen readers; laid out by Qt, so it scales with the screen and follows the palette.
#pragma once

#include <QDialog>

#include "alert_settings.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kav {

class AlertsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AlertsDialog(const alerts::AlertSettings& settings, QWidget* parent = nullptr);

  alerts::AlertSettings settings() const;

  void accept() override;

 private:
  void updateEnabled();
  void browse();

  QCheckBox* downCheck_;
  QSpinBox* downSpin_;
  QSpinBox* upSpin_;
  QCheckBox* slowCheck_;
  QDoubleSpinBox* slowSpin_;
  QCheckBox* lossCheck_;
  QDoubleSpinBox* lossSpin_;
  QSpinBox* windowSpin_;
  QLineEdit* commandEdit_;
  QPushButton* browseButton_;
  QLabel* commandError_;
};

}  // namespace kav
