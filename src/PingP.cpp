/*
 * Gives the window its title and starting size, still resizable.
 */
#include "PingP.h"

TPingForm::TPingForm(QWidget* parent) : QWidget(parent) {
  setWindowTitle("Ping Internet  Tarvo");
  resize(510, 509);
}
