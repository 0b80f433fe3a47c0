#include "message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>

#include <cstdio>

namespace kav {
namespace {

void moveToCentre(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const QSize size = window.frameGeometry().size();
  window.move(area.x() + (area.width() - size.width()) / 2,
              area.y() + (area.height() - size.height()) / 2);
}

// A window's final size, and its frame, are known only once it is shown: centre it again then,
// once.
class CentreOnFirstShow : public QObject {
 public:
  explicit CentreOnFirstShow(QWidget* window) : QObject(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* window = static_cast<QWidget*>(watched);
      window->removeEventFilter(this);
      QMetaObject::invokeMethod(
          window, [window] { moveToCentre(*window); }, Qt::QueuedConnection);
      deleteLater();
    }
    return false;
  }
};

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

void centreOnScreen(QWidget& window) {
  moveToCentre(window);
  window.installEventFilter(new CentreOnFirstShow(&window));
}

}  // namespace kav
