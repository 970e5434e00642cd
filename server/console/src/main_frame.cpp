// The console's main window: panes, commands, enable rules, tray, close and
// shutdown, and the run engine's port.
#include "main_frame.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <filesystem>

#include "browser_dialogs.h"
#include "connection_test.h"
#include "context.h"
#include "dialogs.h"
#include "formula_dialogs.h"
#include "icons.h"
#include "zel/admin/item_rules.h"
#include "logic_link_dialog.h"
#include "messages.h"
#include "office_dialogs.h"
#include "replace_string_dialog.h"
#include "sample_view.h"
#include "settings_sheet.h"
#include "sql_ctr.h"
#include "task_dialogs.h"
#include "text.h"
#include "user_dialogs.h"
#include "variable_dialogs.h"
#include "views.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/catalogue/variables.h"
#include "zel/server/server.h"
#include "zel/engine/run_driver.h"
#include "zel/server/startup.h"
#include "zel/engine/run_engine.h"
#include "zel/fields.h"
#include "zel/net/rights.h"
#include "zel/textfile.h"

namespace zel::console {

namespace fs = std::filesystem;

// Builds the console's main window and joins its commands, panes and locks with the run engine.
// Menu and tool bar commands go through Run, which tests the enable flag and the user's right,
// calls Dispatch and then updates the save flag. SetPaneMode swaps the widgets of the two right
// panes, and mode_ tells which of their pointers are set. An open editor holds its part of the
// start gate, while a Run switches the editing commands off. The engine's notifications arrive in
// the OnRun methods, and StartUp and Shutdown pass through the server's sequences with
// ConsoleFrontEnd as the console's side.
QString ConsoleTitle() { return G("ZEL应用服务器") + QStringLiteral("ZELAS(3.0)"); }

// ---- The command table

struct CMainFrame::CommandInfo {
  Cmd cmd;
  const char* text;
  char right;   // the right letter checked first; 0: none
  int initial;  // -1 always enabled, 0 off, 1 on
  int glyph;    // tool bar picture, -1 none
};

namespace {

constexpr int kAlways = -1;
constexpr int kNoGlyph = -1;

#define G_(g) static_cast<int>(Glyph::g)

}  // namespace

const CMainFrame::CommandInfo& CMainFrame::Info(Cmd cmd) {
  static const CommandInfo kTable[] = {
      {Cmd::kSaveChanges, "保存改变", 0, 0, G_(kSave)},
      {Cmd::kStartRun, "开始运行", RightRunItems, 1, G_(kRun)},
      {Cmd::kDefineVariables, "变量定义", RightDefineVariables, 1, G_(kVariables)},
      {Cmd::kSettings, "参数设置", 0, 1, G_(kSettings)},
      {Cmd::kTaskManager, "任务管理", 0, kAlways, kNoGlyph},
      {Cmd::kUserRights, "用户权限管理", RightChangeRights, kAlways, kNoGlyph},
      {Cmd::kOnlineClients, "查看在线客户", 0, kAlways, kNoGlyph},
      {Cmd::kClientIp, "客户端IP地址管理", RightClientAddresses, kAlways, kNoGlyph},
      {Cmd::kResetSystem, "恢复系统", 0, 0, G_(kReset)},
      {Cmd::kExit, "退出", 0, kAlways, kNoGlyph},
      {Cmd::kDbBrowser, "库结构浏览", 0, kAlways, G_(kBrowse)},
      {Cmd::kAddGroup, "增加组", RightEditGroups, 1, G_(kAddGroup)},
      {Cmd::kDeleteGroup, "删除组", RightEditGroups, 1, G_(kDeleteGroup)},
      {Cmd::kExecGroup, "执行该组", 0, 1, G_(kExecGroup)},
      {Cmd::kNoExecGroup, "不执行该组", 0, 1, G_(kNoExecGroup)},
      {Cmd::kLogicLink, "设置逻辑链", RightLogicLink, 1, kNoGlyph},
      {Cmd::kGroupVariables, "查询组的变量", 0, kAlways, kNoGlyph},
      {Cmd::kReplaceString, "替换串", RightEditItems, 1, G_(kReplace)},
      {Cmd::kAddItem, "增加项目", RightEditItems, 1, G_(kAddItem)},
      {Cmd::kChangeItem, "修改项目", RightEditItems, 1, G_(kChangeItem)},
      {Cmd::kDeleteItem, "删除项目", RightEditItems, 1, G_(kDeleteItem)},
      {Cmd::kExecSql, "执行SQL", 0, 0, G_(kExecSql)},
      {Cmd::kCloseItemEditor, "关闭项目编辑器", 0, 0, G_(kCloseItemEditor)},
      {Cmd::kFormulaEditor, "公式编辑器", RightEditFormulas, 1, G_(kFormulaEditor)},
      {Cmd::kGenerateFormula, "自动生成公式", 0, 0, G_(kGenerateFormula)},
      {Cmd::kFormulaCalculator, "公式运算器", RightFormulaCalculator, 1, G_(kCalculator)},
      {Cmd::kSaveFormula, "保存公式", 0, 0, G_(kSaveFormula)},
      {Cmd::kCloseFormulaEditor, "关闭公式编辑器", 0, 0, G_(kCloseFormulaEditor)},
      {Cmd::kOfficeTemplate, "设置Office模板", RightFillTemplates, 1, G_(kOfficeTemplate)},
      {Cmd::kAutoFill, "自动填注器", RightAutoFill, 1, G_(kAutoFill)},
      {Cmd::kToolBar, "工具栏", 0, 1, kNoGlyph},
      {Cmd::kStatusBar, "状态栏", 0, 1, kNoGlyph},
      {Cmd::kViewRunLog, "查看运行日志", 0, 0, G_(kRunLog)},
      {Cmd::kViewResults, "查看运行结果", 0, 0, G_(kResults)},
      {Cmd::kHelpTopics, "帮助主题", 0, kAlways, kNoGlyph},
      {Cmd::kAbout, "关于 ZEL...", 0, kAlways, G_(kAbout)},
      {Cmd::kExecItem, "执行该项", 0, 1, kNoGlyph},
      {Cmd::kNoExecItem, "不执行该项", 0, 1, kNoGlyph},
      {Cmd::kRenameGroup, "修改组名", RightEditGroups, kAlways, kNoGlyph},
  };
  static_assert(std::size(kTable) == static_cast<std::size_t>(Cmd::kCount));
  return kTable[static_cast<std::size_t>(cmd)];
}
#undef G_

// ---- Construction

CMainFrame::CMainFrame(ConsoleContext& ctx, QWidget* parent) : QMainWindow(parent), ctx_(ctx) {
  // The order of the Build calls matters: the menus and the tool bar take their entries from
  // actions_, and the popup menus are handed to tree_ and list_, so views and actions must exist
  // before them.
  setWindowIcon(ProgramIcon());
  setWindowTitle(QStringLiteral("ZEL"));
  BuildViews();
  BuildActions();
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
}

CMainFrame::~CMainFrame() {
  if (tray_) tray_->hide();
}

bool CMainFrame::shutDown() const { return shutDown_; }

void CMainFrame::BuildViews() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const int screenHeight = screen ? screen->geometry().height() : 768;
  main_ = new QSplitter(Qt::Horizontal, this);
  tree_ = new CNUVTree(ctx_, main_);
  right_ = new QSplitter(Qt::Vertical, main_);
  upper_ = new QStackedWidget(right_);
  lower_ = new QStackedWidget(right_);
  list_ = new CNUVView(ctx_, upper_);
  fire_ = new CFire(lower_);
  upper_->addWidget(list_);
  lower_->addWidget(fire_);
  right_->setChildrenCollapsible(false);
  main_->setChildrenCollapsible(false);
  main_->addWidget(tree_);
  main_->addWidget(right_);
  // The sizes come from the screen's height, with 768 assumed when there is no screen.
  // ShowMainWindowStep sets the tree's width again once the window has its real size.
  main_->setSizes({screenHeight * 2 / 10, screenHeight * 8 / 10});
  right_->setSizes({screenHeight * 5 / 10, 90});
  // With stretch 1 against 0, height gained when the window grows goes to the upper pane, and the
  // lower one keeps its own.
  right_->setStretchFactor(0, 1);
  right_->setStretchFactor(1, 0);
  // Handle 1 is the bar between the upper and lower pane. It starts locked, and SetPaneMode frees
  // it for the two editors.
  right_->handle(1)->setEnabled(false);
  setCentralWidget(main_);

  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { OnTreeSelectionChanged(); });
  connect(list_, &CNUVView::rowDoubleClicked, this, &CMainFrame::ListDoubleClicked);
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { ListPopupAt(p); });
}

