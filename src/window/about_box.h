// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// TAboutBox: the information window. A title, two credit lines, a version label and an OK
// button; below them the licence, where its text is, and the Qt the program runs on. It is
// created hidden at start-up, after the main window it belongs to, and shown from there.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  // AOwner: the main window, which the box is modal to and centred over.
  explicit TAboutBox(QWidget* AOwner);

  QLabel* ProductName;  // "KavPing — Ping Internet"
  QLabel* Copyright;    // "© The KavPing contributors"
  QLabel* Version;
  QLabel* Licence;      // the licence's short name
  QLabel* Warranty;     // free software, no warranty
  QLabel* LicenceText;  // where the licence's text is
  QLabel* QtVersion;
  QPushButton* OKButton;

  // Shows the box modal to its owner and centred over it, and returns at once; OK, Enter and
  // Escape close it.
  void ShowOverOwner();

 protected:
  // Closed, the box hands the keyboard back to its owner, with or without a window manager.
  void done(int result) override;
};
