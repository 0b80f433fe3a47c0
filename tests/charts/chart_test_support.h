// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Shows a chart at a known size and lets it lay itself out, so geometry can be checked.
#pragma once

#include <QCoreApplication>
#include <QSize>
#include <QTest>
#include <QWidget>

inline bool showAt(QWidget& chart, QSize size) {
  chart.resize(size);
  chart.show();
  if (!QTest::qWaitForWindowExposed(&chart)) return false;
  QCoreApplication::processEvents();
  return true;
}
