// zelclientform: the form-based demonstration client of the ZEL client
// library, which it loads at run time and binds by name.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include "client_form.h"
#include "client_library.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zel::demo::ZelClientLibrary library;
  if (!library.Load()) {
    std::fprintf(stderr, "zelclientform: %s\n", library.error().toLocal8Bit().constData());
    QMessageBox::critical(nullptr, QStringLiteral("zelclientform"), library.error());
    return 1;
  }
  zel::demo::CZelClientForm form(library.api());
  form.show();
  return app.exec();
}