void CMainFrame::BuildActions() {
  for (int i = 0; i < static_cast<int>(Cmd::kCount); ++i) {
    Cmd cmd = static_cast<Cmd>(i);
    const CommandInfo& info = Info(cmd);
    auto* a = new QAction(G(info.text), this);
    if (info.glyph >= 0) a->setIcon(ToolIcon(static_cast<Glyph>(info.glyph)));
    a->setIconVisibleInMenu(false);
    connect(a, &QAction::triggered, this, [this, cmd] { Execute(cmd); });
    actions_[static_cast<std::size_t>(i)] = a;
    flags_[static_cast<std::size_t>(i)] = info.initial != 0;
    a->setEnabled(info.initial != 0);
  }
  action(Cmd::kToolBar)->setCheckable(true);
  action(Cmd::kToolBar)->setChecked(true);
  action(Cmd::kStatusBar)->setCheckable(true);
  action(Cmd::kStatusBar)->setChecked(true);
  action(Cmd::kHelpTopics)->setShortcut(QKeySequence(Qt::Key_F1));
  action(Cmd::kHelpTopics)->setShortcutContext(Qt::ApplicationShortcut);

  // F6 and Shift+F6: the next and the previous pane.
  auto cycle = [this](int step) {
    QList<QWidget*> panes = {tree_, upper_->currentWidget(), lower_->currentWidget()};
    int at = 0;
    for (int i = 0; i < panes.size(); ++i)
      if (panes[i] && (panes[i] == focusWidget() || panes[i]->isAncestorOf(focusWidget()))) at = i;
    for (int k = 1; k <= panes.size(); ++k) {
      QWidget* next = panes[(at + step * k + panes.size() * 2) % panes.size()];
      if (next && next->isEnabled()) {
        next->setFocus();
        return;
      }
    }
  };
  auto* nextPane = new QAction(this);
  nextPane->setShortcut(QKeySequence(Qt::Key_F6));
  connect(nextPane, &QAction::triggered, this, [cycle] { cycle(1); });
  auto* previousPane = new QAction(this);
  previousPane->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
  connect(previousPane, &QAction::triggered, this, [cycle] { cycle(-1); });
  addAction(nextPane);
  addAction(previousPane);
}

void CMainFrame::BuildMenus() {
  QMenuBar* bar = menuBar();
  auto fill = [this](QMenu* m, std::initializer_list<Cmd> cmds) {
    for (Cmd c : cmds) m->addAction(action(c));
  };
  QMenu* file = bar->addMenu(G("文件(&F)"));
  fill(file,
       {Cmd::kSaveChanges, Cmd::kStartRun, Cmd::kDefineVariables, Cmd::kSettings, Cmd::kTaskManager,
        Cmd::kUserRights, Cmd::kOnlineClients, Cmd::kClientIp, Cmd::kResetSystem});
  file->addSeparator();
  fill(file, {Cmd::kExit});
  fill(bar->addMenu(G("数据库(&D)")), {Cmd::kDbBrowser});
  fill(bar->addMenu(G("项目组(&G)")),
       {Cmd::kAddGroup, Cmd::kDeleteGroup, Cmd::kExecGroup, Cmd::kNoExecGroup, Cmd::kLogicLink,
        Cmd::kGroupVariables, Cmd::kReplaceString});
  fill(bar->addMenu(G("项目(&I)")),
       {Cmd::kAddItem, Cmd::kChangeItem, Cmd::kDeleteItem, Cmd::kExecSql, Cmd::kCloseItemEditor});
  fill(bar->addMenu(G("公式(&P)")),
       {Cmd::kFormulaEditor, Cmd::kGenerateFormula, Cmd::kFormulaCalculator, Cmd::kSaveFormula,
        Cmd::kCloseFormulaEditor});
  fill(bar->addMenu(G("办公室(&O)")), {Cmd::kOfficeTemplate, Cmd::kAutoFill});
  fill(bar->addMenu(G("查看(&V)")),
       {Cmd::kToolBar, Cmd::kStatusBar, Cmd::kViewRunLog, Cmd::kViewResults});
  QMenu* help = bar->addMenu(G("帮助(&H)"));
  fill(help, {Cmd::kHelpTopics, Cmd::kAbout});

  // The popup menus of the tree and of the item list.
  treeMenu_ = new QMenu(this);
  treeMenu_->setObjectName(QStringLiteral("tree"));
  fill(treeMenu_,
       {Cmd::kExecGroup, Cmd::kNoExecGroup, Cmd::kAddGroup, Cmd::kDeleteGroup, Cmd::kRenameGroup});
  treeMenu_->addSeparator();
  fill(treeMenu_, {Cmd::kAddItem, Cmd::kFormulaEditor, Cmd::kLogicLink, Cmd::kOfficeTemplate});
  tree_->SetPopupMenu(treeMenu_);

  listMenu_ = new QMenu(this);
  listMenu_->setObjectName(QStringLiteral("list"));
  // The list's own entries: their messages differ from the main menu's.
  auto listEntry = [this](Cmd cmd, std::function<void()> fn) {
    // These entries are actions of their own and do not pass through Run. The slot therefore
    // repeats its steps: flag, right, the work, then the save flag, with a test for a running Run
    // in front.
    QAction* a = listMenu_->addAction(G(Info(cmd).text));
    connect(a, &QAction::triggered, this, [this, cmd, fn] {
      if (ctx_.RunInProgress()) return;
      if (!flag(cmd)) return;
      if (!CheckRight(cmd)) return;
      fn();
      SyncSaveFlag();
    });
    // The entry follows its command's enable flag.
    connect(action(cmd), &QAction::changed, a,
            [a, src = action(cmd)] { a->setEnabled(src->isEnabled()); });
    // The connection above reports later changes alone, so the present state is copied once by
    // hand.
    a->setEnabled(action(cmd)->isEnabled());
  };
  listEntry(Cmd::kExecItem, [this] { ExecItem(true); });
  listEntry(Cmd::kNoExecItem, [this] { ExecItem(false); });
  listEntry(Cmd::kDeleteItem, [this] {
    // The row is tested here to give the popup's own message; DeleteItemCommand itself returns
    // silently when nothing is selected.
    int row = list_->SelectedRow();
    if (row < 0) {
      ctx_.messages().Message(G("没有选中项目!"));
      return;
    }
    DeleteItemCommand();
  });
  listEntry(Cmd::kChangeItem, [this] {
    int row = list_->SelectedRow();
    if (row < 0) {
      ctx_.messages().Message(G("没有选中项目!"));
      return;
    }
    ChangeItemCommand();
  });
  list_->SetPopupMenu(listMenu_);
}

