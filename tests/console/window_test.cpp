// The main window: login, rights, enable rules, the group tree and the item
// list, the run notifications, the close request and the tray prompt.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <QTreeWidgetItem>
#include <functional>
#include <thread>

#include "console_fixture.h"
#include "dialogs.h"
#include "sample_view.h"
#include "sql_ctr.h"
#include "views.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/server_log.h"

namespace zeltest {
namespace {

using zel::console::CMainFrame;
using zel::console::Cmd;
using zel::console::G;
using Kind = zel::console::CConsoleMessages::Kind;

// Runs the whole main window on a prepared home and works it through its commands, tree, list and
// dialogs, then compares what it shows with the catalogue, the files and the log. Commands go
// through Run, which does nothing when the command is disabled and checks the user's right when it
// is not. Opening an editor and starting a Run exclude each other through a start gate that the
// network side asks too. Notifications of a Run may come from another thread and reach the window
// only when Pump lets its events through. Answers and dialog handlers must be set before the
// command that needs them.
QStringList ChildTexts(QTreeWidgetItem* root) {
  QStringList names;
  for (int i = 0; i < root->childCount(); ++i) names << root->child(i)->text(0);
  return names;
}

TEST_F(ConsoleTest, LoginWritesTheServerLogAndShowsTheTitle) {
  Start();
  EXPECT_EQ(frame().windowTitle(), G("ZEL应用服务器ZELAS(3.0)"));
  std::string log = ReadBytes(home() / "logs" / "log.txt");
  // The user's name stands before the bracket, which shows that Start without arguments logs in as
  // root.
  EXPECT_NE(log.find("root]--  用户登录系统!\r\n"), std::string::npos) << log;
}

// Builds a second login dialog over the running console, tries wrong entries in it and then logs
// in as another user.
TEST_F(ConsoleTest, LoginDialogRefusesAWrongPassword) {
  Start();
  zel::console::CLoginDialog login(ctx(), &frame());
  EXPECT_EQ(login.windowTitle(), G("登录"));
  // Its refusal centres over it, not over the main window behind.
  login.setModal(true);
  // The dialog is made modal before it is shown, because Qt applies a change of modality only when
  // a window is next shown.
  login.show();
  EXPECT_EQ(ctx().messages().BoxParent(), &login);
  // The three entries are a password cut short, an empty one and one with a blank at the end: the
  // comparison is exact and trims nothing.
  for (const char* wrong : {"pass", "", "pass1 "}) {
    // Clearing the messages in each round makes sure that the refusal found belongs to this
    // password.
    TakeMessages();
    login.nameEdit()->setText(QStringLiteral("clerk"));
    login.passwordEdit()->setText(QString::fromLatin1(wrong));
    login.Login();
    EXPECT_TRUE(Shown("用户名或者口令错!")) << wrong;
    EXPECT_NE(login.result(), QDialog::Accepted);
    // The button must be usable again after a refusal, or the user could not try a second time.
    EXPECT_TRUE(login.loginButton()->isEnabled());
  }
  // Unknown users are refused the same way.
  login.nameEdit()->setText(QStringLiteral("nobody"));
  login.passwordEdit()->setText(QStringLiteral("pass1"));
  login.Login();
  EXPECT_NE(login.result(), QDialog::Accepted);
  login.nameEdit()->setText(QStringLiteral("clerk"));
  login.passwordEdit()->setText(QStringLiteral("pass1"));
  login.Login();
  EXPECT_EQ(login.result(), QDialog::Accepted);
  // The session began as root; the successful login has replaced that user, and with it the
  // rights.
  EXPECT_EQ(ctx().userName(), "clerk");
  EXPECT_FALSE(ctx().HasRight('b'));
}

TEST_F(ConsoleTest, RightsAreCheckedFirst) {
  // clerk has every right but b.
  Start("clerk", "pass1");
  SelectGroup("sales");
  SelectRow(0);
  for (Cmd c : {Cmd::kAddItem, Cmd::kChangeItem, Cmd::kDeleteItem, Cmd::kReplaceString}) {
    TakeMessages();
    ASSERT_TRUE(frame().flag(c));
    frame().Execute(c);
    auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u) << static_cast<int>(c);
    EXPECT_EQ(shown[0].text, G("用户无权!"));
    EXPECT_EQ(frame().paneMode(), CMainFrame::kNormal);
  }
  // The item list's double-click checks the same right.
  frame().ListDoubleClicked();
  EXPECT_TRUE(Shown("用户无权!"));
  // A right the user has goes through.
  TakeMessages();
  frame().Execute(Cmd::kFormulaEditor);
  EXPECT_EQ(frame().paneMode(), CMainFrame::kFormulaEditor);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ConsoleTest, ItemEditorSwitchesTheEditingSetOffAndBackOn) {
  Start();
  SelectGroup("sales");
  const Cmd editing[] = {Cmd::kAddGroup,    Cmd::kDeleteGroup,   Cmd::kExecGroup,
                         Cmd::kNoExecGroup, Cmd::kFormulaEditor, Cmd::kReplaceString,
                         Cmd::kStartRun,    Cmd::kAddItem,       Cmd::kChangeItem,
                         Cmd::kDeleteItem};
  for (Cmd c : editing) EXPECT_TRUE(frame().action(c)->isEnabled());
  EXPECT_FALSE(frame().action(Cmd::kCloseItemEditor)->isEnabled());
  EXPECT_FALSE(frame().action(Cmd::kExecSql)->isEnabled());

  frame().Execute(Cmd::kAddItem);
  ASSERT_EQ(frame().paneMode(), CMainFrame::kItemEditor);
  for (Cmd c : editing) EXPECT_FALSE(frame().action(c)->isEnabled()) << static_cast<int>(c);
  EXPECT_TRUE(frame().action(Cmd::kCloseItemEditor)->isEnabled());
  EXPECT_TRUE(frame().action(Cmd::kExecSql)->isEnabled());
  EXPECT_FALSE(frame().tree()->isEnabled());
  // A disabled command does nothing even when called.
  frame().Execute(Cmd::kStartRun);
  EXPECT_TRUE(TakeMessages().empty());
  // The bar between the right panes moves only under an editor.
  EXPECT_TRUE(frame().rightSplitter()->handle(1)->isEnabled());

  frame().Execute(Cmd::kCloseItemEditor);  // nothing typed: closes without a question
  Pump();
  ASSERT_EQ(frame().paneMode(), CMainFrame::kNormal);
  for (Cmd c : editing) EXPECT_TRUE(frame().action(c)->isEnabled()) << static_cast<int>(c);
  EXPECT_FALSE(frame().action(Cmd::kCloseItemEditor)->isEnabled());
  EXPECT_TRUE(frame().tree()->isEnabled());
  EXPECT_FALSE(frame().rightSplitter()->handle(1)->isEnabled());
  EXPECT_EQ(frame().itemList()->rowCount(), 3);  // mode 0 shows the Group again
}

TEST_F(ConsoleTest, RunLogCommandsWaitForTheFirstRunToEnd) {
  Start();
  EXPECT_FALSE(frame().action(Cmd::kViewRunLog)->isEnabled());
  EXPECT_FALSE(frame().action(Cmd::kViewResults)->isEnabled());
  // The engine's notifications come from its own threads.
  const std::filesystem::path workDir = home() / "work" / "20240101120000";
  std::filesystem::create_directories(workDir / "local");
  {
    std::lock_guard<zel::OwnedMutex> lock(run().RunMutex);
    run().state().RunInProgress = true;
    run().state().WorkDirectory = workDir;
    run().queue().AppendRow({"1", "s1", "2", "Yes", "Running...", "", "select a,b from t;", "",
                             "sales", "0", "0", "0", "", "0"});
  }
  std::thread engine([this] {
    port().RunStarted();
    port().RunQueueChanged();
    port().SetRunStatus("运算启动");
  });
  engine.join();
  ASSERT_TRUE(WaitFor([this] {
    return frame().runStatusText() == G("运算启动") && frame().itemList()->rowCount() == 1;
  }));
  EXPECT_FALSE(frame().action(Cmd::kStartRun)->isEnabled());
  EXPECT_FALSE(frame().action(Cmd::kViewRunLog)->isEnabled());
  EXPECT_FALSE(frame().tree()->isEnabled());
  EXPECT_EQ(frame().runStatusText(), G("运算启动"));
  ASSERT_EQ(frame().itemList()->rowCount(), 1);
  EXPECT_EQ(frame().itemList()->Cell(0, zel::kColStatus), "Running...");
  // Nothing happens in the list while the Run is in progress.
  SelectRow(0);
  EXPECT_FALSE(frame().ListPopupAt(QPoint(5, 5)));
  // The close request is refused.
  EXPECT_FALSE(frame().CloseRequest());
  EXPECT_TRUE(Shown("有项目正在执行,真的退出吗!"));

  {
    std::lock_guard<zel::OwnedMutex> lock(run().RunMutex);
    run().ResetQueueState();
  }
  std::thread end([this] {
    port().RunEnded();
    port().SetRunStatus("运行结束");
  });
  end.join();
  ASSERT_TRUE(WaitFor([this] {
    return frame().runStatusText() == G("运行结束") && frame().itemList()->rowCount() == 3;
  }));
  EXPECT_TRUE(frame().action(Cmd::kViewRunLog)->isEnabled());
  EXPECT_TRUE(frame().action(Cmd::kViewResults)->isEnabled());
  EXPECT_TRUE(frame().action(Cmd::kStartRun)->isEnabled());
  EXPECT_FALSE(frame().action(Cmd::kResetSystem)->isEnabled());
  EXPECT_TRUE(frame().tree()->isEnabled());
  EXPECT_EQ(frame().runStatusText(), G("运行结束"));
  EXPECT_EQ(frame().itemList()->rowCount(), 3);  // the selected Group again
  EXPECT_EQ(frame().itemList()->ColumnWidthPx(zel::kColSql), 450);
  EXPECT_EQ(frame().itemList()->ColumnWidthPx(zel::kColGroupName), 0);
  // The RunMutex is free: a later Run can start.
  EXPECT_TRUE(run().RunMutex.try_lock());
  run().RunMutex.unlock();

  // A start that stopped before its workers ran: nothing to view, the
  // commands go off again.
  std::thread cancel([this] {
    port().RunStarted();
    port().RunStartCancelled();
  });
  cancel.join();
  ASSERT_TRUE(WaitFor([this] { return !frame().action(Cmd::kViewRunLog)->isEnabled(); }));
  EXPECT_FALSE(frame().action(Cmd::kViewRunLog)->isEnabled());
  EXPECT_FALSE(frame().action(Cmd::kViewResults)->isEnabled());
  EXPECT_TRUE(frame().action(Cmd::kStartRun)->isEnabled());
  EXPECT_TRUE(frame().tree()->isEnabled());
}

// What the network handlers and the task threads are told when they ask
// whether the console could start a Run: not while an editor is open, and
// not from a Run's start to its end or its cancelled start, whichever thread
// the Run's notifications come from.
TEST_F(ConsoleTest, ClientRunStartsFollowTheStartCommand) {
  Start();
  const std::function<bool()> canStart = server().MakeHandlerParts().canStartRun;
  ASSERT_TRUE(canStart) << "the console hands its check to the server at start-up";
  auto onEngineThread = [](const std::function<void()>& fn) {
    std::thread t(fn);
    t.join();
  };
  SelectGroup("sales");
  EXPECT_TRUE(canStart());

  frame().Execute(Cmd::kAddItem);
  ASSERT_EQ(frame().paneMode(), CMainFrame::kItemEditor);
  EXPECT_FALSE(canStart());
  frame().Execute(Cmd::kCloseItemEditor);
  Pump();
  EXPECT_TRUE(canStart());

  frame().Execute(Cmd::kFormulaEditor);
  ASSERT_EQ(frame().paneMode(), CMainFrame::kFormulaEditor);
  EXPECT_FALSE(canStart());
  frame().Execute(Cmd::kCloseFormulaEditor);
  EXPECT_TRUE(canStart());

  // The Run's part changes on the engine's thread, before the window hears
  // of it: an editor opened in between does not open.
  onEngineThread([this] { port().RunStarted(); });
  EXPECT_FALSE(canStart());
  EXPECT_TRUE(frame().action(Cmd::kAddItem)->isEnabled());  // not told yet
  frame().Execute(Cmd::kAddItem);
  EXPECT_EQ(frame().paneMode(), CMainFrame::kNormal);
  frame().Execute(Cmd::kFormulaEditor);
  EXPECT_EQ(frame().paneMode(), CMainFrame::kNormal);
  EXPECT_FALSE(canStart());
  EXPECT_TRUE(WaitFor([this] { return !frame().action(Cmd::kStartRun)->isEnabled(); }));
  onEngineThread([this] { port().RunEnded(); });
  EXPECT_TRUE(canStart());
  EXPECT_TRUE(WaitFor([this] { return frame().action(Cmd::kStartRun)->isEnabled(); }));

  onEngineThread([this] { port().RunStarted(); });
  EXPECT_FALSE(canStart());
  onEngineThread([this] { port().RunStartCancelled(); });
  EXPECT_TRUE(canStart());
  // The end of the Run before turned the results on; the cancelled start
  // turns them off.
  EXPECT_TRUE(WaitFor([this] { return !frame().action(Cmd::kViewResults)->isEnabled(); }));
  EXPECT_TRUE(frame().action(Cmd::kStartRun)->isEnabled());
}

TEST_F(ConsoleTest, SaveChangesFollowsTheCatalogue) {
  Start();
  EXPECT_FALSE(frame().action(Cmd::kSaveChanges)->isEnabled());
  SelectGroup("sales");
  SelectRow(2);  // s3, not in the LogicLink
  Answer({true});
  frame().Execute(Cmd::kDeleteItem);
  EXPECT_TRUE(Shown("删除项目[3]吗?"));
  EXPECT_EQ(frame().itemList()->rowCount(), 2);
  EXPECT_TRUE(frame().action(Cmd::kSaveChanges)->isEnabled());
  // A save that fails says why and keeps the changes for another try.
  const std::filesystem::path itemFile = home() / "group" / "sales.sql";
  std::filesystem::rename(itemFile, home() / "sales.sql");
  std::filesystem::create_directory(itemFile);
  TakeMessages();
  frame().Execute(Cmd::kSaveChanges);
  ASSERT_EQ(Texts(Kind::Message).size(), 1u);
  EXPECT_TRUE(Texts(Kind::Message)[0].startsWith(G("保存改变失败!不能写入组的项目文件")));
  EXPECT_TRUE(frame().action(Cmd::kSaveChanges)->isEnabled());
  std::filesystem::remove(itemFile);
  const std::string settings = ReadBytes(home() / "param" / "zel.ini");
  std::filesystem::remove(home() / "param" / "zel.ini");
  TakeMessages();
  frame().Execute(Cmd::kSaveChanges);
  EXPECT_EQ(Texts(Kind::Message),
            std::vector<QString>{G("保存改变失败!不能写入参数文件:\n") +
                                 QString::fromStdString((home() / "param" / "zel.ini").string())});
  EXPECT_TRUE(frame().action(Cmd::kSaveChanges)->isEnabled());
  WriteBytes(home() / "param" / "zel.ini", settings);
  TakeMessages();
  frame().Execute(Cmd::kSaveChanges);
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_FALSE(frame().action(Cmd::kSaveChanges)->isEnabled());
  EXPECT_EQ(ReadBytes(home() / "group" / "sales.sql").find("sql_name=s3"), std::string::npos);
  // Marking for execution is no Catalogue change.
  frame().Execute(Cmd::kExecGroup);
  EXPECT_FALSE(frame().action(Cmd::kSaveChanges)->isEnabled());
}

// Logs in as three users one after another and compares the Groups below the tree's root.
TEST_F(ConsoleTest, TreeShowsOnlyTheUsersGroups) {
  struct Case {
    const char* user;
    const char* password;
    QStringList groups;
  } cases[] = {
      {"clerk", "pass1", {QStringLiteral("sales")}},
      {"viewer", "pass2", {QStringLiteral("cab")}},  // "cab," grants cab, not ab
      {"root", "zel", {QStringLiteral("sales"), QStringLiteral("ab"), QStringLiteral("cab")}},
  };
  for (const Case& c : cases) {
    Start(c.user, c.password);
    QTreeWidgetItem* root = frame().tree()->root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), G("项目组列表"));
    EXPECT_EQ(frame().tree()->PictureOf(root), 2);
    EXPECT_EQ(ChildTexts(root), c.groups) << c.user;
    // Ends this console so that the next round can start its own. The test framework calls
    // TearDown once more after the last round, so it must cope with two calls in a row.
    TearDown();
  }
}

