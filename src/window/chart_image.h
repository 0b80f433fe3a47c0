// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A chart as an image: copied to the clipboard, or saved as PNG or SVG.
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace kav {

// The chart as it shows, at its size, as PNG bytes; or as SVG when svg is true.
QByteArray chartImage(QWidget* chart, bool svg);

// Copies the chart's image to the clipboard.
void copyChartImage(QWidget* chart);

}  // namespace kav
