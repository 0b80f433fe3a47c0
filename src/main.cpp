#include <QApplication>

#include "PingP.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TPingForm form;
  form.show();
  return app.exec();
}
