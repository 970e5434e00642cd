// zelclientdlg: the dialog-based demonstration client of the ZEL client
// library (linked at build time).
#include <QApplication>

#include "client_dlg.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zel::demo::CZelClientDlg dialog;
  dialog.exec();
  return 0;
}
