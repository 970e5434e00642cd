// The screenshot tour: see screenshot_tour.h.
#include "screenshot_tour.h"

#include <QCoreApplication>
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidgetItem>
#include <cstdio>

#include "context.h"
#include "dialogs.h"
#include "main_frame.h"
#include "messages.h"
#include "text.h"
#include "variable_dialogs.h"
#include "views.h"
#include "zel/engine/sqltext.h"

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

// Each Variable of the dialog gets its value from the VariableValues text,
// entered as a person would: select the row, type, "录入"; then "确定".
int EnterValues(VariableValuesDialog& d, const QString& values) {
  Settle(200);
  const std::string text = ToGbk(values);
  for (int row = 0; row < d.list()->rowCount(); ++row) {
    std::string value;
    FindVariableValue(text, ToGbk(d.list()->item(row, 0)->text()), value);
    d.list()->selectRow(row);
    d.valueEdit()->setText(FromGbk(value));
    d.enterButton()->click();
  }
  d.okButton()->click();
  return d.result();
}

}  // namespace

ScreenshotTour::ScreenshotTour(CMainFrame& frame, ConsoleContext& ctx)
    : frame_(frame),
      ctx_(ctx),
      dir_(qEnvironmentVariable("ZEL_SCREENSHOT_DIR")),
      runStep_(qEnvironmentVariableIsSet("ZEL_SCREENSHOT_RUN")),
      runValues_(qEnvironmentVariable("ZEL_SCREENSHOT_RUN")) {
  if (!active()) return;
  QDir().mkpath(dir_);
  // No one answers: messages go to standard error, questions get "no" (but
  // the value entry's own confirmation).
  ctx_.messages().SetResponder([this](CConsoleMessages::Kind kind, const QString& text) {
    if (kind != CConsoleMessages::Kind::Beep)
      std::fprintf(stderr, "screenshot tour: %s\n", text.toLocal8Bit().constData());
    return kind == CConsoleMessages::Kind::Question && confirming_;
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
    if (auto* values = qobject_cast<VariableValuesDialog*>(&d)) {
      confirming_ = true;
      int r = EnterValues(*values, runValues_);
      confirming_ = false;
      return r;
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
    if (runStep_) RunStep();
    frame_.close();
  });
}

void ScreenshotTour::RunStep() {
  // Every Group of the tree runs; the first one is selected again.
  QTreeWidgetItem* root = frame_.tree()->topLevelItem(0);
  for (int i = 0; root && i < root->childCount(); ++i) {
    frame_.tree()->setCurrentItem(root->child(i));
    Settle(50);
    frame_.Run(Cmd::kExecGroup);
  }
  if (root && root->childCount() > 0) frame_.tree()->setCurrentItem(root->child(0));
  Settle(200);
  frame_.Run(Cmd::kStartRun);
  if (!ctx_.RunInProgress()) {
    std::fprintf(stderr, "screenshot tour: the Run did not start\n");
    return;
  }
  Settle(1000);
  Save(frame_, dir_, "run.png");
  bool ok = false;
  const int limit = qEnvironmentVariableIntValue("ZEL_SCREENSHOT_RUN_WAIT", &ok);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < (ok && limit > 0 ? limit : 120) * 1000LL) {
    Settle(100);
    if (!ctx_.RunInProgress() && frame_.action(Cmd::kViewResults)->isEnabled()) {
      Settle(300);
      std::fprintf(stderr, "screenshot tour: the Run has ended\n");
      return;
    }
  }
  std::fprintf(stderr, "screenshot tour: the Run did not end in time\n");
}

}  // namespace zel::console
