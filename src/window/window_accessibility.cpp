// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "window_accessibility.h"

#include <QAccessibleWidget>
#include <QFrame>

#include <algorithm>

#include "application_exceptions.h"
#include "up_down.h"

// Supplies the accessible objects that Qt hands to screen readers for some of the window's
// widgets. Once installWindowAccessibility has registered windowControlsFactory, Qt calls it with
// a class name and an object, and gets back an adapter or null. The adapters hold no values of
// their own: each request reads the live widget, so there is nothing to keep in step. Changes to
// the spin button go back through TUpDown's own methods, inside runHandler.
TValueLabel::TValueLabel(QLabel* caption, QWidget* parent) : QLabel(parent), FCaption(caption) {}

namespace kav {
namespace {

class UpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit UpDownAccessible(TUpDown* upDown) : QAccessibleWidget(upDown, QAccessible::SpinBox) {}

  // Qt gets the value interface as a bare void pointer, so the cast to that base must happen here:
  // with two base classes, their addresses within the object differ.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // The arrows themselves are reached through the spin button's actions, not as buttons.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return QString::number(upDown()->Position());
    return QAccessibleWidget::text(t);
  }

  QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
  void doAction(const QString& name) override {
    if (name == increaseAction())
      runHandler([this] { upDown()->Press(TUpDown::TUDBtnType::btNext); });
    if (name == decreaseAction())
      runHandler([this] { upDown()->Press(TUpDown::TUDBtnType::btPrev); });
  }

  QVariant currentValue() const override { return upDown()->Position(); }
  // MoveTo clamps to the range and runs OnClick only if the position changed: with 0 to 100, a
  // request for 250 at position 40 sets 100 and runs it once. A value that is not a number
  // converts to 0.
  void setCurrentValue(const QVariant& value) override {
    runHandler([&] { upDown()->MoveTo(value.toInt()); });
  }
  QVariant maximumValue() const override { return upDown()->Maximum(); }
  QVariant minimumValue() const override { return upDown()->Minimum(); }
  // Matches TUpDown's FIncrement, which is 1; the two must change together.
  QVariant minimumStepSize() const override { return 1; }

 private:
  TUpDown* upDown() const { return static_cast<TUpDown*>(widget()); }
};

class ValueLabelAccessible : public QAccessibleWidget {
 public:
  explicit ValueLabelAccessible(TValueLabel* label)
      : QAccessibleWidget(label, QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      return name.isEmpty() ? label()->text() : name;
    }
    return QAccessibleWidget::text(t);
  }

  // The caption is added only when the caller's match asks for labels and the widget has one,
  // since the constructor accepts a null caption.
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    auto found = QAccessibleWidget::relations(match);
    if ((match & QAccessible::Label) && label()->Caption() != nullptr)
      found.append({QAccessible::queryAccessibleInterface(label()->Caption()), QAccessible::Label});
    return found;
  }

 private:
  TValueLabel* label() const { return static_cast<TValueLabel*>(widget()); }
};

// A label with a name of its own ("Statistics") whose shown text is the figures. Screen readers
// read a label by its name alone, so it is a paragraph whose text they read as displayed.
class NamedTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit NamedTextAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Paragraph) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // A negative endOffset means the end of the text. The start is clamped first because it is the
  // lower bound for the end, so the length is never negative. For "12 ms", offsets 3 and 99 give
  // "ms", and 4 and 2 give an empty string.
  QString text(int startOffset, int endOffset) const override {
    const QString shown = label()->text();
    startOffset = std::clamp(startOffset, 0, int(shown.size()));
    endOffset =
        std::clamp(endOffset < 0 ? int(shown.size()) : endOffset, startOffset, int(shown.size()));
    return shown.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return int(label()->text().size()); }
  // Read only, without a caret or a selection.
  void selection(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  // Reports the whole text as one run without attributes, whatever offset is asked for.
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

 private:
  QLabel* label() const { return static_cast<QLabel*>(widget()); }
};

// Qt tries an object's own class name first, then those of its base classes, until a factory
// returns an interface. Null leaves the object to the other factories and Qt's defaults.
QAccessibleInterface* windowControlsFactory(const QString& className, QObject* object) {
  if (!object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (className == QLatin1String("TUpDown"))
    return new UpDownAccessible(static_cast<TUpDown*>(widget));
  if (className == QLatin1String("TValueLabel"))
    return new ValueLabelAccessible(static_cast<TValueLabel*>(widget));
  // The match is by name alone, so RunPanel must stay a QLabel for this cast to hold.
  if (className == QLatin1String("RunPanel"))
    return new NamedTextAccessible(static_cast<QLabel*>(widget));
  // Subclasses such as QLabel also arrive here under the name "QFrame", so comparing the
  // meta-object keeps them from becoming panes. A frame that is itself a window keeps Qt's role.
  if (className == QLatin1String("QFrame") && !widget->isWindow() &&
      widget->metaObject() == &QFrame::staticMetaObject)
    return new QAccessibleWidget(widget, QAccessible::Pane);
  return nullptr;
}

}  // namespace

// Call this before anything asks for these widgets' interfaces: Qt caches the one it first creates
// for an object.
void installWindowAccessibility() { QAccessible::installFactory(windowControlsFactory); }

}  // namespace kav
