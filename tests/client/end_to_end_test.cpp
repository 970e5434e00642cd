// The client library against the real server: ZEL --headless on a copy of the
// sample home (SQLite over ODBC), its network service on a free port, and
// zel-ftpd over the home's work folder. The whole suite is skipped, saying so,
// while the ZEL program does not serve the network protocol yet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "program_run.h"
#include "served_home.h"
#include "test_support.h"
#include "zel/client/connection.h"
#include "zelclient.h"

namespace fs = std::filesystem;
using zel::client::ClientConnection;

namespace {

// The cases drive the library's zel_ functions inside this process against one server that the
// whole suite shares. SetUpTestSuite starts it and exports the client settings, then each case
// logs in as demo before its body and closes the session afterwards. A case that changes the
// password or stops the FTP service must put things back, or the next cases fail in SetUp or at
// their fetch. Text returned by the library goes through Take, which copies it, frees the original
// and keeps null apart from an empty string; arguments that the library rewrites go through Buf.
std::optional<std::string> Take(char* t) {
  if (!t) return std::nullopt;
  std::string s(t);
  zel_freestring(t);
  return s;
}

// The library writes its normalised text back into these buffers, so they need spare room. The 8
// zero bytes end the text and leave 7 for growth: "year'2002;region'north" comes back one byte
// longer, with a closing ";".
std::vector<char> Buf(const std::string& text) {
  std::vector<char> b(text.begin(), text.end());
  b.resize(text.size() + 8, '\0');
  return b;
}

// Only standard output is collected. A command that cannot be started gives an empty string, the
// same as one that prints nothing.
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
struct Server : zeltest::ServedHome {
  fs::path home;
  int port = 0;
  std::string skip;  // why the suite cannot run, when it cannot

  void Start() {
    skip = ServedHome::Start();
    // With a reason to skip, home stays empty and port 0; SetUp tests skip before a case can use
    // them.
    if (!skip.empty()) return;
    home = zel.home();
    port = zel.port();
    zeltest::ExportEnv(ClientEnv());
  }
};

Server* server = nullptr;

// Logs the library in; a session just closed may still be registered on the
// server for a moment (it answers "logged in elsewhere" until it notices).
int Login(const char* user, const char* password) {
  // Only -7 keeps the loop polling, so a success or any other refusal, such as -1 for a wrong
  // password, is returned at once. If the session is still registered after 5 seconds the caller
  // gets the -7.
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
    // Deleting the object ends the server and its FTP service, so this has to wait until the last
    // case is done.
    delete server;
    server = nullptr;
    ::unsetenv("ZEL_FTP_PORT");
    ::unsetenv("ZEL_FTP_PASSWORD");
  }
  void SetUp() override {
    // The skip leaves SetUp here, before any login, and GoogleTest then passes over the body of
    // the case.
    if (!server->skip.empty()) GTEST_SKIP() << server->skip;
    ASSERT_EQ(Login("demo", "demo"), 0);
  }
  // GoogleTest calls this after a failed or skipped SetUp too, so zel_closeserver also runs when
  // no login was made.
  void TearDown() override { zel_closeserver(); }

  // GoogleTest builds a new fixture object for each case, so fetched files never meet those of an
  // earlier case.
  zeltest::Sandbox local_;
};

TEST_F(ClientEndToEndTest, GroupsAndVariablesOfTheUser) {
  // Connecting while a session is open is refused with -6 and leaves that session usable, as the
  // next call shows.
  EXPECT_EQ(zel_connectserver("127.0.0.1", server->port, "demo", "demo"), -6);
  EXPECT_EQ(Take(zel_getusergroups()), "销售,地区,月度");
  auto vars = Take(zel_getgroupvars("销售"));
  ASSERT_TRUE(vars);
  // rfind with start position 0 can only match at the beginning, so this checks that the list
  // starts with year.
  EXPECT_EQ(vars->rfind("year,", 0), 0u) << *vars;
  // An unknown group gives an empty string and not null; Take would turn null into nullopt, which
  // does not equal "".
  EXPECT_EQ(Take(zel_getgroupvars("no such group")), "");
}

