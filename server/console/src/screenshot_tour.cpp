// The screenshot tour: see screenshot_tour.h.
#include "screenshot_tour.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "context.h"
#include "dialogs.h"
#include "main_frame.h"
#include "messages.h"
#include "variable_dialogs.h"
#include "views.h"

namespace zel::console {

namespace {

// Lets the windows lay out and paint.
void Settle(int ms = 400) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void Save(QWidget& w, const QString& dir, const char* name) {
  Settle();
  QString path = QDir(dir).filePath(QString::fromLatin1(name));
  if (!w.grab().save(path, "PNG")) std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
  else std::fprintf(stderr, "screenshot: %s\n", qPrintable(path));
}

}  // namespace

ScreenshotTour::ScreenshotTour(CMainFrame& frame, ConsoleContext& ctx)
    : frame_(frame), ctx_(ctx), dir_(qEnvironmentVariable("ZEL_SCREENSHOT_DIR")) {
  if (!active()) return;
  QDir().mkpath(dir_);
  // No one answers: messages go to standard error, questions get "no".
  ctx_.messages().SetResponder([](CConsoleMessages::Kind kind, const QString& text) {
    if (kind != CConsoleMessages::Kind::Beep)
      std::fprintf(stderr, "screenshot tour: %s\n", text.toLocal8Bit().constData());
    return false;
  });
  ctx_.messages().SetDialogRunner([this](QDialog& d) {
    d.show();
    if (auto* login = qobject_cast<CLoginDialog*>(&d)) {
      QString user = qEnvironmentVariable("ZEL_SCREENSHOT_USER", QStringLiteral("root"));
      login->nameEdit()->setText(user);
      Save(d, dir_, "login.png");
      login->passwordEdit()->setText(qEnvironmentVariable("ZEL_PASSWORD"));
      login->Login();
      return d.result();
    }
    if (qobject_cast<VariableDefinitionDialog*>(&d)) Save(d, dir_, "variables.png");
    d.accept();
    return static_cast<int>(QDialog::Accepted);
  });
}

void ScreenshotTour::Begin() {
  if (!active()) return;
  QTimer::singleShot(300, &frame_, [this] {
    Settle(800);
    Save(frame_, dir_, "main.png");
    if (frame_.itemList()->rowCount() > 0) {
      frame_.itemList()->selectRow(0);
      frame_.Run(Cmd::kChangeItem);
      Save(frame_, dir_, "item_editor.png");
      frame_.Run(Cmd::kCloseItemEditor);
    }
    frame_.Run(Cmd::kFormulaEditor);
    Save(frame_, dir_, "formula_editor.png");
    frame_.Run(Cmd::kCloseFormulaEditor);
    frame_.Run(Cmd::kDefineVariables);
    Settle(200);
    frame_.close();
  });
}

}  // namespace zel::console
