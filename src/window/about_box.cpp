// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "about_box.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>

#include "message_boxes.h"
#include "program_info.h"

namespace {

// A line of the box: plain text, never read as rich text, and selectable for copying.
QLabel* addLine(QVBoxLayout* layout, const QString& text, const char* name, bool wrap = false) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (wrap) {
    label->setWordWrap(true);
    // Long lines wrap at about 60 characters of the box's font, whatever the screen's density.
    label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 60);
  }
  layout->addWidget(label);
  return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* AOwner) : QDialog(AOwner) {
  setObjectName("AboutBox");
  setWindowTitle("About KavPing");
  auto* layout = new QVBoxLayout(this);
  // Its size follows its texts, at any font and scale; the user need not resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  ProductName = addLine(layout, QString::fromUtf8("KavPing — Ping Internet"), "ProductName");
  QFont title = ProductName->font();
  title.setBold(true);
  title.setPointSizeF(title.pointSizeF() * 1.25);
  ProductName->setFont(title);
  Copyright = addLine(layout, QString::fromUtf8("© The KavPing contributors"), "Copyright");
  Version = addLine(
      layout, QString("Version %1 (%2)").arg(kav::program::version(), kav::program::releaseDate()),
      "Version");
  layout->addSpacing(layout->spacing() * 2);
  const QStringList licence = kav::program::licenceLines();
  Licence = addLine(layout, licence.value(0), "Licence", true);
  Warranty = addLine(layout, licence.mid(1).join(' '), "Warranty", true);
  LicenceText = addLine(layout, "The licence's text is in " + kav::program::licenceTextPath() + ".",
                        "LicenceText", true);
  QtVersion = addLine(layout, QString("Runs on Qt %1").arg(qVersion()), "QtVersion");

  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  OKButton->setAutoDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addStretch();
  layout->addSpacing(layout->spacing());
  layout->addLayout(buttons);
  hide();
}

void TAboutBox::ShowOverOwner() {
  adjustSize();
  if (parentWidget() != nullptr) kav::centreOver(*this, *parentWidget());
  // Modal to the owner's window alone, and no nested event loop: the caller goes on.
  open();
  OKButton->setFocus();
}

void TAboutBox::done(int result) {
  QDialog::done(result);
  if (parentWidget() != nullptr && parentWidget()->isVisible()) parentWidget()->activateWindow();
}