void CMainFrame::BuildToolBar() {
  toolBar_ = addToolBar(QStringLiteral("tools"));
  toolBar_->setObjectName(QStringLiteral("toolbar"));
  toolBar_->setIconSize(QSize(24, 24));
  toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
  toolBar_->setMovable(true);
  const std::initializer_list<std::initializer_list<Cmd>> groups = {
      {Cmd::kSaveChanges, Cmd::kDefineVariables, Cmd::kStartRun, Cmd::kDbBrowser, Cmd::kSettings,
       Cmd::kResetSystem},
      {Cmd::kAddGroup, Cmd::kExecGroup, Cmd::kNoExecGroup, Cmd::kDeleteGroup, Cmd::kReplaceString},
      {Cmd::kAddItem, Cmd::kChangeItem, Cmd::kDeleteItem, Cmd::kExecSql, Cmd::kCloseItemEditor},
      {Cmd::kFormulaEditor, Cmd::kGenerateFormula, Cmd::kFormulaCalculator, Cmd::kSaveFormula,
       Cmd::kCloseFormulaEditor},
      {Cmd::kOfficeTemplate, Cmd::kAutoFill, Cmd::kViewRunLog, Cmd::kViewResults, Cmd::kAbout}};
  bool firstGroup = true;
  for (const auto& g : groups) {
    if (!firstGroup) toolBar_->addSeparator();
    firstGroup = false;
    for (Cmd c : g) toolBar_->addAction(action(c));
  }
}

void CMainFrame::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  paneMessage_ = new QLabel(this);
  paneMessage_->setObjectName(QStringLiteral("pane0"));
  paneServer_ = new QLabel(this);
  paneServer_->setObjectName(QStringLiteral("pane1"));
  paneServer_->setFixedWidth(150);
  paneRun_ = new QLabel(this);
  paneRun_->setObjectName(QStringLiteral("pane2"));
  paneRun_->setFixedWidth(70);
  bar->addWidget(paneMessage_, 1);
  bar->addPermanentWidget(paneServer_);
  bar->addPermanentWidget(paneRun_);
  for (const char* key : {"CAP", "NUM", "SCRL"}) {
    auto* indicator = new QLabel(QString::fromLatin1(key), this);
    indicator->setEnabled(false);
    bar->addPermanentWidget(indicator);
  }
}

void CMainFrame::BuildTray() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(TrayIcon(false), this);
  tray_->setToolTip(windowTitle().left(63));
  trayMenu_ = new QMenu(this);
  trayMenu_->setObjectName(QStringLiteral("notify"));
  connect(trayMenu_->addAction(G("显示窗口")), &QAction::triggered, this,
          &CMainFrame::TrayShowWindow);
  connect(trayMenu_->addAction(G("查看在线客户")), &QAction::triggered, this,
          [this] { Execute(Cmd::kOnlineClients); });
  connect(trayMenu_->addAction(G("退出系统")), &QAction::triggered, this, &CMainFrame::TrayExit);
  tray_->setContextMenu(trayMenu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::DoubleClick) TrayDoubleClick();
    if (r == QSystemTrayIcon::Context && isVisible()) {
      raise();
      activateWindow();
    }
  });
  tray_->show();
}

// ---- Start-up

// The console as the start-up sequence's front-end.
class CMainFrame::ConsoleFrontEnd : public FrontEnd {
 public:
  ConsoleFrontEnd(CMainFrame& frame, bool splash) : frame_(frame), splash_(splash) {}
  bool Login(Server&) override { return frame_.LoginStep(); }
  void ShowMainWindow(Server&) override { frame_.ShowMainWindowStep(); }
  void ListenerReady(Server&) override { frame_.ListenerReadyStep(); }
  void ShowSplash(Server&) override {
    if (splash_) frame_.ShowSplashStep();
  }
  void RemoveTrayIcon(Server&) override { frame_.RemoveTrayIcon(); }

 private:
  CMainFrame& frame_;
  bool splash_;
};

// Runs the server's start-up with this window as its front-end and turns the outcome into a
// StartResult; a result that is neither ready nor a login left by the user counts as failed. The
// start check handed to the server holds the gate itself and does not capture the window.
CMainFrame::StartResult CMainFrame::StartUp(bool splash) {
  front_ = std::make_unique<ConsoleFrontEnd>(*this, splash);
  // The network service and the task threads take the check with them when
  // they start (steps 12 and 13): it must be in place before.
  ctx_.server().SetCanStartRun([gate = ctx_.sharedStartGate()] { return gate->CanStartRun(); });
  int r = RunStartup(ctx_.server(), *front_);
  if (r == kStartupReady) return kStarted;
  return r == kStartupLoginLeft ? kLoginQuit : kFailed;
}

// Returns false when the dialog is left without being accepted, which tells the start-up sequence
// that nobody logged in.
bool CMainFrame::LoginStep() {
  CLoginDialog login(ctx_, this);
  // The window is not shown yet: the dialog takes the middle of the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    login.adjustSize();
    login.move(screen->availableGeometry().center() - login.rect().center());
  }
  return ctx_.messages().Exec(login) == QDialog::Accepted;
}

// The tree is filled before the tray icon appears, so by the time the tray's menu can be used the
// window has its first contents.
void CMainFrame::ShowMainWindowStep() {
  setWindowTitle(ConsoleTitle());
  // Without a window manager "maximised" means nothing: take the screen's
  // size first.
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen) setGeometry(screen->availableGeometry());
  showMaximized();
  // The tree is two tenths of the screen height wide, whatever the window.
  const int screenHeight = screen ? screen->geometry().height() : 768;
  const int treeWidth = screenHeight * 2 / 10;
  // On a screen 1080 high the tree gets 216 and the right side the rest; max keeps that rest at 1
  // or more in a window narrower than the tree.
  main_->setSizes({treeWidth, std::max(1, main_->width() - treeWidth)});
  FirstUpdate();
  BuildTray();
}

void CMainFrame::ListenerReadyStep() {
  listenerStarted_ = true;
  paneServer_->setText(G("服务器准备就绪"));
}

void CMainFrame::ShowSplashStep() {
  auto* s = new SplashWindow;
  connect(s, &SplashWindow::closed, this, [this] { update(); });
  s->Start();
}

// The pointer is cleared after the delete, because a late OnTrayPicture or a minimise still tests
// tray_.
void CMainFrame::RemoveTrayIcon() {
  if (!tray_) return;
  tray_->hide();
  delete tray_;
  tray_ = nullptr;
}

// Selecting the first Group normally leads to OnTreeSelectionChanged through the tree's signal. In
// the case without Groups the handler is called directly, so it does not depend on the current
// node having changed; a second call finds the picture shown and does nothing.
void CMainFrame::FirstUpdate() {
  tree_->FillGroupTree();
  tree_->SelectFirstGroup();
  // No Group the user may see: the root is selected and shows its picture,
  // which switches the item commands off.
  if (!tree_->firstGroupNode()) {
    tree_->setCurrentItem(tree_->root());
    OnTreeSelectionChanged();
  }
}

// ---- Flags