// The picture has to be in the home before the console starts, so the home is laid out by hand
// here.
TEST_F(ConsoleTest, RootNodeShowsThePictureAndAGroupBringsTheListBack) {
  // The sample's picture, as the sample home ships it.
  LayOutHome(home());
  std::filesystem::create_directories(home() / "pic");
  std::filesystem::copy_file(std::filesystem::path(SourceDir()) / "sample" / "pic" / "zel.gif",
                             home() / "pic" / "zel.gif");
  Start("root", "zel", false);
  SelectGroup("sales");
  EXPECT_EQ(frame().paneMode(), CMainFrame::kNormal);
  // Selecting the root is what swaps the item list for the picture; the pane is checked after the
  // events have run.
  frame().tree()->setCurrentItem(frame().tree()->root());
  Pump();
  EXPECT_EQ(frame().paneMode(), CMainFrame::kPicture);
  ASSERT_NE(frame().pictureView(), nullptr);
  EXPECT_TRUE(frame().pictureView()->hasPicture());
  // These four commands need a Group, so they are off while the root is selected and come back
  // with ab.
  for (Cmd c : {Cmd::kAddItem, Cmd::kChangeItem, Cmd::kDeleteItem, Cmd::kFormulaEditor})
    EXPECT_FALSE(frame().action(c)->isEnabled());
  SelectGroup("ab");
  EXPECT_EQ(frame().paneMode(), CMainFrame::kNormal);
  EXPECT_EQ(frame().itemList()->rowCount(), 1);
  EXPECT_EQ(frame().itemList()->Cell(0, zel::kColItemName), "a1");
  for (Cmd c : {Cmd::kAddItem, Cmd::kChangeItem, Cmd::kDeleteItem, Cmd::kFormulaEditor})
    EXPECT_TRUE(frame().action(c)->isEnabled());
}

