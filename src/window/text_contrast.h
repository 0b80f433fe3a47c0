// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Keeping the form's fixed text colours readable on a dark desktop palette.
#pragma once

#include <QPalette>

class QColor;
class QWidget;

namespace kav {

// The contrast ratio of two colours as WCAG 2 defines it, from 1 (the same) to 21 (black and
// white).
double contrastRatio(const QColor& first, const QColor& second);

// The least contrast normal text needs (WCAG 2 level AA).
inline constexpr double kReadableContrast = 4.5;

// The form fixes some text colours (navy, teal, red) for the light ground it was drawn on.
// Where the palette gives the widget a dark ground (textRole on groundRole) and the fixed colour
// reads worse than kReadableContrast on it, the widget gets a ground of its own: white or black,
// whichever reads better. On a light ground the widget is left as it is.
void keepTextReadable(QWidget* widget, QPalette::ColorRole textRole,
                      QPalette::ColorRole groundRole);

}  // namespace kav
