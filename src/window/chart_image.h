// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A chart as an image: copied to the clipboard, or saved as SVG or in any format Qt's image
// writers know (PNG, JPEG, BMP, ...), by the file's extension.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class TRoundTripChartView;

namespace kav {

// The chart as it shows, at its size, in the format that path's extension names; nothing for
// an extension that names no format written here.
std::optional<QByteArray> chartImage(TRoundTripChartView* chart, const QString& path);

// The extensions chartImage writes, lower case, PNG, JPEG and SVG first.
QStringList imageSuffixes();

// Copies the chart's image to the clipboard.
void copyChartImage(TRoundTripChartView* chart);

}  // namespace kav