TEST_F(ConsoleTest, ItemListFillAndExecuteMarks) {
  Start();
  SelectGroup("sales");
  auto* list = frame().itemList();
  ASSERT_EQ(list->rowCount(), 3);
  EXPECT_EQ(list->Cell(0, zel::kColNumber), "1");
  EXPECT_EQ(list->Cell(1, zel::kColItemName), "s2");
  EXPECT_EQ(list->Cell(1, zel::kColExecute), "No");
  EXPECT_EQ(list->Cell(1, zel::kColStatus), "Wait");
  EXPECT_EQ(list->Cell(1, zel::kColSql),
            "//统计~select area,sum(amount) from sales group by area;");
  EXPECT_EQ(list->Cell(1, zel::kColGroupName), "sales");
  EXPECT_EQ(list->ColumnWidthPx(zel::kColSql), 490);
  EXPECT_EQ(list->ColumnWidthPx(zel::kColConnect), 0);

  // "执行该组" marks the Group and its Items; a second time changes nothing,
  // not even a refill.
  frame().Execute(Cmd::kExecGroup);
  EXPECT_EQ(list->Cell(0, zel::kColExecute), "Yes");
  EXPECT_EQ(frame().tree()->PictureOf(frame().tree()->currentItem()), 0);
  list->SetCell(0, zel::kColStatus, "marker");
  frame().Execute(Cmd::kExecGroup);
  EXPECT_EQ(list->Cell(0, zel::kColStatus), "marker");

  // "不执行该项" on the LogicLink's Item keeps "Yes".
  SelectRow(1);
  TakeMessages();
  QAction* noExec = frame().listPopup()->actions().at(1);
  ASSERT_EQ(noExec->text(), G("不执行该项"));
  noExec->trigger();
  EXPECT_TRUE(Shown("该项目在逻辑链中,必须执行!"));
  EXPECT_EQ(list->Cell(1, zel::kColExecute), "Yes");
  EXPECT_EQ(server().catalogue().items().Find("sales", "s2")->execute, 1);
  // Another Item is cleared.
  SelectRow(2);
  noExec->trigger();
  EXPECT_EQ(list->Cell(2, zel::kColExecute), "No");
  EXPECT_EQ(server().catalogue().items().Find("sales", "s3")->execute, 0);
  // Without a selected row.
  list->clearSelection();
  TakeMessages();
  frame().listPopup()->actions().at(0)->trigger();
  EXPECT_TRUE(Shown("没有选中项目!"));
  frame().Execute(Cmd::kChangeItem);
  EXPECT_TRUE(Shown("没有项目被选中!"));
  frame().Execute(Cmd::kDeleteItem);
  EXPECT_TRUE(Shown("没有选中的项目!"));
}

