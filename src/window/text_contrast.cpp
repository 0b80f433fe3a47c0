// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "text_contrast.h"

#include <QColor>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kav {
namespace {

double channel(double value) {
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
         0.0722 * channel(rgb.blueF());
}

// The one of white and black that reads better on colour.
QColor bestOf(const QColor& colour) {
  const QColor white(Qt::white), black(Qt::black);
  return contrastRatio(colour, white) >= contrastRatio(colour, black) ? white : black;
}

}  // namespace

double contrastRatio(const QColor& first, const QColor& second) {
  const double a = luminance(first) + 0.05;
  const double b = luminance(second) + 0.05;
  return std::max(a, b) / std::min(a, b);
}

QColor readableOn(const QColor& written, const QColor& ground) {
  const bool darkGround = bestOf(ground) == QColor(Qt::white);
  if (!darkGround || contrastRatio(written, ground) >= kReadableContrast) return written;
  // Lighter and lighter in the same hue and saturation; white at the end reads on any dark ground.
  QColor tone = written.toHsl();
  for (double lightness = tone.lightnessF(); lightness < 1; lightness += 0.01) {
    tone.setHslF(tone.hslHueF(), tone.hslSaturationF(), lightness);
    if (contrastRatio(tone, ground) >= kReadableContrast) return tone.toRgb();
  }
  return QColor(Qt::white);
}

void keepTextReadable(QWidget* widget, const QColor& written, QPalette::ColorRole textRole,
                      QPalette::ColorRole groundRole) {
  QPalette palette = widget->palette();
  palette.setColor(textRole, readableOn(written, palette.color(groundRole)));
  widget->setPalette(palette);
}

}  // namespace kav
