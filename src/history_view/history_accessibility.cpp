// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "history_accessibility.h"

#include <QAccessibleWidget>

#include "history_time_line.h"

namespace {

// Lets Qt describe HistoryTimeLine to screen readers: historyFactory answers for that class name
// alone and returns null for others, and the description is taken from summaryText() at the moment
// it is read, so it follows the visible span with nothing cached.
class TimeLineAccessible : public QAccessibleWidget {
 public:
  explicit TimeLineAccessible(HistoryTimeLine* timeLine)
      : QAccessibleWidget(timeLine, QAccessible::Chart) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description)
      return static_cast<HistoryTimeLine*>(widget())->summaryText();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* historyFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("HistoryTimeLine")) return nullptr;
  return new TimeLineAccessible(static_cast<HistoryTimeLine*>(object));
}

}  // namespace

void installHistoryAccessibility() {
  // The static's initialiser runs once per process, however many windows call this.
  static const bool installed = [] {
    QAccessible::installFactory(historyFactory);
    return true;
  }();
  (void)installed;
}
