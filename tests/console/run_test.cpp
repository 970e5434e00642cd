// Console Runs over the real run driver and the SQLite3 ODBC driver: "开始运行"
// from start to end, a start with nothing to run, "执行SQL" and "连接测试".
#include <QComboBox>
#include <QDesktopServices>
#include <QUrl>
#include <QLineEdit>
#include <QTableWidget>
#include <QPushButton>

#include "console_fixture.h"
#include "database_gate.h"
#include "odbc_env.h"
#include "sample_view.h"
#include "sql_ctr.h"
#include "variable_dialogs.h"
#include "views.h"
#include "zel/client/connection.h"
#include "zel/engine/run_driver.h"
#include "zel/profile.h"

namespace zeltest {
namespace {

using zel::console::CMainFrame;
using zel::console::Cmd;
using zel::console::G;

TEST_F(ConsoleRunTest, StartRunRunsTheMarkedGroupsAndResetsTheConsole) {
  Start();
  SelectGroup("sales");
  frame().Execute(Cmd::kExecGroup);
  frame().Execute(Cmd::kStartRun);
  ASSERT_TRUE(WaitRunEnd());
  EXPECT_TRUE(WaitFor([this] { return frame().runStatusText() == G("运行结束"); }));
  EXPECT_TRUE(frame().action(Cmd::kViewRunLog)->isEnabled());
  EXPECT_TRUE(frame().action(Cmd::kViewResults)->isEnabled());
  // The list shows the selected Group again.
  EXPECT_EQ(frame().itemList()->rowCount(), 3);
  EXPECT_EQ(frame().itemList()->Cell(0, zel::kColStatus), "Wait");
  const std::filesystem::path wd = WorkDirectory();
  ASSERT_FALSE(wd.empty());
  EXPECT_EQ(ReadBytes(wd / "list.txt"), "local: local\r\n");
  std::string log = ReadBytes(wd / "log.txt");
  EXPECT_NE(log.find("[items count] 3"), std::string::npos) << log;
  EXPECT_NE(log.find("[fail count] 0"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::is_directory(wd / "local"));
  for (const auto& m : TakeMessages()) ADD_FAILURE() << m.text.toStdString();
}

// Stands in for the desktop's opener of local files: records what the
// console asks it to open.
class FileOpener : public QObject {
  Q_OBJECT
 public:
  FileOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
  ~FileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  std::vector<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }
};

// "查看运行日志" and "查看运行结果" hand the last Run's log.txt and its
// WorkDirectory to the desktop; a WorkDirectory that has gone since is
// "文件夹不存在!" and nothing is opened.
TEST_F(ConsoleRunTest, RunLogAndResultsOpenThroughTheDesktop) {
  Start();
  SelectGroup("sales");
  frame().Execute(Cmd::kExecGroup);
  frame().Execute(Cmd::kStartRun);
  ASSERT_TRUE(WaitRunEnd());
  ASSERT_TRUE(WaitFor([this] { return frame().runStatusText() == G("运行结束"); }));
  const std::filesystem::path wd = WorkDirectory();
  FileOpener opener;
  frame().Execute(Cmd::kViewRunLog);
  frame().Execute(Cmd::kViewResults);
  ASSERT_EQ(opener.opened.size(), 2u);
  EXPECT_EQ(opener.opened[0],
            QUrl::fromLocalFile(QString::fromStdString((wd / "log.txt").string())));
  EXPECT_EQ(opener.opened[1], QUrl::fromLocalFile(QString::fromStdString(wd.string())));
  EXPECT_FALSE(Shown("文件夹不存在!"));

  std::filesystem::remove_all(wd);
  TakeMessages();
  frame().Execute(Cmd::kViewResults);
  EXPECT_EQ(opener.opened.size(), 2u);
  EXPECT_EQ(Texts(zel::console::CConsoleMessages::Kind::Message),
            std::vector<QString>{G("文件夹不存在!\n") + QString::fromStdString(wd.string())});
}

// While a lock on the data source holds the Items back, the item list is
// the RunQueue with the rows running; when they are done the window comes
// back to the Group's Items. A user without right b views the run log.
TEST_F(ConsoleRunTest, ItemListFollowsTheRunQueueWhileTheRunGoes) {
  Start("clerk", "pass1");
  SelectGroup("sales");
  frame().Execute(Cmd::kExecGroup);
  DatabaseGate gate("demo");
  frame().Execute(Cmd::kStartRun);
  auto status = [this](int row) { return frame().itemList()->Cell(row, zel::kColStatus); };
  EXPECT_TRUE(WaitFor([&] {
    return frame().itemList()->rowCount() == 3 && status(0) == "Running..." &&
           status(1) == "Running..." && status(2) == "Running...";
  }));
  EXPECT_EQ(frame().itemList()->Cell(0, zel::kColRunGroupNumber), "0");
  EXPECT_FALSE(frame().action(Cmd::kStartRun)->isEnabled());
  EXPECT_FALSE(frame().tree()->isEnabled());
  gate.Open();
  ASSERT_TRUE(WaitRunEnd());
  // The list shows the Group's Items again.
  EXPECT_TRUE(WaitFor([&] { return frame().itemList()->rowCount() == 3 && status(0) == "Wait"; }));
  for (const zel::RunQueueRow& row : server().driver().LastRun().rows)
    EXPECT_EQ(row[zel::kColStatus], "Finish!") << row[zel::kColItemName];
  ASSERT_EQ(frame().itemList()->rowCount(), 3);
  EXPECT_EQ(status(0), "Wait");
  EXPECT_TRUE(frame().tree()->isEnabled());

  FileOpener opener;
  frame().Execute(Cmd::kViewRunLog);
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0],
            QUrl::fromLocalFile(QString::fromStdString((WorkDirectory() / "log.txt").string())));
}

