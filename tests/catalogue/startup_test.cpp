// The start-up and shutdown sequences on a Server object, in process: the
// order of loading, the root login check, the shutdown's log line and save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "recording_port.h"
#include "test_support.h"
#include "zel/server/login.h"
#include "zel/server/server.h"
#include "zel/server/startup.h"
#include "zel/catalogue/scramble.h"
#include "zel/profile.h"
#include "zel/textfile.h"

namespace fs = std::filesystem;

namespace {

// Logs the given user in when the check passes; counts the window calls.
class TestFrontEnd : public zel::FrontEnd {
 public:
  // Passing check as false leaves out the password check, so a test can start as "bob" without a
  // password for him.
  TestFrontEnd(std::string user, std::string password, bool check = true)
      : user_(std::move(user)), password_(std::move(password)), check_(check) {}
  // RunStartup calls this in the middle of its sequence. The two counts are taken first, before
  // the check can return, so they show what was loaded at that moment even when the login is
  // refused. A false return is what turns into kStartupLoginLeft, and then AcceptConsoleLogin is
  // not reached and no console user is set.
  bool Login(zel::Server& s) override {
    variablesAtLogin = s.variables().Count();
    groupsAtLogin = s.catalogue().groups().Count();
    if (check_ && !zel::CheckConsoleLogin(s.home(), s.settings(), user_, password_)) return false;
    zel::AcceptConsoleLogin(s, user_);
    return true;
  }
  void ShowMainWindow(zel::Server&) override { ++windows; }
  void RemoveTrayIcon(zel::Server&) override { ++trays; }

  // 99 marks "Login was not called": the sample loads 3 Groups and 2 Variables, so neither count
  // can reach it by loading. The test of the failing task store depends on this.
  std::size_t variablesAtLogin = 99;
  std::size_t groupsAtLogin = 99;
  int windows = 0;
  int trays = 0;

 private:
  std::string user_, password_;
  bool check_;
};

// Every test gets its own copy of the sample folder, so tests may change zel.ini, the task
// database and the log freely. Member order matters: home is built from box.path(), so box has to
// be declared before it.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(zeltest::SourceDir()) / "sample", home.dir(), fs::copy_options::recursive);
    zeltest::IsolateServer(home.dir(), box.path() / "odbc.ini");
  }
  // The server owns the port, and the fixture keeps a plain pointer to read the recorded messages.
  // That pointer is good only while the server from the latest call lives; a second call makes it
  // point to the new server's port.
  std::unique_ptr<zel::Server> MakeServer() {
    auto p = std::make_unique<zeltest::RecordingPort>();
    // Taken before the move below, which leaves p empty.
    port = p.get();
    return std::make_unique<zel::Server>(home, std::move(p));
  }
  // Reads the whole log afresh on each call, so the counts in the tests add up over start-up and
  // shutdown. An earlier result does not grow; it has to be fetched again.
  std::vector<std::string> LogLines() const {
    return zel::SplitLines(zeltest::ReadBytes(home.Logs() / "log.txt"));
  }

  zeltest::Sandbox box;
  zel::Home home{box.path()};
  zeltest::RecordingPort* port = nullptr;
};

TEST_F(StartupTest, SequenceLoadsSettingsGroupsLoginThenVariables) {
  auto server = MakeServer();
  TestFrontEnd front("root", "zel");
  ASSERT_EQ(zel::RunStartup(*server, front), zel::kStartupReady);
  EXPECT_EQ(front.groupsAtLogin, 3u);     // the Groups are loaded before the login
  EXPECT_EQ(front.variablesAtLogin, 0u);  // the Variables after it
  // The sample defines two Variables, so the 0 seen at the login means "not yet loaded" and not
  // "none there".
  EXPECT_EQ(server->variables().Count(), 2u);
  EXPECT_EQ(server->settings().threadcount, 3);
  EXPECT_EQ(server->consoleUser(), "root");
  EXPECT_TRUE(zel::RunsNetworkService(*server));
  EXPECT_EQ(front.windows, 1);
  // root with startnet 1: the listener starts after the login.
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  // The first 20 bytes of a log line are skipped, because they differ from run to run. What
  // follows is compared exactly, including the user name set to the right in 15 columns: 11 spaces
  // and "root", or 12 spaces and "bob". The size is asserted first, since substr throws on a line
  // shorter than 20 bytes.
  EXPECT_EQ(lines[0].substr(20), " --           root]--  用户登录系统!");
  EXPECT_EQ(lines[1].substr(20), " --           root]--  服务器监听启动!");
  EXPECT_TRUE(port->messages.empty());
  ASSERT_NE(server->network(), nullptr);
  EXPECT_TRUE(server->network()->Listening());

  // Shutdown without changes: the logout line, zel.ini untouched.
  const std::string ini = zeltest::ReadBytes(home.SettingsFile());
  // The copy of zel.ini above is taken after the start-up, so the comparison covers the shutdown
  // alone.
  zel::RunShutdown(*server, front);
  lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(20), " --           root]--  用户退出系统!");
  EXPECT_EQ(zeltest::ReadBytes(home.SettingsFile()), ini);
  EXPECT_EQ(front.trays, 1);
}

