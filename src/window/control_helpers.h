// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Helpers for the window's labels, its host list and its loop setting.
#pragma once

#include <QComboBox>
#include <QString>

#include <cstdint>
#include <functional>

class QColor;
class QLabel;
class QLineEdit;
class QRect;
class QWidget;

// An editable drop-down list that reports the opening of its list.
class TDropDownComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;

  void showPopup() override;
};

namespace kav {

// A top-left aligned label at place; pixelSize 0 and colour nullptr keep the parent's.
QLabel* makeLabel(QWidget* parent, const QString& text, const QRect& place, int pixelSize,
                  const QColor* colour);
// The same for a label made already: gives it its text, place, font and colour.
QLabel* placeLabel(QLabel* label, const QString& text, const QRect& place, int pixelSize,
                   const QColor* colour);

// Labels that show values size themselves to their text, growing to the right.
void setCaption(QLabel* label, const QString& text);

// A fixed text in a font wider than the designed one would be cut off: the label grows, away
// from the side it is justified to.
void fitToText(QLabel* label);

// An edit too narrow to show widest in full, caret and frame included, grows to the right.
void fitToText(QLineEdit* edit, const QString& widest);

// The integer value of text, as the loop setting reads it; text that is no number reads as 0.
std::int32_t integerOf(const QString& text);

}  // namespace kav
