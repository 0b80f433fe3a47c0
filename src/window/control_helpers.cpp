// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "control_helpers.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRect>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

// Places the window's labels, sizes labels and edits to their text in the fonts in use, and lets a
// combo box's owner act before its list opens. OnDropDown runs before the base class shows the
// list, so entries it changes are there when the list appears. setCaption and the label's
// fitToText share textWidth, but setCaption also shrinks a label, while fitToText only widens it.
void TDropDownComboBox::showPopup() {
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}

namespace kav {
namespace {

int textWidth(const QLabel* label) {
  // An empty label measures 0, whatever its size hint; otherwise the hint counts too, as it can
  // exceed the bare text's advance.
  return std::max(label->fontMetrics().horizontalAdvance(label->text()),
                  label->text().isEmpty() ? 0 : label->sizeHint().width());
}

}  // namespace

QLabel* makeLabel(QWidget* parent, const QString& text, const QRect& place, int pixelSize,
                  const QColor* colour) {
  return placeLabel(new QLabel(parent), text, place, pixelSize, colour);
}

QLabel* placeLabel(QLabel* label, const QString& text, const QRect& place, int pixelSize,
                   const QColor* colour) {
  label->setText(text);
  label->setGeometry(place);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (pixelSize != 0) {
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
  }
  if (colour != nullptr) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, *colour);
    label->setPalette(palette);
  }
  return label;
}

void setCaption(QLabel* label, const QString& text) {
  label->setText(text);
  label->resize(textWidth(label), label->height());
}

void fitToText(QLabel* label) {
  const int needed = textWidth(label);
  if (needed <= label->width()) return;
  // right() is x + width - 1, hence the + 1. A right-aligned label at x 100, 50 wide, that needs
  // 70 moves to 149 + 1 - 70 = 80, so its right edge stays at 150.
  const int left =
      label->alignment() & Qt::AlignRight ? label->geometry().right() + 1 - needed : label->x();
  label->setGeometry(left, label->y(), needed, label->height());
}

void fitToText(QLineEdit* edit, const QString& widest) {
  // What QLineEdit itself allows round its text: text margins, a fixed 2 pixels a side, room for
  // the caret, and the style's frame.
  const QMargins margins = edit->textMargins();
  const int text =
      edit->fontMetrics().horizontalAdvance(widest) + 2 * 2 + 1 + margins.left() + margins.right();
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
  option.state |= QStyle::State_Sunken;
  const int needed =
      edit->style()
          ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, edit->height()), edit)
          .width();
  if (needed > edit->width()) edit->resize(needed, edit->height());
}

// toInt() also gives 0 for a number too large for an int, such as 3000000000.
std::int32_t integerOf(const QString& text) { return text.trimmed().toInt(); }

}  // namespace kav