// The menu opens under two conditions: the point lies on the selected node, and that node is a
// Group and not the root.
TEST_F(ConsoleTest, TreePopupOnlyOnTheSelectedNode) {
  Start();
  SelectGroup("sales");
  auto* tree = frame().tree();
  // The rectangles are in the coordinates of the tree's viewport, the same ones PopupAt and the
  // mouse events use.
  QRect selected = tree->visualItemRect(tree->NodeOf("sales"));
  QRect other = tree->visualItemRect(tree->NodeOf("ab"));
  QRect root = tree->visualItemRect(tree->root());
  ASSERT_TRUE(selected.isValid() && other.isValid());
  EXPECT_FALSE(tree->PopupAt(other.center()));
  EXPECT_FALSE(tree->popupMenu()->isVisible());
  // A right button press does not move the selection.
  QTest::mousePress(tree->viewport(), Qt::RightButton, Qt::NoModifier, other.center());
  EXPECT_EQ(tree->currentItem(), tree->NodeOf("sales"));
  QTest::mouseRelease(tree->viewport(), Qt::RightButton, Qt::NoModifier, other.center());
  tree->setCurrentItem(tree->root());
  Pump();
  // The root is selected and the point is on it, yet the menu stays away.
  EXPECT_FALSE(tree->PopupAt(root.center()));
  SelectGroup("sales");
  // The same menu now opens, with sales selected again and the point on its node.
  EXPECT_TRUE(tree->PopupAt(selected.center()));
  EXPECT_TRUE(tree->popupMenu()->isVisible());
  QStringList entries;
  // Separators are written as a bar, so the comparison also fixes where the line between group and
  // item entries falls.
  for (QAction* a : tree->popupMenu()->actions())
    entries << (a->isSeparator() ? QStringLiteral("|") : a->text());
  EXPECT_EQ(entries, (QStringList{G("执行该组"), G("不执行该组"), G("增加组"), G("删除组"),
                                  G("修改组名"), QStringLiteral("|"), G("增加项目"),
                                  G("公式编辑器"), G("设置逻辑链"), G("设置Office模板")}));
  tree->popupMenu()->hide();
}