bool CMainFrame::flag(Cmd cmd) const {
  // Commands marked kAlways ignore flags_, and SetFlag returns early for them, so a list given to
  // SetFlags may name one without effect.
  if (Info(cmd).initial == kAlways) return true;
  return flags_[static_cast<std::size_t>(cmd)];
}

// The flag and the action's enabled state are set together. Code that enabled the action directly
// would leave Run refusing the command.
void CMainFrame::SetFlag(Cmd cmd, bool on) {
  if (Info(cmd).initial == kAlways) return;
  flags_[static_cast<std::size_t>(cmd)] = on;
  action(cmd)->setEnabled(on);
}

void CMainFrame::SetFlags(std::initializer_list<Cmd> cmds, bool on) {
  for (Cmd c : cmds) SetFlag(c, on);
}

// Saving is on exactly while the Catalogue has unsaved changes. Code that changes the Catalogue
// outside Run has to call this itself, as the popup entries and the rename callback do.
void CMainFrame::SyncSaveFlag() { SetFlag(Cmd::kSaveChanges, ctx_.catalogue().changed()); }

// A command without a right letter is open to whoever is logged in. A refusal shows its own
// message, so callers just stop.
bool CMainFrame::CheckRight(Cmd cmd) {
  char right = Info(cmd).right;
  if (right == 0 || ctx_.HasRight(right)) return true;
  ctx_.messages().Message(G("用户无权!"));
  return false;
}

// What is switched off while either editor is open. Starting a Run is among them, and so are the
// commands that would open another editor or change the Groups and Items under this one.
void CMainFrame::EditingSet(bool on) {
  SetFlags(
      {Cmd::kAddGroup, Cmd::kDeleteGroup, Cmd::kExecGroup, Cmd::kNoExecGroup, Cmd::kFormulaEditor,
       Cmd::kReplaceString, Cmd::kStartRun, Cmd::kAddItem, Cmd::kChangeItem, Cmd::kDeleteItem},
      on);
}

// The commands a Run switches off and ResetConsole / CancelRunStart switch on.
void CMainFrame::RunCommandSet(bool on) {
  SetFlags({Cmd::kStartRun, Cmd::kExecItem, Cmd::kNoExecItem, Cmd::kAddItem, Cmd::kChangeItem,
            Cmd::kOfficeTemplate, Cmd::kLogicLink, Cmd::kAutoFill, Cmd::kDeleteItem, Cmd::kSettings,
            Cmd::kDefineVariables, Cmd::kAddGroup, Cmd::kDeleteGroup, Cmd::kExecGroup,
            Cmd::kNoExecGroup, Cmd::kFormulaEditor, Cmd::kFormulaCalculator, Cmd::kReplaceString},
           on);
}

bool CMainFrame::ClaimStartGate(StartRunGate::Reason reason) {
  StartRunGate& gate = ctx_.startGate();
  gate.Set(reason, true);
  // A client or task Run whose start check came before the claim has set
  // the Run's part by the end of its RunMutex section; its notification to
  // this thread may still be on its way.
  bool running;
  {
    LockUnlessHeld lock(ctx_.run().RunMutex);
    running = gate.Has(StartRunGate::kRun);
  }
  if (!running) return true;
  gate.Set(reason, false);
  return false;
}

// Called after the editor is fully open. The tree is disabled because another selection would
// change the Group under the editor.
void CMainFrame::ItemEditorOpened() {
  SetFlags({Cmd::kCloseItemEditor, Cmd::kExecSql}, true);
  EditingSet(false);
  tree_->setEnabled(false);
}

// Undoes ItemEditorOpened and releases the gate last, once the commands and the tree are back, so
// that Runs may start again.
void CMainFrame::ItemEditorClosed() {
  SetFlags({Cmd::kCloseItemEditor, Cmd::kExecSql}, false);
  EditingSet(true);
  tree_->setEnabled(true);
  ctx_.startGate().Set(StartRunGate::kItemEditor, false);
}

void CMainFrame::FormulaEditorOpened() {
  SetFlags({Cmd::kCloseFormulaEditor, Cmd::kSaveFormula, Cmd::kGenerateFormula}, true);
  EditingSet(false);
  tree_->setEnabled(false);
}

void CMainFrame::FormulaEditorClosed() {
  SetFlags({Cmd::kCloseFormulaEditor, Cmd::kSaveFormula, Cmd::kGenerateFormula}, false);
  EditingSet(true);
  tree_->setEnabled(true);
  ctx_.startGate().Set(StartRunGate::kFormulaEditor, false);
}

// The log and the results are switched off too while a Run goes on; OnRunEnded brings them back.
void CMainFrame::RunStartedRule() {
  RunCommandSet(false);
  SetFlags({Cmd::kViewRunLog, Cmd::kViewResults}, false);
  tree_->setEnabled(false);
}

// The picture stands for the root, where no Group is chosen, so the commands that need a Group's
// Items go off while it is shown.
void CMainFrame::PictureShown(bool shown) {
  SetFlags({Cmd::kAddItem, Cmd::kChangeItem, Cmd::kDeleteItem, Cmd::kFormulaEditor}, !shown);
}

// Brings the window back to its idle state, after a Run or by the reset command. Status 2 is the
// empty text, so it clears the pane.
void CMainFrame::ResetConsole() {
  RunCommandSet(true);
  SetFlag(Cmd::kResetSystem, false);
  SetRunStatus(2);
  tree_->setEnabled(true);
  list_->SetResetWidths();
  // This must come before RefillItemList, which does nothing while runShown_ is set and would
  // leave the Run's rows in the list.
  runShown_ = false;
  fire_->SetRunning(false);
  if (mode_ == kNormal) RefillItemList();
}

// For a Run that was announced but did not go ahead. It differs from OnRunEnded in leaving the log
// and result commands off, and it does not touch the status text.
void CMainFrame::CancelRunStart() {
  RunCommandSet(true);
  SetFlags({Cmd::kViewRunLog, Cmd::kViewResults}, false);
  tree_->setEnabled(true);
  list_->SetResetWidths();
  runShown_ = false;
  fire_->SetRunning(false);
  if (mode_ == kNormal) RefillItemList();
}

// Numbers outside 0 to 7 are ignored and the old text stays. The editors use 0 and 1 to show
// whether their text is locked.
void CMainFrame::SetRunStatus(int n) {
  static const char* const kTexts[] = {"锁定",     "非锁定",   "",         "取数完成",
                                       "运算启动", "运算完成", "填表启动", "运行结束"};
  if (n < 0 || n >= static_cast<int>(std::size(kTexts))) return;
  paneRun_->setText(G(kTexts[n]));
}

void CMainFrame::SetRunStatusText(const QString& text) { paneRun_->setText(text); }

QString CMainFrame::runStatusText() const { return paneRun_->text(); }
QString CMainFrame::serverStatusText() const { return paneServer_->text(); }

// ---- The run engine's notifications

void CMainFrame::OnRunStarted() {
  // A Run saves unsaved Catalogue changes before it starts.
  SyncSaveFlag();
  RunStartedRule();
  list_->SetRunWidths();
  // Set before OnRunQueueChanged below, which returns at once while this is false, so that the
  // first rows appear without waiting for a change.
  runShown_ = true;
  fire_->SetRunning(true);
  OnRunQueueChanged();
}

// ResetConsole does not touch the two view commands, so they are switched on here; from now on the
// finished Run's log and files can be opened.
void CMainFrame::OnRunEnded() {
  SetFlags({Cmd::kViewRunLog, Cmd::kViewResults}, true);
  ResetConsole();
}