TEST_F(ConsoleRunTest, ValuesAreAskedBeforeTheRunAndCancellingStopsIt) {
  LayOutHome(home());
  WriteBytes(home() / "group" / "ab.sql",
             "[sql0]\r\nsql_name=a1\r\nsql_odbc=ODBC;DSN=demo;UID=;PWD=\r\nsql_type=0\r\n"
             "sql_index=0\r\nsql_rowscount=0\r\nsql_rowval=\r\nsql_descript=\r\n"
             "sql_valcount=1\r\nsql_context=select x from y where x=:year;\r\n");
  Start("root", "zel", false);
  SelectGroup("ab");
  frame().Execute(Cmd::kExecGroup);
  // Cancelled: the start stops and leaves nothing behind.
  OnDialog([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), G("录入变量值"));
    d.reject();
    return d.result();
  });
  frame().Execute(Cmd::kStartRun);
  ASSERT_TRUE(WaitRunEnd());
  EXPECT_FALSE(frame().action(Cmd::kViewRunLog)->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(WorkDirectory()));
  // Entered: the dialog runs while the start holds RunMutex; the console's
  // events go on meanwhile, as in the dialog's own event loop.
  OnDialog([](QDialog& d) {
    // Nothing may wait for RunMutex while the console handles its events
    // for a while here.
    PumpFor(50);
    auto& v = dynamic_cast<zel::console::VariableValuesDialog&>(d);
    v.list()->selectRow(0);
    v.valueEdit()->setText(QStringLiteral("2003"));
    v.enterButton()->click();
    v.okButton()->click();
    return v.result();
  });
  frame().Execute(Cmd::kStartRun);
  ASSERT_TRUE(WaitRunEnd());
  EXPECT_TRUE(WaitFor([this] { return frame().action(Cmd::kViewRunLog)->isEnabled(); }));
  std::string log = ReadBytes(WorkDirectory() / "log.txt");
  EXPECT_NE(log.find("[fail count] 0"), std::string::npos) << log;
}

TEST_F(ConsoleRunTest, NothingToRunCancelsTheStart) {
  Start();
  frame().Execute(Cmd::kStartRun);
  EXPECT_TRUE(Shown("没有需要执行的项目!"));
  ASSERT_TRUE(WaitRunEnd());
  // The commands stay off: nothing may turn them on during this period.
  PumpFor(100);
  EXPECT_FALSE(frame().action(Cmd::kViewRunLog)->isEnabled());
  EXPECT_FALSE(frame().action(Cmd::kViewResults)->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(WorkDirectory()));
}

