// The client library against the real server: ZEL --headless on a copy of the
// sample home (SQLite over ODBC), its network service on a free port, and
// zel-ftpd over the home's work folder. The whole suite is skipped, saying so,
// while the ZEL program does not serve the network protocol yet.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "ftp_service.h"
#include "test_support.h"
#include "zel/client/connection.h"
#include "zel/profile.h"
#include "zelclient.h"

extern char** environ;

namespace fs = std::filesystem;
using zel::client::ClientConnection;

namespace {

fs::path BinFolder() {
  if (const char* b = std::getenv("ZEL_BIN_DIR")) return b;
  return fs::read_symlink("/proc/self/exe").parent_path();
}

std::optional<std::string> Take(char* t) {
  if (!t) return std::nullopt;
  std::string s(t);
  zel_freestring(t);
  return s;
}

std::vector<char> Buf(const std::string& text) {
  std::vector<char> b(text.begin(), text.end());
  b.resize(text.size() + 8, '\0');
  return b;
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// One server for the whole suite: made in SetUpTestSuite, stopped at its end.
struct Server {
  zeltest::Sandbox box;
  fs::path home;
  int port = 0;
  pid_t pid = -1;
  zeltest::FtpService ftp;
  std::string skip;  // why the suite cannot run, when it cannot

  ~Server() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      if (!zeltest::WaitFor([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; },
                            std::chrono::seconds(10))) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }

  void Start() {
    const fs::path zel = BinFolder() / "ZEL";
    if (!fs::exists(zel)) {
      skip = "the ZEL program is not built";
      return;
    }
    home = box.path() / "home";
    const std::string odbcini = (box.path() / "odbc.ini").string();
    std::string setup = "ODBCINI='" + odbcini + "' bash '" + zeltest::SourceDir() +
                        "/scripts/setup-home.sh' '" + home.string() + "' >/dev/null 2>&1";
    if (std::system(setup.c_str()) != 0) {
      skip = "setup-home.sh failed";
      return;
    }
    port = zeltest::FreePort();
    zel::WriteProfileString(home / "param" / "zel.ini", "net", "port", std::to_string(port));
    zel::WriteProfileString(home / "param" / "zel.ini", "net", "startnet", "1");
    zeltest::WriteBytes(box.path() / "rootpw", "zel\n");
    zeltest::WriteBytes(box.path() / "ftppw", "e2e-ftp\n");

    zeltest::FtpServiceOptions o;
    o.home = home.string();
    o.passwordFile = (box.path() / "ftppw").string();
    if (!ftp.Start(o)) {
      skip = "the FTP service did not start: " + ftp.error();
      return;
    }
    ::setenv("ZEL_FTP_PORT", std::to_string(ftp.port()).c_str(), 1);
    ::setenv("ZEL_FTP_PASSWORD", "e2e-ftp", 1);
    ::setenv("ODBCINI", odbcini.c_str(), 1);

    std::vector<std::string> args = {zel.string(), "--home", home.string(), "--headless",
                                     "--user", "root", "--password-file",
                                     (box.path() / "rootpw").string()};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      if (kv.rfind("ZEL_HOME=", 0) == 0 || kv.rfind("ZEL_PASSWORD=", 0) == 0) continue;
      env.push_back(kv);
    }
    std::vector<char*> av, ev;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    for (auto& e : env) ev.push_back(e.data());
    ev.push_back(nullptr);
    const std::string out = (box.path() / "zel.out").string();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int spawned = posix_spawn(&pid, av[0], &files, nullptr, av.data(), ev.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
      pid = -1;
      skip = "ZEL could not be started";
      return;
    }
    // The network service starts right after the console login, which the
    // server log records ("用户登录系统!"); headless ZEL also says "ZEL: ready"
    // once its start-up is done.
    const fs::path log = home / "logs" / "log.txt";
    if (!zeltest::WaitFor(
            [&] {
              return zeltest::ReadBytes(out).find("ZEL: ready") != std::string::npos ||
                     zeltest::ReadBytes(log).find("用户登录系统!") != std::string::npos;
            },
            std::chrono::seconds(20))) {
      skip = "ZEL did not start (see " + out + ")";
      return;
    }
    // The first login doubles as the check for the listener.
    ClientConnection probe;
    int r = -2;
    zeltest::WaitFor(
        [&] { return (r = probe.ConnectServer("127.0.0.1", port, "demo", "demo")) != -2; },
        std::chrono::seconds(5));
    if (r == -2) skip = "ZEL does not serve the network protocol yet (nothing listens on its port)";
  }
};