// The label editor of the tree's node being renamed.
QLineEdit* LabelEditor(QTreeWidget* tree) {
  // Qt places the editor of an item view inside its viewport. An editor that was closed may linger
  // there until it is deleted, so only a visible one counts; without one the result is null.
  for (QLineEdit* e : tree->viewport()->findChildren<QLineEdit*>())
    if (e->isVisible()) return e;
  return nullptr;
}

TEST_F(ConsoleTest, RenameGroupByLabelEditing) {
  Start();
  SelectGroup("ab");
  frame().Execute(Cmd::kRenameGroup);
  auto* tree = frame().tree();
  ASSERT_TRUE(tree->renaming());
  Pump();
  auto* editor = LabelEditor(tree);
  ASSERT_NE(editor, nullptr);
  // A refused name puts the old label back.
  editor->setText(QStringLiteral("a b"));
  QTest::keyClick(editor, Qt::Key_Return);
  Pump();
  EXPECT_TRUE(Shown("无效组名!"));
  EXPECT_FALSE(tree->renaming());
  EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("ab"));
  // An accepted one renames the Group and its files.
  frame().Execute(Cmd::kRenameGroup);
  Pump();
  editor = LabelEditor(tree);
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("abc"));
  QTest::keyClick(editor, Qt::Key_Return);
  Pump();
  EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("abc"));
  EXPECT_NE(server().catalogue().groups().Find("abc"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(home() / "group" / "abc.sql"));
  EXPECT_TRUE(frame().action(Cmd::kSaveChanges)->isEnabled());
  // Label editing is off again.
  EXPECT_FALSE(tree->currentItem()->flags() & Qt::ItemIsEditable);
}

