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

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>

#include "context.h"
#include "dialogs.h"
#include "formula_dialogs.h"
#include "group_by_rows_dialog.h"
#include "main_frame.h"
#include "messages.h"
#include "settings_sheet.h"
#include "text.h"
#include "variable_dialogs.h"
#include "views.h"
#include "zel/catalogue/catalogue.h"
#include "zel/engine/sqltext.h"
#include "zel/net/rights.h"

namespace zel::console {

namespace {

// Lets the windows lay out and paint.
void Settle(int ms = 400) {
  // Events are processed in passes of at most 20 ms rather than slept through, so paints, timers
  // and queued slots run during the wait. A slot may therefore fire in the middle of whichever
  // step called this.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Waits the default 400 ms first, so a window just shown has its final layout. A file that cannot
// be written is only reported, and the tour goes on with the next picture.
void Save(QWidget& w, const QString& dir, const char* name) {
  Settle();
  QString path = QDir(dir).filePath(QString::fromLatin1(name));
  if (!w.grab().save(path, "PNG"))
    std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
  else
    std::fprintf(stderr, "screenshot: %s\n", qPrintable(path));
}

// Each Variable of the dialog gets its value from the VariableValues text,
// entered as a person would: select the row, type, "录入"; then "确定".
int EnterValues(VariableValuesDialog& d, const QString& values) {
  Settle(200);
  // Both the values text and the name from column 0 are turned into GBK, so the lookup compares
  // the same encoding on both sides.
  const std::string text = ToGbk(values);
  for (int row = 0; row < d.list()->rowCount(); ++row) {
    // Declared anew for each row, so no value carries over from the row before.
    std::string value;
    FindVariableValue(text, ToGbk(d.list()->item(row, 0)->text()), value);
    d.list()->selectRow(row);
    d.valueEdit()->setText(FromGbk(value));
    d.enterButton()->click();
  }
  // A question raised by this click gets "yes" from the responder, because the caller holds
  // confirming_ set around this function.
  d.okButton()->click();
  return d.result();
}

}  // namespace

const char* const* DialogPictures() {
  // A caller walks the list up to the closing nullptr. DialogsStep does not read it, so a new step
  // there needs its name added here by hand. The five settings names come from one "settings"
  // step, numbered by tab.
  static const char* const kPictures[] = {"picture",
                                          "logic_link",
                                          "replace_string",
                                          "group_variables",
                                          "office_template",
                                          "auto_fill",
                                          "settings1",
                                          "settings2",
                                          "settings3",
                                          "settings4",
                                          "settings5",
                                          "user_rights",
                                          "client_ip",
                                          "task_management",
                                          "online_clients",
                                          "data_source_browser",
                                          "formula_calculator",
                                          "folder_chooser",
                                          "return_rows",
                                          "formula_generator",
                                          "tray",
                                          nullptr};
  return kPictures;
}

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
    if (!picture_.isEmpty()) return SaveDialog(d);
    if (auto* login = qobject_cast<CLoginDialog*>(&d)) {
      QString user =
          qEnvironmentVariable("ZEL_SCREENSHOT_USER", QString::fromLatin1(kRootUserName));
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
      frame_.Execute(Cmd::kChangeItem);
      Save(frame_, dir_, "item_editor.png");
      frame_.Execute(Cmd::kCloseItemEditor);
    }
    frame_.Execute(Cmd::kFormulaEditor);
    Save(frame_, dir_, "formula_editor.png");
    frame_.Execute(Cmd::kCloseFormulaEditor);
    frame_.Execute(Cmd::kDefineVariables);
    Settle(200);
    DialogsStep();
    if (runStep_) RunStep();
    frame_.close();
  });
}