void CMainFrame::OnRunQueueChanged() {
  if (!runShown_ || refreshPosted_) return;
  refreshPosted_ = true;
  // Coalesce bursts of changes; never wait for RunMutex on the console
  // thread while an engine thread might hold it.
  QTimer::singleShot(20, this, [this] {
    refreshPosted_ = false;
    if (!runShown_) return;
    RunEngine& run = ctx_.run();
    // On the console thread RunMutex may be held already (a console Run's
    // start runs its value dialog with it held).
    std::vector<RunQueueRow> rows;
    {
      LockUnlessHeld lock(run.RunMutex, std::try_to_lock);
      if (!lock.held()) {
        OnRunQueueChanged();
        return;
      }
      const RunQueue& q = run.queue();
      rows.reserve(q.RowCount());
      for (std::size_t r = 0; r < q.RowCount(); ++r) rows.push_back(q.Row(static_cast<int>(r)));
    }
    if (mode_ == kNormal) list_->ShowRows(rows);
    int done = 0;
    for (const RunQueueRow& row : rows) {
      const std::string& s = row[kColStatus];
      if (s != kStatusWait && s != kStatusRunning) ++done;
    }
    fire_->SetProgress(done, static_cast<int>(rows.size()));
  });
}

void CMainFrame::OnTrayPicture(bool busy) {
  if (tray_) tray_->setIcon(TrayIcon(busy));
}

// ---- Panes

void CMainFrame::SetPaneMode(PaneMode mode) {
  // Asking for the present mode does nothing at all; in particular kNormal does not refill the
  // list a second time. Use RefillItemList for that.
  if (mode == mode_) return;
  // Leave the old mode. Widgets go with deleteLater: the call may come from
  // one of their own buttons.
  switch (mode_) {
    case kItemEditor:
      upper_->removeWidget(sqlView_);
      lower_->removeWidget(form_);
      sqlView_->hide();
      form_->hide();
      sqlView_->deleteLater();
      form_->deleteLater();
      // The members become null at once, although the widgets live on until the event loop deletes
      // them. Commands such as ExecSqlCommand test these pointers and so do not reach a closed
      // editor.
      sqlView_ = nullptr;
      form_ = nullptr;
      break;
    case kFormulaEditor:
      upper_->removeWidget(formulaView_);
      lower_->removeWidget(listb_);
      formulaView_->hide();
      listb_->hide();
      formulaView_->deleteLater();
      listb_->deleteLater();
      formulaView_ = nullptr;
      listb_ = nullptr;
      break;
    case kPicture:
      upper_->removeWidget(picture_);
      picture_->hide();
      picture_->deleteLater();
      picture_ = nullptr;
      // Switches the item commands back on. An editor opened afterwards switches them off again
      // through its own Opened method.
      PictureShown(false);
      break;
    case kNormal:
      break;
  }
  mode_ = mode;
  int lowerHeight = 90;
  switch (mode) {
    case kNormal:
      upper_->setCurrentWidget(list_);
      lower_->setCurrentWidget(fire_);
      RefillItemList();
      break;
    case kItemEditor:
      sqlView_ = new CSampleView(ctx_, CSampleView::Mode::kSql, upper_);
      // The form is given editor_ as it stands, so OpenItemEditor must have filled it before it
      // asks for this mode. The return column list needs formulaGroup_ in the same way.
      form_ = new CSqlCtr(ctx_, *this, editor_, lower_);
      connect(sqlView_, &CSampleView::lockChanged, this,
              [this](bool locked) { SetRunStatus(locked ? 0 : 1); });
      connect(form_, &CSqlCtr::itemStored, this, &CMainFrame::SyncSaveFlag);
      upper_->addWidget(sqlView_);
      lower_->addWidget(form_);
      upper_->setCurrentWidget(sqlView_);
      lower_->setCurrentWidget(form_);
      lowerHeight = 210;
      break;
    case kFormulaEditor:
      formulaView_ = new CSampleView(ctx_, CSampleView::Mode::kFormula, upper_);
      listb_ = new CListb(ctx_, formulaGroup_, lower_);
      connect(formulaView_, &CSampleView::lockChanged, this,
              [this](bool locked) { SetRunStatus(locked ? 0 : 1); });
      connect(listb_, &QTableWidget::cellDoubleClicked, this,
              [this](int row, int) { ReturnColumnDoubleClicked(row); });
      upper_->addWidget(formulaView_);
      lower_->addWidget(listb_);
      upper_->setCurrentWidget(formulaView_);
      lower_->setCurrentWidget(listb_);
      lowerHeight = 230;
      break;
    case kPicture:
      picture_ = new CWindow((ctx_.home().dir() / "pic" / "zel.gif").string(), upper_);
      upper_->addWidget(picture_);
      upper_->setCurrentWidget(picture_);
      // The picture replaces the upper pane alone; the lower one keeps the progress view.
      lower_->setCurrentWidget(fire_);
      PictureShown(true);
      break;
  }
  // The bar between the right panes moves only under the editors.
  right_->handle(1)->setEnabled(mode == kItemEditor || mode == kFormulaEditor);
  // Before the first layout the pane may have hardly any height, and then three times the lower
  // height serves as the total. For the item editor, 700 gives 490 and 210, while 30 gives 630 and
  // so 420 and 210.
  int total = right_->height() > lowerHeight ? right_->height() : lowerHeight * 3;
  right_->setSizes({total - lowerHeight, lowerHeight});
}

// The list is emptied first, so a Group that cannot be found leaves an empty list and not the rows
// of the one before.
void CMainFrame::ShowGroupItems(const std::string& group) {
  list_->Empty();
  ctx_.catalogue().LoadItems(group);
  if (const Group* g = ctx_.catalogue().groups().Find(group))
    list_->FillItemList(group, g->itemCount);
}

void CMainFrame::RefillItemList() {
  // During a Run the list shows the run queue, and a refill would overwrite it with a Group's
  // Items; ResetConsole refills it at the end.
  if (runShown_) return;
  if (tree_->RootSelected() || !tree_->currentItem()) {
    list_->Empty();
    return;
  }
  ShowGroupItems(tree_->SelectedText());
}

// The root shows the picture and a Group its Items. Leaving the picture goes through SetPaneMode,
// and the early return there avoids filling the list twice.
void CMainFrame::OnTreeSelectionChanged() {
  if (!tree_->currentItem()) return;
  if (tree_->RootSelected()) {
    if (mode_ != kPicture) SetPaneMode(kPicture);
    return;
  }
  if (mode_ == kPicture) {
    SetPaneMode(kNormal);
    return;  // mode 0 refills the list
  }
  std::string group = tree_->SelectedText();
  // The Items are loaded in any mode, but the list is emptied and filled only when it is the pane
  // in use and holds no Run rows.
  if (mode_ == kNormal && !runShown_) list_->Empty();
  ctx_.catalogue().LoadItems(group);
  if (mode_ == kNormal && !runShown_) {
    if (const Group* g = ctx_.catalogue().groups().Find(group))
      list_->FillItemList(group, g->itemCount);
  }
}

void CMainFrame::SelectTreeGroup(const std::string& group) { tree_->SelectGroup(group); }

// The pane goes first and the commands come back after it, so nothing can be started from the
// menus while the editor's widgets are still in place.
void CMainFrame::CloseItemEditorPane() {
  SetPaneMode(kNormal);
  ItemEditorClosed();
  SyncSaveFlag();
}

