// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "chart_image.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>

#include "round_trip_chart_view.h"

namespace kav {

namespace {

// Draws the chart through its own RenderImage into memory, then rewrites the size in the SVG's
// opening tag; the view box stays in chart pixels.
QByteArray svgImage(TRoundTripChartView* chart) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(chart->size());
  generator.setViewBox(chart->rect());
  generator.setTitle(chart->accessibleName());
  {
    // The inner block ends the painter before bytes is read: the generator writes the document out
    // only when painting ends.
    QPainter painter(&generator);
    chart->RenderImage(&painter);
  }
  // The generator gives the size in millimetres, which readers turn into pixels at differing
  // densities: the chart's own pixels say it exactly.
  static const QRegularExpression millimetres(R"(width="[\d.]+mm" height="[\d.]+mm")");
  const QString size =
      QString(R"(width="%1" height="%2")").arg(chart->width()).arg(chart->height());
  // Latin-1 gives one character a byte, so the match's offsets hold in bytes too. A 400 by 300
  // chart gets width="400" height="300"; with no match the millimetres stay.
  const auto found = millimetres.match(QString::fromLatin1(bytes.left(2048)));
  if (found.hasMatch())
    bytes.replace(found.capturedStart(), found.capturedLength(), size.toLatin1());
  return bytes;
}

}  // namespace

std::optional<QByteArray> chartImage(TRoundTripChartView* chart, const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  // Taken before the writers' formats are asked, so SVG is drawn as vectors, not from the pixmap.
  if (suffix == "svg") return svgImage(chart);
  if (suffix.isEmpty() || !QImageWriter::supportedImageFormats().contains(suffix.toLatin1()))
    return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, suffix.toLatin1());
  // A failed encoding gives the same empty result as an unknown extension.
  if (!writer.write(chart->Image().toImage())) return std::nullopt;
  return bytes;
}

QStringList imageSuffixes() {
  QStringList suffixes{"png", "jpg", "jpeg", "svg"};
  // Formats already listed are skipped: "png" is not repeated, while "bmp" is appended.
  for (const QByteArray& format : QImageWriter::supportedImageFormats())
    if (!suffixes.contains(QString::fromLatin1(format).toLower()))
      suffixes << QString::fromLatin1(format).toLower();
  return suffixes;
}

void copyChartImage(TRoundTripChartView* chart) {
  QGuiApplication::clipboard()->setPixmap(chart->Image());
}

}  // namespace kav
