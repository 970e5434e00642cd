// CMainFrame: the console's main window. It holds the splitters and the four
// pane modes, the menu bar, tool bar, accelerators and status bar, every
// command with its right check and enable flag, the enable rules, the tray
// icon, the close request and the shutdown; and it is the console's side of
// the run engine (RunPort), carrying the engine's calls over to its thread.
//
// Widgets are touched on the console thread only. The RunPort calls may come
// from any thread and are posted to the console thread (queued), except the
// value entry and the messages, which wait for the person's answer.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "dialogs.h"
#include "sql_ctr.h"
#include "start_gate.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QToolBar;

namespace zel {
class FrontEnd;
class Home;
}  // namespace zel

namespace zel::console {

class ConsoleContext;
class CNUVTree;
class CNUVView;
class CListb;
class CFire;
class CWindow;
class CSampleView;
class PasswordPromptDialog;

// The console's commands, in menu order.
enum class Cmd : int {
  kSaveChanges,
  kStartRun,
  kDefineVariables,
  kSettings,
  kTaskManager,
  kUserRights,
  kOnlineClients,
  kClientIp,
  kResetSystem,
  kExit,
  kDbBrowser,
  kAddGroup,
  kDeleteGroup,
  kExecGroup,
  kNoExecGroup,
  kLogicLink,
  kGroupVariables,
  kReplaceString,
  kAddItem,
  kChangeItem,
  kDeleteItem,
  kExecSql,
  kCloseItemEditor,
  kFormulaEditor,
  kGenerateFormula,
  kFormulaCalculator,
  kSaveFormula,
  kCloseFormulaEditor,
  kOfficeTemplate,
  kAutoFill,
  kToolBar,
  kStatusBar,
  kViewRunLog,
  kViewResults,
  kHelpTopics,
  kAbout,
  kExecItem,
  kNoExecItem,
  kRenameGroup,
  kCount
};

// The console's main window: panes, commands and their rights, tray, shutdown.
class CMainFrame : public QMainWindow, public ItemEditorHost {
  Q_OBJECT
 public:
  enum PaneMode { kNormal = 0, kItemEditor = 1, kFormulaEditor = 2, kPicture = 3 };
  // What the start-up sequence ended with.
  enum StartResult { kStarted = 0, kFailed = -1, kLoginQuit = 1 };