TEST_F(StartupTest, TheTaskStoreWorksWithoutADataSourceEntry) {
  // The environment names the ODBC file in use. Its bytes are kept before the server exists, so a
  // write during start-up, booking or shutdown would show at the end.
  const fs::path odbcIni = std::getenv("ODBCINI");
  const std::string before = zeltest::ReadBytes(odbcIni);
  auto server = MakeServer();
  TestFrontEnd front("root", "zel");
  ASSERT_EQ(zel::RunStartup(*server, front), zel::kStartupReady);
  ASSERT_NE(server->taskThreads(), nullptr);
  ASSERT_NE(server->tasks(), nullptr);
  // A positive result is the number of the booked task. The due time in 2099 keeps the task from
  // coming due while the test runs.
  EXPECT_GT(server->tasks()->BespeakTask("g;", "", "20991231235959", "root", "d"), 0);
  zel::RunShutdown(*server, front);
  EXPECT_EQ(zeltest::ReadBytes(odbcIni), before);
}

TEST_F(StartupTest, ATaskStoreThatCannotStartEndsTheStartUp) {
  // The task database cannot be made: its name leads into a folder that is not there.
  const fs::path db = home.Param("tasks.lst");
  // The copied database has to go first, since create_symlink fails when the name is already
  // taken.
  fs::remove(db);
  fs::create_symlink(box.path() / "no" / "such" / "folder" / "tasks.lst", db);
  auto server = MakeServer();
  TestFrontEnd front("root", "zel");
  EXPECT_EQ(zel::RunStartup(*server, front), zel::kStartupFailed);
  EXPECT_EQ(port->messages, (std::vector<std::string>{"任务预订模块不能启动!"}));
  // Step 4 comes before the Groups, the login and the task threads.
  EXPECT_EQ(front.groupsAtLogin, 99u);
  // The sample has three Groups, so 0 here shows that loading them was never reached.
  EXPECT_EQ(server->catalogue().groups().Count(), 0u);
  EXPECT_EQ(server->consoleUser(), "");
  EXPECT_EQ(server->taskThreads(), nullptr);
  EXPECT_EQ(server->network(), nullptr);
  // No login line: only the failure, with the reason an administrator needs.
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("]--  任务预订模块不能启动! the task database " + db.string()),
            std::string::npos)
      << lines[0];
}

TEST_F(StartupTest, APortChangedOnTheSheetTakesEffectAtTheNextStart) {
  auto server = MakeServer();
  TestFrontEnd front("root", "zel");
  ASSERT_EQ(zel::RunStartup(*server, front), zel::kStartupReady);
  ASSERT_NE(server->network(), nullptr);
  // A copy by value: the checks after ApplySettingsSheet need the port as it was before the
  // change.
  const int oldPort = server->settings().port;
  EXPECT_EQ(server->network()->BoundPort(), oldPort);

  zel::SettingsSheet sheet;
  // The sheet carries these settings together, so the present values are copied in to leave the
  // port as the one difference.
  sheet.odbc = server->settings().odbc;
  sheet.templates = server->settings().templates;
  sheet.port = zeltest::FreePort();
  // Guards the test's own premise: with equal ports the later checks would pass without proving
  // anything.
  ASSERT_NE(sheet.port, oldPort);
  zel::ApplySettingsSheet(home, server->settings(), sheet);
  // The new port goes to zel.ini only. The settings in memory and the bound listener keep the old
  // one until the next start reads the file.
  EXPECT_EQ(server->settings().port, oldPort);
  EXPECT_EQ(server->network()->BoundPort(), oldPort);
  EXPECT_EQ(zel::ReadProfileInt(home.SettingsFile(), "net", "port", 0), sheet.port);
  zel::RunShutdown(*server, front);
  // The first server is destroyed before the second opens the same folder. From here until
  // MakeServer runs again, the fixture's port pointer must not be used.
  server.reset();

  auto next = MakeServer();
  TestFrontEnd again("root", "zel");
  ASSERT_EQ(zel::RunStartup(*next, again), zel::kStartupReady);
  ASSERT_NE(next->network(), nullptr);
  EXPECT_EQ(next->network()->BoundPort(), sheet.port);
  zel::RunShutdown(*next, again);
}