// ---- Commands

void CMainFrame::Execute(Cmd cmd) {
  if (!flag(cmd)) return;
  if (!CheckRight(cmd)) return;
  Dispatch(cmd);
  SyncSaveFlag();
}

// Carries out a command without asking for flag or right; Run has done that. A new command needs a
// case here and a row in the table of Info.
void CMainFrame::Dispatch(Cmd cmd) {
  switch (cmd) {
    case Cmd::kSaveChanges:
      SaveChanges();
      break;
    case Cmd::kStartRun:
      StartRunCommand();
      break;
    case Cmd::kDefineVariables:
      DefineVariables();
      break;
    case Cmd::kResetSystem:
      ResetConsole();
      break;
    case Cmd::kExit:
      // Goes through closeEvent, so an open editor or a Run in progress can still refuse the exit.
      close();
      break;
    case Cmd::kAddGroup:
      AddGroupCommand();
      break;
    case Cmd::kDeleteGroup:
      DeleteGroupCommand();
      break;
    case Cmd::kExecGroup:
      ExecGroup(true);
      break;
    case Cmd::kNoExecGroup:
      ExecGroup(false);
      break;
    case Cmd::kRenameGroup:
      RenameGroupCommand();
      break;
    case Cmd::kAddItem:
      AddItemCommand();
      break;
    case Cmd::kChangeItem:
      if (list_->SelectedRow() < 0) {
        ctx_.messages().Message(G("没有项目被选中!"));
        break;
      }
      ChangeItemCommand();
      break;
    case Cmd::kDeleteItem:
      if (list_->SelectedRow() < 0) {
        ctx_.messages().Message(G("没有选中的项目!"));
        break;
      }
      DeleteItemCommand();
      break;
    case Cmd::kExecSql:
      ExecSqlCommand();
      break;
    case Cmd::kCloseItemEditor:
      CloseItemEditorCommand();
      break;
    case Cmd::kFormulaEditor:
      OpenFormulaEditor();
      break;
    case Cmd::kSaveFormula:
      SaveFormula();
      break;
    case Cmd::kCloseFormulaEditor:
      CloseFormulaEditorCommand();
      break;
    case Cmd::kToolBar:
      toolBar_->setVisible(!toolBar_->isVisible());
      // A checkable action toggles its own mark when triggered. Setting the mark from the bar's
      // visibility keeps the two in step.
      action(Cmd::kToolBar)->setChecked(toolBar_->isVisible());
      break;
    case Cmd::kStatusBar:
      statusBar()->setVisible(!statusBar()->isVisible());
      action(Cmd::kStatusBar)->setChecked(statusBar()->isVisible());
      break;
    case Cmd::kViewRunLog:
      ViewRunLog();
      break;
    case Cmd::kViewResults:
      ViewResults();
      break;
    case Cmd::kHelpTopics:
      HelpTopics();
      break;
    case Cmd::kAbout: {
      CAboutDialog about(this);
      ctx_.messages().Exec(about);
      break;
    }
    case Cmd::kExecItem:
      ExecItem(true);
      break;
    case Cmd::kNoExecItem:
      ExecItem(false);
      break;
    case Cmd::kTaskManager: {
      TaskManagementDialog dialog(ctx_, this);
      ctx_.messages().Exec(dialog);
      break;
    }
    case Cmd::kOnlineClients: {
      OnlineClientsDialog dialog(ctx_, this);
      ctx_.messages().Exec(dialog);
      break;
    }
    case Cmd::kSettings:
      RunSettingsCommand(ctx_, this);
      break;
    case Cmd::kUserRights: {
      UserRightsDialog dialog(ctx_, this);
      ctx_.messages().Exec(dialog);
      break;
    }
    case Cmd::kClientIp: {
      ClientIpDialog dialog(ctx_, this);
      ctx_.messages().Exec(dialog);
      break;
    }
    case Cmd::kOfficeTemplate: {
      OfficeTemplateDialog dialog(
          ctx_, tree_->currentItem() ? tree_->SelectedText() : std::string(), this);
      // The dialog has filled its Groups in the constructor; when the user may use none, it is
      // dropped without being shown.
      if (dialog.HasGroups()) ctx_.messages().Exec(dialog);
      SyncSaveFlag();
      break;
    }
    case Cmd::kAutoFill: {
      AutoFillDialog dialog(ctx_, this);
      ctx_.messages().Exec(dialog);
      break;
    }
    case Cmd::kLogicLink: {
      LogicLinkDialog dialog(
          ctx_, tree_->currentItem() ? tree_->SelectedText() : CNUVTree::kRootText, this);
      if (dialog.HasGroups()) ctx_.messages().Exec(dialog);
      break;
    }
    case Cmd::kGenerateFormula: {
      // formulaView_ is set here: this command starts switched off, and its flag is on only
      // between FormulaEditorOpened and FormulaEditorClosed.
      FormulaGeneratorDialog dialog(ctx_, formulaView_, this);
      ctx_.messages().Exec(dialog);
      break;
    }
    case Cmd::kFormulaCalculator:
      RunFormulaCalculatorCommand(ctx_, this);
      break;
    case Cmd::kDbBrowser: {
      DataSourceBrowserDialog dialog(ctx_, this);
      ctx_.messages().Exec(dialog);
      break;
    }
    case Cmd::kGroupVariables: {
      GroupVariablesDialog dialog(ctx_, this);
      ctx_.messages().Exec(dialog);
      break;
    }
    case Cmd::kReplaceString: {
      // The callback lets the dialog have a Group's Items shown again in the list after their
      // texts were replaced.
      ReplaceStringDialog dialog(
          ctx_, tree_->currentItem() ? tree_->SelectedText() : std::string(),
          [this](const std::string& group) { ShowGroupItems(group); }, this);
      if (dialog.HasGroups()) ctx_.messages().Exec(dialog);
      break;
    }
    case Cmd::kCount:
      break;
  }
}

// The result is 0 or a negative code: -1 names the settings file in its message and -2 the folder
// of the Item files. The cursor is restored before a message appears, so the box is not shown with
// the wait cursor.
void CMainFrame::SaveChanges() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int rc = ctx_.catalogue().SaveCatalogue();
  QApplication::restoreOverrideCursor();
  // The changes stay in memory (and "保存改变" on) for another try.
  if (rc == -1)
    ctx_.messages().Message(G("保存改变失败!不能写入参数文件:\n") +
                            PathText(ctx_.home().SettingsFile()));
  else if (rc == -2)
    ctx_.messages().Message(G("保存改变失败!不能写入组的项目文件(在") +
                            PathText(ctx_.home().dir() / "group") + G("中)"));
}

void CMainFrame::StartRunCommand() { ctx_.server().driver().StartConsoleRun(); }

void CMainFrame::DefineVariables() {
  VariableDefinitionDialog dialog(ctx_, this);
  ctx_.messages().Exec(dialog);
}

void CMainFrame::AddGroupCommand() {
  std::string selected = tree_->RootSelected() ? std::string() : tree_->SelectedText();
  CAddGroupDialog dialog(
      ctx_, selected,
      [this] {
        tree_->FillGroupTree();
        tree_->SelectFirstGroup();
        tree_->setFocus();
        SyncSaveFlag();
      },
      this);
  ctx_.messages().Exec(dialog);
}