  explicit CMainFrame(ConsoleContext& ctx, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Start-up steps 3 to 15 (the window exists: steps 1 and 2), with the
  // console as the sequence's front-end. With splash false the start-up
  // picture is not shown.
  StartResult StartUp(bool splash);
  // The first update of the views: fill the tree, select the first Group.
  void FirstUpdate();
  // The close request was granted and the shutdown sequence has run.
  bool shutDown() const;

  // ---- Commands.
  // Executes a command as the menu, the tool bar or a popup would.
  void Execute(Cmd cmd);
  QAction* action(Cmd cmd) const { return actions_[static_cast<std::size_t>(cmd)]; }
  // The enable flag of a command (always-enabled commands give true).
  bool flag(Cmd cmd) const;

  // ---- Enable rules and console states.
  void ResetConsole();
  // The console's part of a Run start that stopped before its workers ran
  // (RunPort::RunStartCancelled): the run log and result commands stay off.
  void CancelRunStart();
  void SetRunStatus(int n);
  void SetRunStatusText(const QString& text);
  QString runStatusText() const;
  QString serverStatusText() const;

  // ---- Panes.
  PaneMode paneMode() const { return mode_; }
  void SetPaneMode(PaneMode mode);
  CNUVTree* tree() const { return tree_; }
  CNUVView* itemList() const { return list_; }
  CFire* fire() const { return fire_; }
  CSampleView* sqlEditor() override { return sqlView_; }
  CSampleView* formulaEditor() const { return formulaView_; }
  CSqlCtr* itemForm() const { return form_; }
  CListb* returnColumns() const { return listb_; }
  CWindow* pictureView() const { return picture_; }
  QSplitter* rightSplitter() const { return right_; }
  QMenu* listPopup() const { return listMenu_; }
  QMenu* treePopup() const { return treeMenu_; }
  const ItemEditorState& itemEditorState() const { return editor_; }

  // The item list's popup at pos (viewport coordinates): nothing while a Run
  // is in progress. True when shown.
  bool ListPopupAt(const QPoint& pos);
  // A double-click in the item list.
  void ListDoubleClicked();

  // ---- Tray and close.
  QSystemTrayIcon* tray() const { return tray_; }
  // The tray's double-click, "显示窗口" and "退出系统".
  void TrayDoubleClick();
  void TrayShowWindow();
  void TrayExit();
  PasswordPromptDialog* prompt() const { return prompt_; }
  // The close request: true when the window may close.
  bool CloseRequest();
  // The shutdown sequence (once).
  void Shutdown();

  // ---- ItemEditorHost.
  void SelectTreeGroup(const std::string& group) override;
  void CloseItemEditorPane() override;

  // The run engine's notifications, on the console thread.
  void OnRunStarted();
  void OnRunEnded();
  void OnRunQueueChanged();
  void OnTrayPicture(bool busy);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  struct CommandInfo;
  class ConsoleFrontEnd;
  static const CommandInfo& Info(Cmd cmd);

  // The front-end steps of the start-up and shutdown sequences.
  bool LoginStep();
  void ShowMainWindowStep();
  void ListenerReadyStep();
  void ShowSplashStep();
  void RemoveTrayIcon();

  void BuildViews();
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  void BuildTray();
  void SetFlag(Cmd cmd, bool on);
  void SetFlags(std::initializer_list<Cmd> cmds, bool on);
  // The Catalogue's changed flag is the enable flag of "保存改变".
  void SyncSaveFlag();
  bool CheckRight(Cmd cmd);
  void Dispatch(Cmd cmd);

  // Command actions.
  void SaveChanges();
  void StartRunCommand();
  void DefineVariables();
  void AddGroupCommand();
  void DeleteGroupCommand();
  void ExecGroup(bool on);
  void RenameGroupCommand();
  void AddItemCommand();
  void ChangeItemCommand();
  void DeleteItemCommand();
  void ExecSqlCommand();
  void CloseItemEditorCommand();
  void OpenFormulaEditor();
  void SaveFormula();
  void CloseFormulaEditorCommand();
  void ViewRunLog();
  void ViewResults();
  void HelpTopics();
  void ExecItem(bool on);

  // Rules.
  // An editor is about to open: it takes its part of the start-run gate.
  // False (and the part given back) when a Run has started meanwhile.
  bool ClaimStartGate(StartRunGate::Reason reason);
  void ItemEditorOpened();
  void ItemEditorClosed();
  void FormulaEditorOpened();
  void FormulaEditorClosed();
  void RunStartedRule();
  void PictureShown(bool shown);
  void EditingSet(bool on);
  void RunCommandSet(bool on);

  void OnTreeSelectionChanged();
  void RefillItemList();
  // Empties the item list and fills it with the Group's Items.
  void ShowGroupItems(const std::string& group);
  void OpenItemEditor(ItemEditorMode mode, const std::string& item, int position);
  void ReturnColumnDoubleClicked(int row);
  void OpenPasswordPrompt(std::function<void()> then);
  void ShowRestored();
  std::string FormulaPath() const;

  ConsoleContext& ctx_;
  std::unique_ptr<FrontEnd> front_;

  // Panes.
  QSplitter* main_ = nullptr;
  QSplitter* right_ = nullptr;
  QStackedWidget* upper_ = nullptr;
  QStackedWidget* lower_ = nullptr;
  CNUVTree* tree_ = nullptr;
  CNUVView* list_ = nullptr;
  CFire* fire_ = nullptr;
  CSampleView* sqlView_ = nullptr;
  CSqlCtr* form_ = nullptr;
  CSampleView* formulaView_ = nullptr;
  CListb* listb_ = nullptr;
  CWindow* picture_ = nullptr;
  PaneMode mode_ = kNormal;

  std::array<QAction*, static_cast<std::size_t>(Cmd::kCount)> actions_{};
  std::array<bool, static_cast<std::size_t>(Cmd::kCount)> flags_{};
  QMenu* treeMenu_ = nullptr;
  QMenu* listMenu_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QLabel* paneMessage_ = nullptr;
  QLabel* paneServer_ = nullptr;
  QLabel* paneRun_ = nullptr;

  // Console state.
  ItemEditorState editor_;
  std::string formulaGroup_;
  std::string formulaSaved_;  // the formula text as last loaded or saved
  bool runShown_ = false;     // the item list shows the RunQueue
  bool refreshPosted_ = false;
  bool listenerStarted_ = false;
  bool shutDown_ = false;

  QSystemTrayIcon* tray_ = nullptr;
  QElapsedTimer restored_;  // since the window last came back from the tray
  QMenu* trayMenu_ = nullptr;
  QPointer<PasswordPromptDialog> prompt_;
};

// The window title: "ZEL应用服务器" + "ZELAS" + "(3.0)".
QString ConsoleTitle();

// The help page "帮助主题" opens: help/zel.html of the home when there is one,
// else share/zel/help/zel.html beside the program's folder (as the build and
// the installation lay it out).
std::filesystem::path HelpPage(const Home& home);

}  // namespace zel::console
