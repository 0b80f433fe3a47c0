// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// TUpDown: up and down arrows attached to an edit, as the loop setting uses them.
#pragma once

#include <QWidget>

#include <functional>

class QKeyEvent;
class QLineEdit;
class QToolButton;

// Each press moves the position by Increment within Min..Max (no wrap-around), writes it into
// the associated edit, then runs OnClick.
class TUpDown : public QWidget {
  Q_OBJECT

 public:
  enum class TUDBtnType { btNext, btPrev };

  explicit TUpDown(QWidget* parent = nullptr);

  void SetAssociate(QLineEdit* edit);
  void SetRange(int min, int max);
  void SetPosition(int position);
  int Position() const { return FPosition; }
  int Minimum() const { return FMin; }
  int Maximum() const { return FMax; }
  // Moves to position as presses would, and runs OnClick once (a screen reader setting the value).
  void MoveTo(int position);
  void SetOnClick(std::function<void(TUDBtnType)> handler) { FOnClick = std::move(handler); }

  // What a press of one arrow does.
  void Press(TUDBtnType button);

  QToolButton* UpButton() const { return FUp; }
  QToolButton* DownButton() const { return FDown; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static constexpr int kFocusFrame = 1;  // pixels

  // Presses an arrow for the Up or Down key; false for any other key.
  bool PressForKey(const QKeyEvent& event);

  QToolButton* FUp;
  QToolButton* FDown;
  QLineEdit* FAssociate = nullptr;
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  int FIncrement = 1;
  std::function<void(TUDBtnType)> FOnClick;
};