TEST_F(ClientEndToEndTest, RunFetchesTheServersResultFilesByteForByte) {
  // Both texts lack the closing ";" on purpose: the checks below expect the library to add it in
  // the caller's buffers.
  auto g = Buf("销售"), v = Buf("year'2002;region'north");
  int r = zel_execgroups(g.data(), v.data(), local_.path().c_str(), 0);
  ASSERT_TRUE(r == 0 || r == -7) << r;
  EXPECT_STREQ(g.data(), "销售;");
  EXPECT_STREQ(v.data(), "year'2002;region'north;");

  // On disk in UTF-8; the library's file arguments name them in GBK.
  const fs::path data = local_.path() / u8"销售datafmt.txt";
  const fs::path op = local_.path() / u8"销售opfmt.txt";
  const std::string dataGbk = local_.path().string() + "/销售datafmt.txt";
  const std::string opGbk = local_.path().string() + "/销售opfmt.txt";
  ASSERT_TRUE(fs::exists(data));
  ASSERT_TRUE(fs::exists(op));
  // The fetched copies are the server's files.
  bool compared = false;
  // The run's own folder under work is not known here, and other runs may have left files of the
  // same name. So the whole tree is searched, and one file with the same name and the same bytes
  // is enough.
  for (const auto& e : fs::recursive_directory_iterator(server->home / "work")) {
    if (e.path().filename() == u8"销售datafmt.txt" &&
        zeltest::ReadBytes(e.path()) == zeltest::ReadBytes(data))
      compared = true;
  }
  EXPECT_TRUE(compared);

  // The expected sum comes straight from the database, so it does not depend on the server's own
  // calculation.
  const std::string total = Shell("sqlite3 '" + (server->home / "data" / "demo.db").string() +
                                  "' 'select sum(amount) from sales where year=2002'");
  // sqlite3 ends its output with a newline, which is cut off because the item text is compared as
  // a string.
  EXPECT_EQ(Take(zel_getitemtext(dataGbk.c_str(), "总额", 1, 1)),
            total.substr(0, total.find('\n')));
  // The formula result may be formatted differently from sqlite3's output, so the two are compared
  // as numbers; strtod stops at the newline by itself.
  auto year = Take(zel_getopresult(opGbk.c_str(), "全年"));
  ASSERT_TRUE(year);
  EXPECT_DOUBLE_EQ(std::strtod(year->c_str(), nullptr), std::strtod(total.c_str(), nullptr));

  // Only the formula results this time, into the same folder.
  fs::remove(data);
  // Both copies of the first run have to go, otherwise the checks below would find old files and
  // prove nothing about the second run.
  fs::remove(op);
  // g and v now hold the normalised texts with their closing ";", so this also shows that the
  // library accepts its own output. The last argument selects what is fetched: 0 brought both
  // files, 3 brings the formula results alone.
  r = zel_execgroups(g.data(), v.data(), local_.path().c_str(), 3);
  ASSERT_TRUE(r == 0 || r == -7) << r;
  EXPECT_TRUE(fs::exists(op));
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(ClientEndToEndTest, RefusedRunsKeepTheConnection) {
  // An unknown group is refused with -2; a value of the wrong kind and a variable left out both
  // give -3. The group list at the end shows that the session survived all three refusals.
  auto g = Buf("no such group;"), v = Buf("year'2002;region'north;");
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), local_.path().c_str(), 0), -2);
  auto g2 = Buf("销售;"), bad = Buf("year'not a number;region'north;");
  EXPECT_EQ(zel_execgroups(g2.data(), bad.data(), local_.path().c_str(), 0), -3);
  auto missing = Buf("region'north;");
  EXPECT_EQ(zel_execgroups(g2.data(), missing.data(), local_.path().c_str(), 0), -3);
  EXPECT_EQ(Take(zel_getusergroups()), "销售,地区,月度");
}