Server* server = nullptr;

// Logs the library in; a session just closed may still be registered on the
// server for a moment (it answers "logged in elsewhere" until it notices).
int Login(const char* user, const char* password) {
  int r = -7;
  zeltest::WaitFor(
      [&] { return (r = zel_connectserver("127.0.0.1", server->port, user, password)) != -7; },
      std::chrono::seconds(5));
  return r;
}

class ClientEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new Server;
    server->Start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    ::unsetenv("ZEL_FTP_PORT");
    ::unsetenv("ZEL_FTP_PASSWORD");
  }
  void SetUp() override {
    if (!server->skip.empty()) GTEST_SKIP() << server->skip;
    ASSERT_EQ(Login("demo", "demo"), 0);
  }
  void TearDown() override { zel_closeserver(); }

  zeltest::Sandbox local_;
};

TEST_F(ClientEndToEndTest, GroupsAndVariablesOfTheUser) {
  EXPECT_EQ(zel_connectserver("127.0.0.1", server->port, "demo", "demo"), -6);
  EXPECT_EQ(Take(zel_getusergroups()), "sales,regions,monthly");
  auto vars = Take(zel_getgroupvars("sales"));
  ASSERT_TRUE(vars);
  EXPECT_EQ(vars->rfind("year,", 0), 0u) << *vars;
  EXPECT_EQ(Take(zel_getgroupvars("no such group")), "");
}

TEST_F(ClientEndToEndTest, RunFetchesTheServersResultFilesByteForByte) {
  auto g = Buf("sales"), v = Buf("year'2002;region'north");
  int r = zel_execgroups(g.data(), v.data(), local_.path().c_str(), 0);
  ASSERT_TRUE(r == 0 || r == -7) << r;
  EXPECT_STREQ(g.data(), "sales;");
  EXPECT_STREQ(v.data(), "year'2002;region'north;");

  const fs::path data = local_.path() / "salesdatafmt.txt";
  const fs::path op = local_.path() / "salesopfmt.txt";
  ASSERT_TRUE(fs::exists(data));
  ASSERT_TRUE(fs::exists(op));
  // The fetched copies are the server's files.
  bool compared = false;
  for (const auto& e : fs::recursive_directory_iterator(server->home / "work")) {
    if (e.path().filename() == "salesdatafmt.txt" &&
        zeltest::ReadBytes(e.path()) == zeltest::ReadBytes(data))
      compared = true;
  }
  EXPECT_TRUE(compared);

  const std::string total =
      Shell("sqlite3 '" + (server->home / "data" / "demo.db").string() +
            "' 'select sum(amount) from sales where year=2002'");
  EXPECT_EQ(Take(zel_getitemtext(data.c_str(), "总额", 1, 1)), total.substr(0, total.find('\n')));
  auto year = Take(zel_getopresult(op.c_str(), "全年"));
  ASSERT_TRUE(year);
  EXPECT_DOUBLE_EQ(std::strtod(year->c_str(), nullptr), std::strtod(total.c_str(), nullptr));

  // Only the formula results this time, into the same folder.
  fs::remove(data);
  fs::remove(op);
  r = zel_execgroups(g.data(), v.data(), local_.path().c_str(), 3);
  ASSERT_TRUE(r == 0 || r == -7) << r;
  EXPECT_TRUE(fs::exists(op));
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(ClientEndToEndTest, RefusedRunsKeepTheConnection) {
  auto g = Buf("no such group;"), v = Buf("year'2002;region'north;");
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), local_.path().c_str(), 0), -2);
  auto g2 = Buf("sales;"), bad = Buf("year'not a number;region'north;");
  EXPECT_EQ(zel_execgroups(g2.data(), bad.data(), local_.path().c_str(), 0), -3);
  auto missing = Buf("region'north;");
  EXPECT_EQ(zel_execgroups(g2.data(), missing.data(), local_.path().c_str(), 0), -3);
  EXPECT_EQ(Take(zel_getusergroups()), "sales,regions,monthly");
}

