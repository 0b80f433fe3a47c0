// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "chart_image.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <QWidget>

namespace kav {

QByteArray chartImage(QWidget* chart, bool svg) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (svg) {
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(chart->size());
    generator.setViewBox(chart->rect());
    generator.setTitle(chart->accessibleName());
    {
      QPainter painter(&generator);
      chart->render(&painter);
    }
    // The generator gives the size in millimetres, which readers turn into pixels at differing
    // densities: the chart's own pixels say it exactly.
    static const QRegularExpression millimetres(R"(width="[\d.]+mm" height="[\d.]+mm")");
    const QString size =
        QString(R"(width="%1" height="%2")").arg(chart->width()).arg(chart->height());
    const auto found = millimetres.match(QString::fromLatin1(bytes.left(2048)));
    if (found.hasMatch())
      bytes.replace(found.capturedStart(), found.capturedLength(), size.toLatin1());
  } else {
    chart->grab().save(&buffer, "PNG");
  }
  return bytes;
}

void copyChartImage(QWidget* chart) { QGuiApplication::clipboard()->setPixmap(chart->grab()); }

}  // namespace kav