// The root cannot be deleted. If the Catalogue does not delete the Group, nothing here changes;
// otherwise the count in the settings goes down by one, and the tree and the list are rebuilt from
// what is left.
void CMainFrame::DeleteGroupCommand() {
  if (!tree_->currentItem() || tree_->RootSelected()) return;
  std::string name = tree_->SelectedText();
  if (!ctx_.catalogue().DeleteGroup(name)) return;
  ctx_.settings().groupcount -= 1;
  tree_->FillGroupTree();
  tree_->SelectFirstGroup();
  tree_->setFocus();
  RefillItemList();
}

void CMainFrame::ExecGroup(bool on) {
  if (!tree_->currentItem() || tree_->RootSelected()) return;
  std::string name = Fit(tree_->SelectedText(), 30);
  const Group* g = ctx_.catalogue().groups().Find(name);
  if (!g) return;
  // A Group already in the wanted state is left alone, so the Catalogue is not called and the list
  // is not refilled for nothing.
  if ((g->execute == 1) == on) return;
  ctx_.catalogue().SetGroupExecute(name, on);
  ShowGroupItems(name);
  tree_->SetPicture(tree_->currentItem(), on ? 0 : 1);
}

void CMainFrame::RenameGroupCommand() {
  if (!tree_->currentItem() || tree_->RootSelected()) return;
  // The tree edits the label and calls back with both names. The callback's result tells it
  // whether the new label may stay, so a rename refused by the Catalogue must return false.
  tree_->StartRename([this](const std::string& oldName, const std::string& newName) {
    bool ok = ctx_.catalogue().RenameGroup(oldName, newName);
    SyncSaveFlag();
    // The list's rows carry the group name: they are refilled under the new
    // one (the label is accepted when this returns).
    if (ok && mode_ == kNormal && !runShown_) ShowGroupItems(newName);
    return ok;
  });
}

void CMainFrame::OpenItemEditor(ItemEditorMode mode, const std::string& item, int position) {
  if (!ClaimStartGate(StartRunGate::kItemEditor)) return;
  editor_ = ItemEditorState{};
  editor_.mode = mode;
  editor_.group = tree_->SelectedText();
  editor_.itemName = item;
  editor_.position = position;
  SetPaneMode(kItemEditor);
  if (mode == ItemEditorMode::kAdding) sqlView_->SetTextGbk(NewItemText());
  if (ctx_.settings().locked == 1) sqlView_->Lock();
  // Without a Group to put the Item in the editor does not open. Its message
  // box lets the tree change the pane meanwhile: the editor's widgets may be
  // gone when it returns.
  if (!form_->FirstUpdate() || mode_ != kItemEditor) {
    if (mode_ == kItemEditor) SetPaneMode(kNormal);
    ctx_.startGate().Set(StartRunGate::kItemEditor, false);
    return;
  }
  ItemEditorOpened();
  sqlView_->setFocus();
}

void CMainFrame::AddItemCommand() { OpenItemEditor(ItemEditorMode::kAdding, std::string(), 0); }

void CMainFrame::ChangeItemCommand() {
  int row = list_->SelectedRow();
  if (row < 0) return;
  OpenItemEditor(ItemEditorMode::kChanging, list_->Cell(row, kColItemName), row + 1);
}

void CMainFrame::DeleteItemCommand() {
  int row = list_->SelectedRow();
  if (row < 0) return;
  std::string group = list_->Cell(row, kColGroupName);
  // A row may carry no group name; the Group selected in the tree is then the one the Item belongs
  // to.
  if (group.empty()) group = tree_->SelectedText();
  if (!ctx_.catalogue().DeleteItem(group, list_->Cell(row, kColItemName), row + 1)) return;
  RefillItemList();
}

// Runs the SQL as it stands in the editor, with the form's connection, and appends the output to
// the same text. No output leaves the text as it is.
void CMainFrame::ExecSqlCommand() {
  if (!sqlView_ || !form_) return;
  std::string output;
  TestEditorSql(ctx_, form_->PlainConnect(), sqlView_->TextGbk(), output);
  if (!output.empty()) sqlView_->AppendGbk(output);
}

// Just asks the form to close. The pane itself is closed by CloseItemEditorPane, so the form can
// still deal with unsaved input before that.
void CMainFrame::CloseItemEditorCommand() {
  if (form_) form_->RequestClose();
}

// A Group may name its own formula file; otherwise the name is the Group's with ".exp" added, so
// Group "sales" uses "sales.exp". Reading and saving both come here and so agree on the file.
std::string CMainFrame::FormulaPath() const {
  const Group* g = ctx_.catalogue().groups().Find(formulaGroup_);
  std::string file = g && !g->formulaFile.empty() ? g->formulaFile : formulaGroup_ + ".exp";
  return ctx_.home().GroupFile(file).string();
}

void CMainFrame::OpenFormulaEditor() {
  if (!tree_->currentItem() || tree_->RootSelected()) return;
  if (!ClaimStartGate(StartRunGate::kFormulaEditor)) return;
  // Set before SetPaneMode, which gives it to the list of return columns, and before FormulaPath,
  // which looks the Group up by it.
  formulaGroup_ = tree_->SelectedText();
  ctx_.catalogue().LoadItems(formulaGroup_);
  SetPaneMode(kFormulaEditor);
  std::string text;
  // The text starts empty and the result is not tested, so a file that cannot be read does not
  // keep the editor from opening.
  ReadWholeFile(FormulaPath(), text);
  formulaView_->SetTextGbk(text);
  // The comparison at closing is against the text as the editor holds it.
  formulaSaved_ = formulaView_->TextGbk();
  formulaView_->MoveCaretToEnd();
  listb_->FillReturnColumns();
  if (ctx_.settings().locked == 1) {
    formulaView_->Lock();
    SetRunStatus(0);
  } else {
    SetRunStatus(1);
  }
  FormulaEditorOpened();
  formulaView_->setFocus();
}

// The file gets CR LF line ends, but formulaSaved_ keeps the editor's own form, because closing
// compares it with TextGbk. After a failed write it stays unchanged, so the text still counts as
// modified.
void CMainFrame::SaveFormula() {
  if (!formulaView_) return;
  std::string text = formulaView_->TextGbk();
  if (!ReplaceFileAtomically(FormulaPath(), ToCrLf(text))) {
    ctx_.messages().Message(G("保存文件失败!"));
    return;
  }
  formulaSaved_ = text;
}

void CMainFrame::CloseFormulaEditorCommand() {
  if (!formulaView_) return;
  // The texts are compared, not a modified mark: an edit that was taken back by hand does not lead
  // to the question.
  if (formulaView_->TextGbk() != formulaSaved_ && ctx_.messages().AskYesNo("公式已改变.保存吗?"))
    SaveFormula();
  SetPaneMode(kNormal);
  FormulaEditorClosed();
}

// Inserts the Item's name at the caret: type 0 gives "A." and type 1 gives "A()." for an Item A,
// and other types insert nothing. A caret in a column below 7 makes the double click do nothing.
void CMainFrame::ReturnColumnDoubleClicked(int row) {
  if (!formulaView_ || !listb_) return;
  if (formulaView_->CaretColumn() < 7) return;
  int type = listb_->RowType(row);
  QString name = FromGbk(listb_->RowItemName(row));
  if (type == 0) {
    formulaView_->InsertAtCaret(name + QStringLiteral("."));
  } else if (type == 1) {
    formulaView_->InsertAtCaret(name + QStringLiteral("()."), 2);
  } else {
    return;
  }
  formulaView_->setFocus();
}

