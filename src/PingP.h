// TPingForm: the main window.
#pragma once

#include <QWidget>

class TPingForm : public QWidget {
  Q_OBJECT
 public:
  explicit TPingForm(QWidget* parent = nullptr);
};
