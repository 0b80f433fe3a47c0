// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>

#include <cstdio>

namespace kav {
namespace {

// The middle of the screen's available area (without the desktop's panels), which the window
// never outgrows, frame included; or the middle of owner's window where there is one.
void moveToCentre(QWidget& window, const QWidget* owner) {
  QRect area;
  if (owner != nullptr) {
    area = owner->window()->frameGeometry();
  } else {
    const QScreen* screen = window.screen();
    if (screen == nullptr) return;
    area = screen->availableGeometry();
    const QSize frame = window.frameGeometry().size() - window.size();
    const QSize room = area.size() - frame;
    if (window.width() > room.width() || window.height() > room.height())
      window.resize(window.size().boundedTo(room));
  }
  const QSize size = window.frameGeometry().size();
  window.move(area.x() + (area.width() - size.width()) / 2,
              area.y() + (area.height() - size.height()) / 2);
}

// A window's final size, and its frame, are known only once it is shown: centre it again then,
// once.
class CentreOnFirstShow : public QObject {
 public:
  CentreOnFirstShow(QWidget* window, const QWidget* owner) : QObject(window), owner_(owner) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* window = static_cast<QWidget*>(watched);
      window->removeEventFilter(this);
      QMetaObject::invokeMethod(
          window, [window, owner = owner_] { moveToCentre(*window, owner); }, Qt::QueuedConnection);
      deleteLater();
    }
    return false;
  }

 private:
  QPointer<const QWidget> owner_;
};

void centre(QWidget& window, const QWidget* owner) {
  moveToCentre(window, owner);
  window.installEventFilter(new CentreOnFirstShow(&window, owner));
}

}  // namespace

bool haveWidgetApplication() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void showMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void showExceptionBox(const std::exception& error) {
  if (!haveWidgetApplication()) {
    std::fprintf(stderr, "%s\n", error.what());
    return;
  }
  showMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(),
                 QString::fromLocal8Bit(error.what()));
}

void centreOnScreen(QWidget& window) { centre(window, nullptr); }

void centreOver(QWidget& window, const QWidget& owner) { centre(window, &owner); }

}  // namespace kav