void CMainFrame::ViewRunLog() {
  fs::path dir;
  {
    LockUnlessHeld lock(ctx_.run().RunMutex);
    dir = ctx_.run().state().WorkDirectory;
  }
  const fs::path log = dir / "log.txt";
  std::error_code ec;
  if (dir.empty() || !fs::is_regular_file(log, ec)) {
    ctx_.messages().Message(G("运行日志不存在!") +
                            (dir.empty() ? QString() : QLatin1Char('\n') + PathText(log)));
    return;
  }
  ctx_.messages().Open(log, G("不能打开运行日志(没有可用的打开程序),文件在:"));
}

void CMainFrame::ViewResults() {
  fs::path dir;
  {
    LockUnlessHeld lock(ctx_.run().RunMutex);
    dir = ctx_.run().state().WorkDirectory;
  }
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) {
    ctx_.messages().Message(G("文件夹不存在!") +
                            (dir.empty() ? QString() : QLatin1Char('\n') + PathText(dir)));
    return;
  }
  ctx_.messages().Open(dir, G("不能打开文件夹(没有可用的打开程序),它在:"));
}

// The second place is relative to the program's own folder: for a program in /opt/zel/bin it is
// /opt/zel/share/zel/help/zel.html. That path is returned without a test, so the caller checks it
// and can name it in its message.
fs::path HelpPage(const Home& home) {
  // A home may carry its own page; else the one installed beside the program.
  std::error_code ec;
  fs::path own = home.dir() / "help" / "zel.html";
  if (fs::is_regular_file(own, ec)) return own;
  const fs::path program = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
  return (program.parent_path() / "share" / "zel" / "help" / "zel.html").lexically_normal();
}

void CMainFrame::HelpTopics() {
  const fs::path help = HelpPage(ctx_.home());
  std::error_code ec;
  if (!fs::is_regular_file(help, ec)) {
    ctx_.messages().Message(G("没有找到帮助文件:\n") + PathText(help));
    return;
  }
  ctx_.messages().Open(help, G("不能打开帮助(没有可用的打开程序),帮助文件在:"));
}

void CMainFrame::ExecItem(bool on) {
  if (ctx_.RunInProgress()) return;
  int row = list_->SelectedRow();
  if (row < 0) {
    ctx_.messages().Message(G("没有选中项目!"));
    return;
  }
  std::string group = list_->Cell(row, kColGroupName);
  std::string name = list_->Cell(row, kColItemName);
  if (!on &&
      ctx_.catalogue().ItemLogicLinkMembership(group, name) == LogicLinkMembership::kInLink) {
    ctx_.messages().Message(G("该项目在逻辑链中,必须执行!"));
    return;
  }
  list_->SetCell(row, kColExecute, on ? "Yes" : "No");
  if (Item* it = ctx_.catalogue().items().Find(group, name)) it->execute = on ? 1 : 0;
}

// ---- Item list mouse

bool CMainFrame::ListPopupAt(const QPoint& pos) {
  // The position comes in the viewport's coordinates and is mapped from there. The result tells
  // the caller whether the menu was opened.
  if (ctx_.RunInProgress()) return false;
  listMenu_->popup(list_->viewport()->mapToGlobal(pos));
  return true;
}

void CMainFrame::ListDoubleClicked() {
  if (!ctx_.HasRight(RightEditItems)) {
    ctx_.messages().Message(G("用户无权!"));
    return;
  }
  if (ctx_.RunInProgress()) return;
  if (list_->SelectedRow() < 0) {
    ctx_.messages().Message(G("没有选中项目!"));
    return;
  }
  if (!flag(Cmd::kChangeItem)) return;
  ChangeItemCommand();
}

// ---- Tray, prompt and close

void CMainFrame::OpenPasswordPrompt(std::function<void()> then) {
  if (prompt_) return;  // one prompt at a time
  // The prompt has no parent because its callers open it while the main window is hidden. It is
  // not modal through exec: the work goes on in the callback, and only if the password is
  // accepted.
  prompt_ = new PasswordPromptDialog(ctx_, nullptr);
  prompt_->setAttribute(Qt::WA_DeleteOnClose);
  connect(prompt_, &QDialog::accepted, this, [then] { then(); });
  prompt_->show();
  prompt_->raise();
  prompt_->activateWindow();
}

void CMainFrame::ShowRestored() {
  // The minimised state the window went to the tray with is left behind
  // first: without a window manager nobody else clears it, and a window
  // shown minimised would go straight back to the tray.
  setWindowState(Qt::WindowMaximized);
  // Started before the window is shown, so that changeEvent can recognise a minimised state handed
  // back within the next second.
  restored_.start();
  showMaximized();
  raise();
  activateWindow();
}

void CMainFrame::TrayDoubleClick() {
  if (isVisible()) {
    // Hidden, not minimised: a minimised state would stay behind for the
    // window's return (nobody clears it without a window manager).
    hide();
    return;
  }
  // Hiding needs no password, but coming back does.
  OpenPasswordPrompt([this] { ShowRestored(); });
}

void CMainFrame::TrayShowWindow() {
  if (isVisible()) return;
  OpenPasswordPrompt([this] { ShowRestored(); });
}

// A visible window closes directly; from the tray the password is asked first, so that leaving the
// program is no easier than opening its window.
void CMainFrame::TrayExit() {
  if (isVisible()) {
    close();
    return;
  }
  OpenPasswordPrompt([this] { close(); });
}

// Says why the window cannot close and returns false. The editors are tested first and by pane
// mode, so their contents are not lost by an exit.
bool CMainFrame::CloseRequest() {
  if (mode_ == kItemEditor) {
    ctx_.messages().Message(G("项目编辑器没有退出!"));
    return false;
  }
  if (mode_ == kFormulaEditor) {
    ctx_.messages().Message(G("公式编辑器没有退出!"));
    return false;
  }
  if (ctx_.RunInProgress()) {
    ctx_.messages().Message(G("有项目正在执行,真的退出吗!"));
    return false;
  }
  return true;
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  // Once the shutdown has run, a further close event is just accepted, without asking and without
  // stopping the server again.
  if (shutDown_) {
    e->accept();
    return;
  }
  if (!CloseRequest()) {
    e->ignore();
    return;
  }
  Shutdown();
  e->accept();
  // The quit is queued, so this close event is finished before the event loop ends.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void CMainFrame::Shutdown() {
  if (shutDown_) return;
  // Set before RunShutdown, so a close that arrives while the shutdown is running does not start
  // it a second time.
  shutDown_ = true;
  // If StartUp was not called there is no front-end yet; one without a splash is made, as the
  // shutdown sequence needs it to remove the tray icon.
  if (!front_) front_ = std::make_unique<ConsoleFrontEnd>(*this, false);
  RunShutdown(ctx_.server(), *front_);
}

void CMainFrame::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // With a tray icon, minimising hides the window; without one it stays a
  // normal minimised window.
  if (e->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized) || !tray_)
    return;
  // Without a window manager the display hands the window's last minimised
  // state back when it is shown again: that is no request to go to the tray.
  if (e->spontaneous() && restored_.isValid() && restored_.elapsed() < 1000) {
    QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMinimized); });
    return;
  }
  // Queued so that the state change is finished first. Hiding comes before clearing the bit; the
  // other way round the window would be restored on the screen for a moment.
  QTimer::singleShot(0, this, [this] {
    hide();
    setWindowState(windowState() & ~Qt::WindowMinimized);
  });
}

}  // namespace zel::console