// Renames the selected Group by editing its label, as a person would.
void RenameSelected(CMainFrame& frame, const QString& name) {
  frame.Execute(Cmd::kRenameGroup);
  Pump();
  QLineEdit* editor = LabelEditor(frame.tree());
  ASSERT_NE(editor, nullptr);
  editor->setText(name);
  QTest::keyClick(editor, Qt::Key_Return);
  Pump();
}

TEST_F(ConsoleTest, RenamedGroupsItemListAndGrantsFollowTheNewName) {
  Start();
  SelectGroup("sales");
  RenameSelected(frame(), G("季报"));
  ASSERT_EQ(frame().tree()->currentItem()->text(0), G("季报"));
  // The rows carry the new name, so the item commands find their Items.
  auto* list = frame().itemList();
  ASSERT_EQ(list->rowCount(), 3);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(list->Cell(r, zel::kColGroupName), "季报");
  SelectRow(1);  // s2, in the LogicLink
  frame().Execute(Cmd::kExecItem);
  TakeMessages();
  frame().Execute(Cmd::kNoExecItem);
  EXPECT_TRUE(Shown("该项目在逻辑链中,必须执行!"));
  EXPECT_EQ(list->Cell(1, zel::kColExecute), "Yes");
  Answer({false});
  frame().Execute(Cmd::kDeleteItem);
  EXPECT_EQ(Texts(Kind::Question), std::vector<QString>{G("删除项目[2]吗?")});
  // Every user granted the old name now holds the new one, the other
  // fields untouched.
  std::string users = ReadBytes(home() / "param" / "user.pwd");
  EXPECT_EQ(users.find("sales"), std::string::npos) << users;
  EXPECT_NE(users.find(";季报,;\r\n"), std::string::npos) << users;
  EXPECT_NE(users.find(";季报,ab,cab,;\r\n"), std::string::npos) << users;
  EXPECT_NE(users.find(";cab,;\r\n"), std::string::npos) << users;
}

