// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What the window's own controls tell screen readers beyond Qt's defaults.
#pragma once

#include <QLabel>

// A label that shows a value beside its caption, as "My local IP:" and its address. Screen
// readers read it as its value, labelled by the caption, and hear each new value; an empty one
// reads as nothing (Qt would lend it its caption's text, and "Ping IP: Ping IP:" be read).
class TValueLabel : public QLabel {
  Q_OBJECT

 public:
  TValueLabel(QLabel* caption, QWidget* parent);
  QLabel* Caption() const { return FCaption; }

 private:
  QLabel* FCaption;
};

namespace kav {

// Installs, once, the accessibility of the window's controls:
// - a plain QFrame that groups controls is a panel. Qt reports it as a "frame", the role of a
//   top-level window, and a screen reader then takes the panel for a window that is not the
//   active one and keeps silent about every control in it;
// - the loop setting's arrows (TUpDown) are a spin button with the setting as its value;
// - a TValueLabel is named by its value and labelled by its caption;
// - the run's statistics panel keeps its name and offers its figures as text.
void installWindowAccessibility();

}  // namespace kav
