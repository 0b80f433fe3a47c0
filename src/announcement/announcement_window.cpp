// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "announcement_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QScreen>
#include <QVBoxLayout>

namespace kav {

namespace {

// The label that carries the text: Orca speaks a notification when it shows.
class AnnouncementLabel : public QLabel {
 public:
  using QLabel::QLabel;
};

QAccessibleInterface* announcementAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("kav::AnnouncementWindow") && object->isWidgetType())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
  return nullptr;
}

// Named by its text, as a label is, but with the notification role.
class NotificationLabelAccessible : public QAccessibleWidget {
 public:
  explicit NotificationLabelAccessible(QLabel* label)
      : QAccessibleWidget(label, QAccessible::Notification) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* labelAccessible(const QString&, QObject* object) {
  if (auto* label = dynamic_cast<AnnouncementLabel*>(object))
    return new NotificationLabelAccessible(label);
  return nullptr;
}

constexpr int kMargin = 12;        // logical pixels from the anchor window's edge
constexpr int kBottomMargin = 36;  // and from its bottom, clear of a status bar

}  // namespace

AnnouncementWindow::AnnouncementWindow(QWidget* anchor)
    : QWidget(anchor ? anchor->window() : nullptr,
              // A tool tip's kind of window: no window manager gives it focus (on X11 it is
              // override-redirect), and it stays above the user's window. Clicks pass through
              // it to what it covers.
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                  Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput),
      anchor_(anchor),
      label_(new AnnouncementLabel) {
  static const bool installed = [] {
    QAccessible::installFactory(announcementAccessible);
    QAccessible::installFactory(labelAccessible);
    return true;
  }();
  Q_UNUSED(installed);
  setObjectName("AnnouncementWindow");
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setWindowTitle("Alert");

  auto* frame = new QFrame;
  frame->setFrameShape(QFrame::Box);
  auto* inner = new QVBoxLayout(frame);
  label_->setObjectName("AnnouncementText");
  label_->setWordWrap(true);
  label_->setTextFormat(Qt::PlainText);  // a host text is never markup
  label_->setFocusPolicy(Qt::NoFocus);
  inner->addWidget(label_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);
  // A window's own colour, so that a dark palette gives light text on dark.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::ToolTipBase);
  label_->setForegroundRole(QPalette::ToolTipText);

  closer_.setSingleShot(true);
  connect(&closer_, &QTimer::timeout, this, &QWidget::hide);
}

void AnnouncementWindow::announce(const QString& text) {
  label_->setText(text);
  setAccessibleName(text);
  // Shown again, so that a screen reader hears the new text as a new alert.
  if (isVisible()) hide();
  adjustSize();
  place();
  show();
  closer_.start(shownFor_);
}

void AnnouncementWindow::place() {
  const QWidget* window = anchor_ ? anchor_->window() : nullptr;
  const QRect area = window && window->isVisible()
                         ? window->frameGeometry()
                         : (screen() ? screen()->availableGeometry() : QRect());
  if (area.isEmpty()) return;
  const int width = qMin(sizeHint().width(), area.width() - 2 * kMargin);
  resize(width, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
  // At the bottom right, above a status bar: the controls at the top stay in sight.
  move(area.right() - kMargin - frameGeometry().width(),
       area.bottom() - kBottomMargin - frameGeometry().height());
}

}  // namespace kav