TEST_F(ConsoleRunTest, StartRunNeedsTheRunRight) {
  Start("viewer", "pass2");
  frame().Execute(Cmd::kStartRun);
  EXPECT_TRUE(Shown("用户无权!"));
  EXPECT_FALSE(ctx().RunInProgress());
}

// A client over the loopback listener may start a Run only when the console
// could: with an editor open it is refused with 3006 (the client library's
// -4), its client number used up; once the editor is closed its Run starts.
TEST_F(ConsoleRunTest, ClientRunRefusedWhileAnEditorIsOpen) {
  LayOutHome(home());
  zel::WriteProfileString(home() / "param" / "zel.ini", "net", "startnet", "1");
  WriteBytes(home() / "param" / "ip.clt", "127.0.0.1\r\n");
  Start("root", "zel", false);
  ASSERT_EQ(frame().serverStatusText(), G("服务器准备就绪"));
  // No FTP service behind the fetch: a Run that was made ends the call with
  // the fetch's failure, -5.
  ::setenv("ZEL_FTP_PORT", std::to_string(FreePort()).c_str(), 1);
  struct Unset {
    ~Unset() { ::unsetenv("ZEL_FTP_PORT"); }
  } unset;
  const std::filesystem::path fetched = home() / "fetched";
  std::filesystem::create_directories(fetched);
  zel::client::ClientConnection client;
  ASSERT_EQ(client.ConnectServer("127.0.0.1", server().settings().port, "editor", "pass3"), 0);
  auto exec = [&] {
    std::string groups = "ab;", values;
    return client.ExecGroups(groups, values, fetched.string(), 0);
  };
  auto runSequence = [this] {
    std::lock_guard<zel::OwnedMutex> lock(run().RunMutex);
    return run().state().RunSequence;
  };

  SelectGroup("ab");
  frame().Execute(Cmd::kAddItem);
  ASSERT_EQ(frame().paneMode(), CMainFrame::kItemEditor);
  EXPECT_EQ(exec(), -4);
  EXPECT_EQ(runSequence(), 1);
  EXPECT_FALSE(ctx().RunInProgress());
  frame().Execute(Cmd::kCloseItemEditor);
  Pump();
  ASSERT_EQ(frame().paneMode(), CMainFrame::kNormal);

  frame().Execute(Cmd::kFormulaEditor);
  ASSERT_EQ(frame().paneMode(), CMainFrame::kFormulaEditor);
  EXPECT_EQ(exec(), -4);
  EXPECT_EQ(runSequence(), 2);
  frame().Execute(Cmd::kCloseFormulaEditor);
  EXPECT_TRUE(std::filesystem::is_empty(home() / "work"));

  EXPECT_EQ(exec(), -5);
  ASSERT_TRUE(WaitRunEnd());
  const std::filesystem::path wd = WorkDirectory();
  EXPECT_EQ(ReadBytes(wd / "list.txt").rfind("3: 127.0.0.1-editor-", 0), 0u);
  EXPECT_GT(std::filesystem::file_size(wd / "3" / "abdatafmt.txt"), 0u);
}

TEST_F(ConsoleRunTest, ExecSqlAppendsTheRowsAndConnectionTest) {
  Start();
  SelectGroup("sales");
  SelectRow(0);
  frame().Execute(Cmd::kChangeItem);
  ASSERT_EQ(frame().paneMode(), CMainFrame::kItemEditor);
  frame().Execute(Cmd::kExecSql);
  std::string text = frame().sqlEditor()->TextGbk();
  const std::string separator = "\r\n" + std::string(71, '-') + "\r\n";
  EXPECT_EQ(text.rfind("select a,b from t;" + separator, 0), 0u) << text;
  EXPECT_NE(text.find("              a              b" + separator), std::string::npos) << text;
  EXPECT_NE(text.find("              x              1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("              y              2\r\n"), std::string::npos) << text;

  TakeMessages();
  frame().itemForm()->testButton()->click();
  EXPECT_TRUE(Shown("连接数据库成功!"));
  frame().itemForm()->dataSourceBox()->setCurrentText(QStringLiteral("nosuchsource"));
  frame().itemForm()->testButton()->click();
  EXPECT_TRUE(Shown("连接数据库失败!"));
  EXPECT_TRUE(frame().itemForm()->testButton()->isEnabled());
}

}  // namespace
}  // namespace zeltest

#include "run_test.moc"
