// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "up_down.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

#include "application_exceptions.h"

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), FUp(new QToolButton(this)), FDown(new QToolButton(this)) {
  for (auto* button : {FUp, FDown}) {
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
  }
  FUp->setArrowType(Qt::UpArrow);
  FDown->setArrowType(Qt::DownArrow);
  FUp->setAccessibleName("Up");
  FDown->setAccessibleName("Down");
  setFocusPolicy(Qt::TabFocus);
  connect(FUp, &QToolButton::clicked, this,
          [this] { kav::runHandler([this] { Press(TUDBtnType::btNext); }); });
  connect(FDown, &QToolButton::clicked, this,
          [this] { kav::runHandler([this] { Press(TUDBtnType::btPrev); }); });
}

void TUpDown::SetAssociate(QLineEdit* edit) {
  if (FAssociate != nullptr) FAssociate->removeEventFilter(this);
  FAssociate = edit;
  if (FAssociate != nullptr) {
    FAssociate->installEventFilter(this);
    FAssociate->setText(QString::number(FPosition));
  }
}

void TUpDown::SetRange(int min, int max) {
  FMin = min;
  FMax = max;
  SetPosition(FPosition);
}

void TUpDown::SetPosition(int position) {
  const int before = FPosition;
  FPosition = std::clamp(position, FMin, FMax);
  if (FAssociate != nullptr) {
    FAssociate->setText(QString::number(FPosition));
    // The new number is ready to be typed over, as Qt's own spin boxes leave it. Qt tells screen
    // readers of the caret at its end before the text, which Orca then reads short ("10" for
    // 100): the selection that follows tells them of the whole number.
    FAssociate->selectAll();
  }
  if (FPosition != before) {
    QAccessibleValueChangeEvent event(this, FPosition);
    QAccessible::updateAccessibility(&event);
  }
}

void TUpDown::MoveTo(int position) {
  const int before = FPosition;
  SetPosition(position);
  if (FOnClick && FPosition != before)
    FOnClick(FPosition > before ? TUDBtnType::btNext : TUDBtnType::btPrev);
}

void TUpDown::Press(TUDBtnType button) {
  // A number typed into the edit is where the arrows go on from.
  if (FAssociate != nullptr) {
    bool ok = false;
    const int typed = FAssociate->text().trimmed().toInt(&ok);
    if (ok) FPosition = std::clamp(typed, FMin, FMax);
  }
  SetPosition(button == TUDBtnType::btNext ? FPosition + FIncrement : FPosition - FIncrement);
  if (FOnClick) FOnClick(button);
}

bool TUpDown::PressForKey(const QKeyEvent& event) {
  if (event.key() != Qt::Key_Up && event.key() != Qt::Key_Down) return false;
  kav::runHandler(
      [&] { Press(event.key() == Qt::Key_Up ? TUDBtnType::btNext : TUDBtnType::btPrev); });
  return true;
}

void TUpDown::keyPressEvent(QKeyEvent* event) {
  if (!PressForKey(*event)) QWidget::keyPressEvent(event);
}

void TUpDown::resizeEvent(QResizeEvent*) {
  // The arrows leave a pixel round them for the focus frame.
  const QRect inside = rect().adjusted(kFocusFrame, kFocusFrame, -kFocusFrame, -kFocusFrame);
  const int half = inside.height() / 2;
  FUp->setGeometry(inside.x(), inside.y(), inside.width(), half);
  FDown->setGeometry(inside.x(), inside.y() + half, inside.width(), inside.height() - half);
}

void TUpDown::paintEvent(QPaintEvent*) {
  // The arrows take no focus of their own; the pair shows it has the focus with a frame.
  if (!hasFocus()) return;
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::Highlight), kFocusFrame));
  painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void TUpDown::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void TUpDown::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  // The Up and Down keys in the associated edit act as the arrows.
  if (watched == FAssociate && event->type() == QEvent::KeyPress &&
      PressForKey(*static_cast<QKeyEvent*>(event)))
    return true;
  return QWidget::eventFilter(watched, event);
}
