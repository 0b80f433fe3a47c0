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

// The form fixes some text colours (navy, teal, red) for the light ground it was drawn on. On a
// light ground the colour stays as written. On a dark one (a dark desktop palette), a colour that
// reads worse than kReadableContrast there becomes a lighter tone of its own hue that reads well
// enough: the form's look, turned for the dark, with no ground of its own.
QColor readableOn(const QColor& written, const QColor& ground);

// Gives widget's textRole the written colour as it reads on the widget's groundRole.
void keepTextReadable(QWidget* widget, const QColor& written, QPalette::ColorRole textRole,
                      QPalette::ColorRole groundRole);

}  // namespace kav
