// The task management and online client screens, on the real task store and
// the real loopback listener.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "console_fixture.h"
#include "task_dialogs.h"
#include "zel/client/connection.h"
#include "zel/profile.h"
#include "zel/tasks/task_repeat.h"
#include "zel/tasks/task_store.h"

namespace zeltest {
namespace {

using zel::console::Cmd;
using zel::console::G;

// Checks the task management and online client dialogs against a running server, comparing their
// tables with the task store and the network's online list. Tests call StartNet first, since the
// store and the listener are used through server(); they then book tasks or connect clients, and
// press the dialogs' buttons. Most dialogs are built directly and never executed, while those
// opened by a menu command are handled through OnDialog. Cell reads a table cell and gives an
// empty string where no item exists, so an absent item and an empty one look alike.
QString Cell(QTableWidget* t, int r, int c) {
  return t->item(r, c) ? t->item(r, c)->text() : QString();
}

// Adds a start with networking to ConsoleTest. The ASSERT checks in StartNet return from StartNet
// alone, so a test goes on after them even when they fail.
class TaskDialogsTest : public ConsoleTest {
 protected:
  // The listener on, loopback clients admitted.
  void StartNet() {
    // The home is laid out by hand so that the two files can be edited before the console starts;
    // Start is therefore called with false as its last argument.
    LayOutHome(home());
    zel::WriteProfileString(home() / "param" / "zel.ini", "net", "startnet", "1");
    WriteBytes(home() / "param" / "ip.clt", "127.0.0.1\r\n");
    Start("root", "zel", false);
    ASSERT_NE(server().tasks(), nullptr);
    ASSERT_NE(server().network(), nullptr);
  }
};

// Books two tasks for one user with another user's task between them, then checks the table's
// layout, the cells of both rows, and deletion from the screen and the store.
TEST_F(TaskDialogsTest, QueryListsOneUsersTasksInOrderAndDeleteRemovesAnyState) {
  StartNet();
  zel::TaskStore& store = *server().tasks();
  // The time is written as year, month, day, hour, minute and second; a date in 2099 keeps the
  // task waiting throughout the test.
  long long first =
      store.BespeakTask("sales;", "year='2002';", "20991231235959", "editor", "first");
  long long other = store.BespeakTask("ab;", "", "20991231235959", "clerk", "not editor's");
  // Due one second before the first task but booked after it. It is still expected in the second
  // row, so the list does not follow the execution time.
  long long second = store.BespeakTask("ab;", "", "20991231235958", "editor", "second");
  ASSERT_GT(first, 0);
  ASSERT_GT(other, 0);
  ASSERT_GT(second, 0);
  // A running task is deleted all the same.
  zel::Connection c;
  ASSERT_EQ(store.OpenTaskDatabase(c), 0);
  // Sets the state by hand, as the task is not due; the status column shows it as 1 further down.
  ASSERT_EQ(store.MarkTaskRunning(c, second), 0);

  zel::console::TaskManagementDialog d(ctx(), &frame());
  EXPECT_EQ(d.windowTitle(), G("任务管理"));
  QTableWidget* list = d.list();
  ASSERT_EQ(list->columnCount(), 11);
  const char* headings[] = {"任务编号",     "执行的组", "变量及值", "预订用户",
                            "预订时间",     "执行时间", "执行状态", "结果状态",
                            "结果存放路径", "任务描述", "重复"};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(list->horizontalHeaderItem(i)->text(), G(headings[i]));
  EXPECT_EQ(list->columnWidth(8), 100);
  EXPECT_EQ(list->columnWidth(9), 130);
  // The label has no accessor in use here, so it is found by its object name.
  auto* legend = d.findChild<QLabel*>(QStringLiteral("legend"));
  ASSERT_NE(legend, nullptr);
  EXPECT_EQ(legend->text(), G("任务状态:\n 0:等待执行\n 1:正在执行\n 2:执行完成\n结果状态:\n"
                              "-1:由于错误未执行\n 0:客户未取走结果\n 1:客户已取走结果"));
  EXPECT_EQ(d.queryButton()->text(), G("查询"));
  EXPECT_EQ(d.deleteButton()->text(), G("删除任务"));
  EXPECT_EQ(d.exitButton()->text(), G("退出"));

  // An empty user name lists the tasks whose user is empty: none.
  d.queryButton()->click();
  EXPECT_EQ(list->rowCount(), 0);
  // Nothing selected: "删除任务" does nothing.
  d.deleteButton()->click();

  // The first one repeats daily (as ZEL task add --every day books it).
  ASSERT_TRUE(
      zel::TaskRepeats(zel::Home(home())).Set(first, zel::TaskRepeat{zel::TaskEvery::kDay, 31}));
  d.userEdit()->setText(QStringLiteral("editor"));
  d.queryButton()->click();
  ASSERT_EQ(list->rowCount(), 2);
  // The last column is filled from the repeat set above; the task without one has an empty cell.
  EXPECT_EQ(Cell(list, 0, 10), G("每天"));
  EXPECT_EQ(Cell(list, 1, 10), QString());
  EXPECT_EQ(Cell(list, 0, 0), QString::number(first));
  EXPECT_EQ(Cell(list, 0, 1), QStringLiteral("sales;"));
  // The quotes come back as tildes: year='2002'; was booked and year=~2002~; is listed.
  EXPECT_EQ(Cell(list, 0, 2), QStringLiteral("year=~2002~;"));  // as stored
  EXPECT_EQ(Cell(list, 0, 3), QStringLiteral("editor"));
  // The booking time depends on the clock, so only its length is checked: 14 digits, as in
  // 20991231235959.
  EXPECT_EQ(Cell(list, 0, 4).size(), 14);
  EXPECT_EQ(Cell(list, 0, 5), QStringLiteral("20991231235959"));
  EXPECT_EQ(Cell(list, 0, 6), QStringLiteral("0"));
  EXPECT_EQ(Cell(list, 0, 7), QStringLiteral("0"));
  EXPECT_EQ(Cell(list, 0, 9), QStringLiteral("first"));
  EXPECT_EQ(Cell(list, 1, 0), QString::number(second));
  EXPECT_EQ(Cell(list, 1, 6), QStringLiteral("1"));

  // Row 1 is the task marked as running.
  list->selectRow(1);
  d.deleteButton()->click();
  // The row goes without a new query; the query after it shows that the task has left the store as
  // well.
  EXPECT_EQ(list->rowCount(), 1);
  EXPECT_TRUE(TakeMessages().empty());
  d.queryButton()->click();
  ASSERT_EQ(list->rowCount(), 1);
  EXPECT_EQ(Cell(list, 0, 0), QString::number(first));
  std::vector<zel::Task> rows;
  ASSERT_EQ(store.ListUserTasks("clerk", rows), 0);
  EXPECT_EQ(rows.size(), 1u);  // another user's task stays
}

// A task store whose database file is damaged: the query fails with an empty
// list; a failed delete still takes the row off the list.
TEST_F(TaskDialogsTest, QueryAndDeleteFailuresAreShownAndTheListStaysConsistent) {
  StartNet();
  ASSERT_GT(server().tasks()->BespeakTask("ab;", "", "20991231235959", "editor", "x"), 0);
  zel::console::TaskManagementDialog d(ctx(), &frame());
  d.userEdit()->setText(QStringLiteral("editor"));
  d.queryButton()->click();
  ASSERT_EQ(d.list()->rowCount(), 1);
  // Keeps the intact bytes so the same task can be brought back at the end.
  const std::string good = ReadBytes(home() / "param" / "tasks.lst");
  WriteBytes(home() / "param" / "tasks.lst", std::string(4096, 'x'));

  // The row was listed before the damage, so there is still something to select and delete.
  d.list()->selectRow(0);
  d.deleteButton()->click();
  EXPECT_TRUE(Shown("任务删除失败!"));
  EXPECT_EQ(d.list()->rowCount(), 0);
  // Clears the delete's message, so that the next check sees only what the query reports.
  TakeMessages();
  d.queryButton()->click();
  EXPECT_TRUE(Shown("查询任务失败!"));
  EXPECT_EQ(d.list()->rowCount(), 0);

  // With the file mended, a new query shows the task again.
  WriteBytes(home() / "param" / "tasks.lst", good);
  TakeMessages();
  d.queryButton()->click();
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(d.list()->rowCount(), 1);
}

// Follows one task from both sides: a network client books it, the console deletes it, and the
// client asks again over the same connection.
TEST_F(TaskDialogsTest, DeletingAWaitingTaskTakesItOffTheClientsWaitingList) {
  StartNet();
  zel::client::ClientConnection client;
  ASSERT_EQ(client.ConnectServer("127.0.0.1", server().settings().port, "editor", "pass3"), 0);
  std::string groups = "ab;", values, description = "later";
  long long number = client.BespeakTask(groups, values, "20991231235959", description);
  ASSERT_GE(number, 0);
  // The description "later" serves as the mark to look for in the returned text, here and after
  // the deletion.
  auto waiting = client.GetUserWaitTasks();
  ASSERT_TRUE(waiting.has_value());
  ASSERT_NE(waiting->find("later"), std::string::npos) << *waiting;

  // Through the file menu's command, which needs no right.
  OnDialog([](QDialog& dialog) {
    auto& d = dynamic_cast<zel::console::TaskManagementDialog&>(dialog);
    d.userEdit()->setText(QStringLiteral("editor"));
    d.queryButton()->click();
    EXPECT_EQ(d.list()->rowCount(), 1);
    d.list()->selectRow(0);
    d.deleteButton()->click();
    EXPECT_EQ(d.list()->rowCount(), 0);
    // Ends the dialog as a user would, so that the command below can return.
    d.exitButton()->click();
    return d.result();
  });
  frame().Execute(Cmd::kTaskManager);
  // This message says the function is not yet provided; its absence shows that the command is
  // connected to the dialog.
  EXPECT_FALSE(Shown("该功能尚未提供!"));
  waiting = client.GetUserWaitTasks();
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(waiting->find("later"), std::string::npos) << *waiting;
}

// Takes the online list from empty to two clients and back to empty, pressing refresh after each
// change.
TEST_F(TaskDialogsTest, OnlineClientsListsTheLoggedInClientsAndEmptiesWhenTheyLeave) {
  StartNet();
  zel::console::OnlineClientsDialog d(ctx(), &frame());
  EXPECT_EQ(d.windowTitle(), G("查看在线客户"));
  ASSERT_EQ(d.list()->columnCount(), 3);
  EXPECT_EQ(d.list()->horizontalHeaderItem(0)->text(), G("IP地址"));
  EXPECT_EQ(d.list()->horizontalHeaderItem(1)->text(), G("用户名"));
  EXPECT_EQ(d.list()->horizontalHeaderItem(2)->text(), QStringLiteral("ID"));
  EXPECT_EQ(d.list()->columnWidth(0), 130);
  EXPECT_EQ(d.refreshButton()->text(), G("刷新"));
  EXPECT_EQ(d.closeButton()->text(), G("关闭"));
  EXPECT_EQ(d.list()->rowCount(), 0);

  zel::client::ClientConnection a, b;
  ASSERT_EQ(a.ConnectServer("127.0.0.1", server().settings().port, "editor", "pass3"), 0);
  ASSERT_EQ(b.ConnectServer("127.0.0.1", server().settings().port, "clerk", "pass1"), 0);
  // The server handles logins on its own side, so the test waits for its count before pressing
  // refresh.
  ASSERT_TRUE(WaitFor([&] { return server().network()->online().Count() == 2; }));
  d.refreshButton()->click();
  ASSERT_EQ(d.list()->rowCount(), 2);
  // Supplies the expected order and socket numbers, which differ from run to run; the ID column
  // shows the socket.
  const std::vector<zel::OnlineEntry> entries = server().network()->online().Entries();
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(Cell(d.list(), r, 0), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Cell(d.list(), r, 1), QString::fromLatin1(entries[r].user.c_str()));
    EXPECT_EQ(Cell(d.list(), r, 2), QString::number(entries[r].socket));
  }
  // The client that connected first is in the first row.
  EXPECT_EQ(Cell(d.list(), 0, 1), QStringLiteral("editor"));

  a.CloseServer();
  b.CloseServer();
  // Closing on the client's side reaches the server with a delay, so the count is awaited again.
  ASSERT_TRUE(WaitFor([&] { return server().network()->online().Count() == 0; }));
  d.refreshButton()->click();
  EXPECT_EQ(d.list()->rowCount(), 0);

  // The file menu's command opens it filled at once.
  int rows = -1;
  OnDialog([&rows](QDialog& dialog) {
    rows = dynamic_cast<zel::console::OnlineClientsDialog&>(dialog).list()->rowCount();
    return 0;
  });
  frame().Execute(Cmd::kOnlineClients);
  EXPECT_EQ(rows, 0);
  EXPECT_FALSE(Shown("该功能尚未提供!"));
}

}  // namespace
}  // namespace zeltest