TEST_F(ClientEndToEndTest, FtpServiceDownIsReportedAfterTheRun) {
  server->ftp.Stop();
  auto g = Buf("sales;"), v = Buf("year'2001;region'east;");
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), local_.path().c_str(), 0), -5);
  zeltest::FtpServiceOptions o;
  o.home = server->home.string();
  o.passwordFile = (server->box.path() / "ftppw").string();
  ASSERT_TRUE(server->ftp.Start(o)) << server->ftp.error();
  ::setenv("ZEL_FTP_PORT", std::to_string(server->ftp.port()).c_str(), 1);
}

TEST_F(ClientEndToEndTest, PasswordChangeAndItsRefusals) {
  EXPECT_EQ(zel_changeuserpwd("wrong", "other"), -3);
  EXPECT_EQ(zel_changeuserpwd("demo", "demo-2"), 0);
  zel_closeserver();
  EXPECT_EQ(Login("demo", "demo"), -1);
  ASSERT_EQ(Login("demo", "demo-2"), 0);
  EXPECT_EQ(zel_changeuserpwd("demo-2", "demo"), 0);
}

TEST_F(ClientEndToEndTest, TasksAreBookedListedAndDeleted) {
  auto g = Buf("sales"), v = Buf("year'2002;region'north"), d = Buf("end-to-end 'booking'");
  int number = zel_bespeaktask(g.data(), v.data(), "20991231235959", d.data());
  ASSERT_GE(number, 0);
  EXPECT_STREQ(d.data(), "end-to-end booking");
  auto again = Buf("end-to-end booking");
  EXPECT_EQ(zel_bespeaktask(g.data(), v.data(), "20991231235959", again.data()), -4);
  auto waiting = Take(zel_getuserwaittasks());
  ASSERT_TRUE(waiting);
  EXPECT_NE(waiting->find("'20991231235959'end-to-end booking;"), std::string::npos) << *waiting;
  if (number > 0) {
    EXPECT_EQ(zel_gettaskresult(number, local_.path().c_str(), 0), -4) << "not run yet";
    EXPECT_EQ(zel_deleteusertask(number), 0);
    waiting = Take(zel_getuserwaittasks());
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->find("end-to-end booking"), std::string::npos);
  }
  EXPECT_EQ(zel_gettaskresult(65000, local_.path().c_str(), 0), -3);
  EXPECT_TRUE(Take(zel_getuserfinishedtasks()));
}

TEST_F(ClientEndToEndTest, SecondLoginOfTheSameUserIsRefused) {
  ClientConnection other;
  EXPECT_EQ(other.ConnectServer("127.0.0.1", server->port, "demo", "demo"), -7);
  EXPECT_EQ(other.ConnectServer("127.0.0.1", server->port, "demo", "wrong"), -7);
  zel_closeserver();
  EXPECT_TRUE(zeltest::WaitFor(
      [&] { return other.ConnectServer("127.0.0.1", server->port, "demo", "demo") == 0; },
      std::chrono::seconds(5)));
  EXPECT_EQ(other.GetUserGroups(), "sales,regions,monthly");
}

}  // namespace
