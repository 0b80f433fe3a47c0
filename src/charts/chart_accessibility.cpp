// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "chart_accessibility.h"

#include <QAccessibleWidget>

#include "round_trip_chart_view.h"

namespace {

// Qt Charts draws on a graphics view, which screen readers see as an empty filler.
class ChartAccessible : public QAccessibleWidget {
 public:
  explicit ChartAccessible(TRoundTripChartView* view)
      : QAccessibleWidget(view, QAccessible::Chart) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description) {
      const QString values = static_cast<TRoundTripChartView*>(widget())->ValuesDescription();
      return values.isEmpty() ? QStringLiteral("No values") : values;
    }
    return QAccessibleWidget::text(t);
  }

  // The viewport and the hidden scroll bars are no parts a reader could use.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* chartFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("TRoundTripChartView")) return nullptr;
  return new ChartAccessible(static_cast<TRoundTripChartView*>(object));
}

}  // namespace

void installChartAccessibility() { QAccessible::installFactory(chartFactory); }