TEST_F(StartupTest, ShutdownSavesUnsavedCatalogueChanges) {
  auto server = MakeServer();
  TestFrontEnd front("root", "zel");
  ASSERT_EQ(zel::RunStartup(*server, front), zel::kStartupReady);
  ASSERT_EQ(server->catalogue().AddGroup("extra", "", true), 0);
  zel::RunShutdown(*server, front);
  std::string ini = zeltest::ReadBytes(home.SettingsFile());
  // Three sample Groups and the new one make 4. Sections are numbered from 0, so the fourth Group
  // is stored as [group3].
  EXPECT_NE(ini.find("groupcount=4\r\n"), std::string::npos);
  EXPECT_NE(ini.find("[group3]\r\ngroup_name=extra\r\n"), std::string::npos);
  auto lines = LogLines();
  // Login, listener start, added Group and logout make four lines, which puts the Group's line at
  // index 2.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[2].find("]--  增加组[extra]"), std::string::npos);
}

TEST_F(StartupTest, LoginLeftEndsBeforeTheVariables) {
  auto server = MakeServer();
  TestFrontEnd front("root", "wrong");
  // The wrong password makes Login return false before AcceptConsoleLogin, which is why the log
  // stays without a login line.
  EXPECT_EQ(zel::RunStartup(*server, front), zel::kStartupLoginLeft);
  EXPECT_EQ(server->variables().Count(), 0u);
  EXPECT_EQ(front.windows, 0);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(StartupTest, OtherUsersNeverRunTheNetworkService) {
  auto server = MakeServer();
  TestFrontEnd front("bob", "", false);
  ASSERT_EQ(zel::RunStartup(*server, front), zel::kStartupReady);
  EXPECT_FALSE(zel::RunsNetworkService(*server));
  EXPECT_EQ(server->network(), nullptr);
  // The task threads run for every console user.
  EXPECT_NE(server->taskThreads(), nullptr);
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);  // no "服务器监听启动!"
  EXPECT_EQ(lines[0].substr(20), " --            bob]--  用户登录系统!");
}

TEST_F(StartupTest, MissingSettingsFileStartsOnTheDefaults) {
  fs::remove(home.SettingsFile());
  auto server = MakeServer();
  TestFrontEnd front("root", "");  // no passwd setting: the empty password
  ASSERT_EQ(zel::RunStartup(*server, front), zel::kStartupReady);
  EXPECT_EQ(server->settings().threadcount, 3);
  EXPECT_EQ(server->settings().computenum, 4);
  EXPECT_EQ(server->settings().port, 7612);
  EXPECT_EQ(server->catalogue().groups().Count(), 0u);
  EXPECT_EQ(server->variables().Count(), 0u);
}

TEST_F(StartupTest, ConsoleLoginCheck) {
  zel::Settings s;
  zel::LoadSettings(home, s);
  struct Case {
    std::string user, password;
    bool ok;
  };
  // Near misses matter here: a trailing space, another case in the user name, and root's password
  // tried for "demo" are refused, as is an empty user.
  const std::vector<Case> cases = {
      {"root", "zel", true},  {"root", "zel ", false}, {"root", "", false}, {"Root", "zel", false},
      {"demo", "demo", true}, {"demo", "zel", false},  {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + "/" + c.password);
    EXPECT_EQ(zel::CheckConsoleLogin(home, s, c.user, c.password), c.ok);
  }
  // The root factor is a setting; its default is the built-in one.
  s.passwd = zel::ScramblePassword("geheim", 17);
  // The password was scrambled with 17 while the check still uses the default factor, so the right
  // password fails.
  EXPECT_FALSE(zel::CheckConsoleLogin(home, s, "root", "geheim"));
  // s is not loaded again after this write, yet the next check succeeds: the factor is read from
  // zel.ini at the time of the check, while the scrambled password comes from s.
  zel::WriteProfileString(home.SettingsFile(), "global", "rootfactor", "17");
  EXPECT_TRUE(zel::CheckConsoleLogin(home, s, "root", "geheim"));
}

TEST_F(StartupTest, TwoServersInOneProcessKeepTheirOwnState) {
  zeltest::Sandbox other;
  fs::copy(fs::path(zeltest::SourceDir()) / "sample", other.path(), fs::copy_options::recursive);
  auto a = MakeServer();
  // This server has its own folder and its own port, so nothing is shared through the fixture. It
  // is declared after other and therefore destroyed before that sandbox.
  zel::Server b(zel::Home(other.path()), std::make_unique<zeltest::RecordingPort>());
  TestFrontEnd fa("root", "zel"), fb("bob", "", false);
  ASSERT_EQ(zel::RunStartup(*a, fa), zel::kStartupReady);
  ASSERT_EQ(zel::RunStartup(b, fb), zel::kStartupReady);
  ASSERT_EQ(a->catalogue().AddGroup("only_a", "", true), 0);
  EXPECT_EQ(b.catalogue().groups().Find("only_a"), nullptr);
  EXPECT_EQ(a->consoleUser(), "root");
  EXPECT_EQ(b.consoleUser(), "bob");
  EXPECT_FALSE(fs::exists(other.path() / "group" / "only_a.sql"));
}

}  // namespace