TEST_F(ConsoleTest, AUserWithoutAVisibleGroupSeesThePictureAndCannotOpenTheItemEditor) {
  LayOutHome(home());
  // viewer's only Group is gone.
  std::string users = ReadBytes(home() / "param" / "user.pwd");
  users.replace(users.find(";cab,;"), 6, ";gone,;");
  WriteBytes(home() / "param" / "user.pwd", users);
  Start("viewer", "pass2", false);
  EXPECT_TRUE(frame().tree()->RootSelected());
  EXPECT_EQ(frame().paneMode(), CMainFrame::kPicture);
  for (Cmd c : {Cmd::kAddItem, Cmd::kChangeItem, Cmd::kDeleteItem, Cmd::kFormulaEditor})
    EXPECT_FALSE(frame().flag(c)) << static_cast<int>(c);
  frame().Execute(Cmd::kAddItem);
  EXPECT_NE(frame().paneMode(), CMainFrame::kItemEditor);
  EXPECT_TRUE(ctx().startGate().CanStartRun());
}

TEST_F(ConsoleTest, ItemEditorWithoutAGroupClosesAgain) {
  // The Groups vanish from the user's view behind the tree's back: the
  // form's first update finds none, says so, and the editor does not stay.
  Start("editor", "pass3");
  SelectGroup("sales");
  ctx().currentUser().SetCurrentGroups("gone,");
  TakeMessages();
  frame().Execute(Cmd::kAddItem);
  EXPECT_TRUE(Shown("没有发现组!"));
  EXPECT_EQ(frame().paneMode(), CMainFrame::kNormal);
  EXPECT_EQ(frame().sqlEditor(), nullptr);
  EXPECT_TRUE(ctx().startGate().CanStartRun());
  EXPECT_TRUE(frame().flag(Cmd::kAddItem));
  EXPECT_TRUE(frame().tree()->isEnabled());
}

TEST_F(ConsoleTest, AddAndDeleteGroupRebuildTheTree) {
  Start();
  SelectGroup("ab");
  OnDialog([](QDialog& d) {
    auto& add = dynamic_cast<zel::console::CAddGroupDialog&>(d);
    EXPECT_EQ(add.positionBox()->currentText(), QStringLiteral("ab"));
    EXPECT_TRUE(add.upRadio()->isChecked());
    add.nameEdit()->setText(QStringLiteral("n e w"));
    add.Add();
    EXPECT_TRUE(add.nameEdit()->text().isEmpty());
    EXPECT_EQ(add.positionBox()->itemText(1), QStringLiteral("new"));
    return static_cast<int>(QDialog::Accepted);
  });
  frame().Execute(Cmd::kAddGroup);
  EXPECT_EQ(ChildTexts(frame().tree()->root()),
            (QStringList{QStringLiteral("sales"), QStringLiteral("new"), QStringLiteral("ab"),
                         QStringLiteral("cab")}));
  EXPECT_TRUE(frame().action(Cmd::kSaveChanges)->isEnabled());
  SelectGroup("new");
  Answer({true});
  TakeMessages();
  frame().Execute(Cmd::kDeleteGroup);
  EXPECT_EQ(ChildTexts(frame().tree()->root()),
            (QStringList{QStringLiteral("sales"), QStringLiteral("ab"), QStringLiteral("cab")}));
  EXPECT_FALSE(std::filesystem::exists(home() / "group" / "new.sql"));
  // A plain Enter on the question would have kept the Group.
  auto asked = TakeMessages();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].defaultNo);
}

TEST_F(ConsoleTest, TheTreeRootsLabelIsNoGroupName) {
  // Neither adding nor renaming makes a Group named like the tree's root.
  Start();
  SelectGroup("ab");
  OnDialog([](QDialog& d) {
    auto& add = dynamic_cast<zel::console::CAddGroupDialog&>(d);
    add.nameEdit()->setText(G("项目组列表"));
    add.Add();
    return static_cast<int>(QDialog::Accepted);
  });
  frame().Execute(Cmd::kAddGroup);
  EXPECT_TRUE(Shown("组已存在!"));
  TakeMessages();
  RenameSelected(frame(), G("项目组列表"));
  EXPECT_TRUE(Shown("组已存在!"));
  EXPECT_EQ(server().catalogue().groups().Find("项目组列表"), nullptr);
  EXPECT_EQ(server().catalogue().groups().Count(), 3u);
}