TEST_F(ClientEndToEndTest, FtpServiceDownIsReportedAfterTheRun) {
  server->ftp.Stop();
  auto g = Buf("销售;"), v = Buf("year'2001;region'east;");
  // The ZEL server itself is still up, so the failure appears only when the files are to be
  // fetched. This is an EXPECT so that the restart below happens even if the code is wrong.
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), local_.path().c_str(), 0), -5);
  zeltest::FtpServiceOptions o;
  o.home = server->home.string();
  o.passwordFile = (server->box.path() / "ftppw").string();
  // Later cases need the service again. Start picks a new free port, so the exported ZEL_FTP_PORT
  // must be replaced as well or the library would go on using the old one.
  ASSERT_TRUE(server->ftp.Start(o)) << server->ftp.error();
  ::setenv("ZEL_FTP_PORT", std::to_string(server->ftp.port()).c_str(), 1);
}

TEST_F(ClientEndToEndTest, PasswordChangeAndItsRefusals) {
  EXPECT_EQ(zel_changeuserpwd("wrong", "other"), -3);
  EXPECT_EQ(zel_changeuserpwd("demo", "demo-2"), -6) << "a \"-\" breaks the password rule";
  EXPECT_EQ(zel_changeuserpwd("demo", "demo2"), 0);
  // The new password can only be proved by a fresh login: the old one must now give -1 and the new
  // one 0.
  zel_closeserver();
  EXPECT_EQ(Login("demo", "demo"), -1);
  ASSERT_EQ(Login("demo", "demo2"), 0);
  // Puts the first password back, because SetUp of every other case logs in with demo and demo.
  EXPECT_EQ(zel_changeuserpwd("demo2", "demo"), 0);
}

TEST_F(ClientEndToEndTest, TasksAreBookedListedAndDeleted) {
  auto g = Buf("销售"), v = Buf("year'2002;region'north"), d = Buf("end-to-end 'booking'");
  // The time lies far in the future, so the task is still waiting during all the checks that
  // follow.
  int number = zel_bespeaktask(g.data(), v.data(), "20991231235959", d.data());
  ASSERT_GE(number, 0);
  // The apostrophes are taken out in the caller's buffer. The task list uses them to separate its
  // fields, as the text searched for below shows.
  EXPECT_STREQ(d.data(), "end-to-end booking");
  auto again = Buf("end-to-end booking");
  // The description is passed in its cleaned form this time, so it equals the one already booked
  // and the booking is refused with -4.
  EXPECT_EQ(zel_bespeaktask(g.data(), v.data(), "20991231235959", again.data()), -4);
  auto waiting = Take(zel_getuserwaittasks());
  ASSERT_TRUE(waiting);
  EXPECT_NE(waiting->find("'20991231235959'end-to-end booking;"), std::string::npos) << *waiting;
  // The steps that address the task by its number need a positive one, while the check above also
  // lets 0 through.
  if (number > 0) {
    EXPECT_EQ(zel_gettaskresult(number, local_.path().c_str(), 0), -4) << "not run yet";
    EXPECT_EQ(zel_deleteusertask(number), 0);
    waiting = Take(zel_getuserwaittasks());
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->find("end-to-end booking"), std::string::npos);
  }
  // A number that belongs to no task gives -3, as against -4 for a task that exists but has not
  // run.
  EXPECT_EQ(zel_gettaskresult(65000, local_.path().c_str(), 0), -3);
  // Only null fails here; an empty list of finished tasks is a valid answer.
  EXPECT_TRUE(Take(zel_getuserfinishedtasks()));
}

TEST_F(ClientEndToEndTest, SecondLoginOfTheSameUserIsRefused) {
  // A connection object of its own, beside the session that SetUp opened through the C functions,
  // stands for a second client.
  ClientConnection other;
  EXPECT_EQ(other.ConnectServer("127.0.0.1", server->port, "demo", "demo"), -7);
  // The wrong password gives -7 as well and not -1, so the existing login decides the answer
  // before the password does.
  EXPECT_EQ(other.ConnectServer("127.0.0.1", server->port, "demo", "wrong"), -7);
  zel_closeserver();
  // The server may take a moment to notice that the first session is gone, so the login is
  // repeated for up to 5 seconds.
  EXPECT_TRUE(zeltest::WaitFor(
      [&] { return other.ConnectServer("127.0.0.1", server->port, "demo", "demo") == 0; },
      std::chrono::seconds(5)));
  EXPECT_EQ(other.GetUserGroups(), "销售,地区,月度");
}

}  // namespace
