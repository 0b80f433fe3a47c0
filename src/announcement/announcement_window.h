// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A short message for screen readers that takes nobody's focus: a small window with the alert
// role (QAccessible::AlertMessage, "alert" over AT-SPI), named by its text, that never takes
// focus or activation and closes itself after a few seconds. Qt 6.4 has no announcement event
// and its AT-SPI bridge ignores QAccessible::Alert, so a screen reader is given a window to
// speak. The text sits in a label with the notification role, which Orca speaks as soon as it
// shows, whichever window has focus. Seen on screen too, at the bottom right of the anchor's
// window, above its status bar; clicks pass through it to what it covers. Qt Widgets, nothing of
// the program's own.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace kav {

class AnnouncementWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kShownFor{8000};

  // anchor: a widget of the window to show beside; nullptr for the primary screen.
  explicit AnnouncementWindow(QWidget* anchor = nullptr);

  // Shows text (in place of one still shown, which is announced again) for shownFor().
  void announce(const QString& text);
  QString text() const { return label_->text(); }

  void setShownFor(std::chrono::milliseconds shownFor) { shownFor_ = shownFor; }
  std::chrono::milliseconds shownFor() const { return shownFor_; }

 private:
  void place();

  QWidget* anchor_;
  QLabel* label_;
  QTimer closer_;
  std::chrono::milliseconds shownFor_ = kShownFor;
};

}  // namespace kav