TEST_F(ConsoleTest, WithoutADesktopOpenerTheUserGetsThePath) {
  Start();
  const std::filesystem::path work = home() / "work" / std::filesystem::path(u8"月报20261218");
  std::filesystem::create_directories(work);
  WriteBytes(work / "log.txt", "log\r\n");
  {
    std::lock_guard lock(run().RunMutex);
    run().state().WorkDirectory = work;
  }
  frame().OnRunEnded();
  std::vector<std::filesystem::path> opened;
  bool opens = false;
  ctx().messages().SetOpener([&](const std::filesystem::path& p) {
    opened.push_back(p);
    return opens;
  });
  const QString shown = QString::fromStdString((home() / "work").string()) + G("/月报20261218");
  const QString help = QString::fromStdString(zel::console::HelpPage(ctx().home()).string());
  const struct {
    Cmd cmd;
    QString message;
  } cases[] = {
      {Cmd::kViewRunLog, G("不能打开运行日志(没有可用的打开程序),文件在:\n") + shown + "/log.txt"},
      {Cmd::kViewResults, G("不能打开文件夹(没有可用的打开程序),它在:\n") + shown},
      {Cmd::kHelpTopics, G("不能打开帮助(没有可用的打开程序),帮助文件在:\n") + help},
  };
  for (const auto& c : cases) {
    TakeMessages();
    frame().Execute(c.cmd);
    EXPECT_EQ(Texts(Kind::Message), std::vector<QString>{c.message});
  }
  // The page is built from the README with the programs.
  EXPECT_NE(ReadBytes(zel::console::HelpPage(ctx().home())).find("<h1 id=\"zel\">ZEL</h1>"),
            std::string::npos);
  opens = true;
  opened.clear();
  TakeMessages();
  for (const auto& c : cases) frame().Execute(c.cmd);
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(opened, (std::vector<std::filesystem::path>{work / "log.txt", work,
                                                        zel::console::HelpPage(ctx().home())}));
}

TEST_F(ConsoleTest, CloseRequestRefusedWhileAnEditorIsOpen) {
  Start();
  SelectGroup("sales");
  frame().Execute(Cmd::kAddItem);
  frame().close();
  EXPECT_TRUE(Shown("项目编辑器没有退出!"));
  EXPECT_TRUE(frame().isVisible());
  EXPECT_FALSE(frame().shutDown());
  frame().Execute(Cmd::kCloseItemEditor);
  Pump();
  frame().Execute(Cmd::kFormulaEditor);
  TakeMessages();
  frame().close();
  EXPECT_TRUE(Shown("公式编辑器没有退出!"));
  EXPECT_FALSE(frame().shutDown());
  frame().Execute(Cmd::kCloseFormulaEditor);
  // Now the window closes and the shutdown writes the logout line.
  frame().close();
  EXPECT_TRUE(frame().shutDown());
  std::string log = ReadBytes(home() / "logs" / "log.txt");
  EXPECT_NE(log.find("用户退出系统!"), std::string::npos);
}

TEST_F(ConsoleTest, ShutdownSavesUnsavedChanges) {
  Start();
  SelectGroup("sales");
  SelectRow(2);
  Answer({true});
  frame().Execute(Cmd::kDeleteItem);
  frame().close();
  ASSERT_TRUE(frame().shutDown());
  EXPECT_EQ(ReadBytes(home() / "group" / "sales.sql").find("sql_name=s3"), std::string::npos);
  EXPECT_NE(ReadBytes(home() / "param" / "zel.ini").find("group_sqlcount=2"), std::string::npos);
}

// Calls the tray's handlers directly, so it needs no real tray. The window is hidden first, as it
// would be after going there.
TEST_F(ConsoleTest, PasswordPromptOpensOnceAndChecksThePassword) {
  Start("clerk", "pass1");
  frame().hide();
  frame().TrayDoubleClick();
  auto* prompt = frame().prompt();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->windowTitle(), G("输入口令"));
  frame().TrayDoubleClick();  // a second request while it is open is ignored
  frame().TrayShowWindow();
  // The pointer is unchanged, so both further requests left the open prompt alone.
  EXPECT_EQ(frame().prompt(), prompt);
  prompt->passwordEdit()->setText(QStringLiteral("nope"));
  prompt->Confirm();
  EXPECT_TRUE(Shown("口令错!"));
  // A wrong password leaves the prompt open for another try and the window hidden.
  EXPECT_TRUE(prompt->isVisible());
  EXPECT_FALSE(frame().isVisible());
  // root's password is accepted too.
  prompt->passwordEdit()->setText(QStringLiteral("zel"));
  // The session belongs to clerk, yet the password just entered is root's.
  prompt->Confirm();
  Pump();
  EXPECT_TRUE(frame().isVisible());
  EXPECT_EQ(frame().prompt(), nullptr);
}

TEST_F(ConsoleTest, WithoutATrayMinimisingKeepsTheWindow) {
  Start();
  ASSERT_EQ(frame().tray(), nullptr);  // offscreen has no tray
  frame().showMinimized();
  // Nothing may hide the window during this period.
  PumpFor(50);
  EXPECT_TRUE(frame().isVisible());
}

}  // namespace
}  // namespace zeltest