int ScreenshotTour::SaveDialog(QDialog& d) {
  // A copy, because picture_ is changed below while the calculator is still open.
  const QString name = picture_;
  if (auto* sheet = qobject_cast<CRunSet*>(&d)) {
    for (int i = 0; i < sheet->tabs()->count(); ++i) {
      sheet->tabs()->setCurrentIndex(i);
      // Tabs count from 0 and files from 1, so a sheet with five tabs gives settings1.png to
      // settings5.png.
      Save(d, dir_, qPrintable(QStringLiteral("settings%1.png").arg(i + 1)));
    }
  } else {
    Save(d, dir_, qPrintable(name + QStringLiteral(".png")));
    if (auto* calc = qobject_cast<FormulaCalculatorDialog*>(&d)) {
      // The click opens the folder chooser while this call is still running. The runner then
      // enters SaveDialog again under the new name, and the calculator's name is put back
      // afterwards.
      picture_ = QStringLiteral("folder_chooser");
      calc->folderButton()->click();
      picture_ = name;
    }
  }
  // Rejected rather than accepted, so that RunSettingsCommand, for one, applies nothing from the
  // sheet.
  d.reject();
  return static_cast<int>(QDialog::Rejected);
}

void ScreenshotTour::DialogsStep() {
  auto* tree = frame_.tree();
  QTreeWidgetItem* group = tree->currentItem();
  tree->setCurrentItem(tree->root());
  Save(frame_, dir_, "picture.png");
  if (group) tree->setCurrentItem(group);
  Settle(200);
  const struct {
    Cmd cmd;
    const char* picture;
  } steps[] = {
      {Cmd::kLogicLink, "logic_link"},
      {Cmd::kReplaceString, "replace_string"},
      {Cmd::kGroupVariables, "group_variables"},
      {Cmd::kOfficeTemplate, "office_template"},
      {Cmd::kAutoFill, "auto_fill"},
      {Cmd::kSettings, "settings"},
      {Cmd::kUserRights, "user_rights"},
      {Cmd::kClientIp, "client_ip"},
      {Cmd::kTaskManager, "task_management"},
      {Cmd::kOnlineClients, "online_clients"},
      {Cmd::kDbBrowser, "data_source_browser"},
      {Cmd::kFormulaCalculator, "formula_calculator"},
  };
  for (const auto& s : steps) {
    picture_ = QString::fromLatin1(s.picture);
    frame_.Execute(s.cmd);
    picture_.clear();
  }
  // Return rows of a group-by Item of the Group (or of a made-up one), as
  // the item editor opens them.
  Item item;
  for (const Item* it : ctx_.catalogue().items().OfGroup(tree->SelectedText()))
    if (it->type == 1) item = *it;
  if (item.type != 1) {
    item.type = 1;
    item.name = "area";
    item.sql = "select region,sum(amount) from sales group by region;";
  }
  {
    GroupByRowsDialog rows(ctx_, item, item.sql, &frame_);
    picture_ = QStringLiteral("return_rows");
    ctx_.messages().Exec(rows);
    picture_.clear();
  }
  // The generator belongs to the formula editor.
  frame_.Execute(Cmd::kFormulaEditor);
  picture_ = QStringLiteral("formula_generator");
  frame_.Execute(Cmd::kGenerateFormula);
  picture_.clear();
  frame_.Execute(Cmd::kCloseFormulaEditor);
  Settle(200);
  // The tray with its menu open, as the screen shows it.
  if (QSystemTrayIcon* tray = frame_.tray(); tray && tray->contextMenu()) {
    Settle(500);
    QMenu* menu = tray->contextMenu();
    const QRect icon = tray->geometry();
    // The maximised window would cover the tray bar.
    frame_.lower();
    menu->popup(icon.isValid() ? icon.bottomLeft() : QPoint(0, 0));
    Settle(400);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QString path = QDir(dir_).filePath(QStringLiteral("tray.png"));
      if (screen->grabWindow(0).save(path, "PNG"))
        std::fprintf(stderr, "screenshot: %s\n", qPrintable(path));
    }
    menu->hide();
    frame_.raise();
  }
}

void ScreenshotTour::RunStep() {
  // Every Group of the tree runs; the first one is selected again.
  QTreeWidgetItem* root = frame_.tree()->topLevelItem(0);
  for (int i = 0; root && i < root->childCount(); ++i) {
    frame_.tree()->setCurrentItem(root->child(i));
    Settle(50);
    frame_.Execute(Cmd::kExecGroup);
  }
  if (root && root->childCount() > 0) frame_.tree()->setCurrentItem(root->child(0));
  Settle(200);
  frame_.Execute(Cmd::kStartRun);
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
