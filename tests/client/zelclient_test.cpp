// zelclient in scripts, against a real headless ZEL and the FTP service:
// exit codes, the messages that name what is at fault, and --json output.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "program_run.h"
#include "served_home.h"
#include "zelclient.h"

namespace fs = std::filesystem;
using zeltest::GbkToUtf8;

namespace {

// Runs the zelclient program as a separate process and compares its exit status, standard output
// and standard error with expected texts. One Rig, made before the first test of the suite and
// deleted after the last, holds the server, the FTP service and the sandbox that the tests share
// through the pointer rig. If its start fails, the tests are skipped with the reason it gave.
// Tests describe expected runs as Case rows in GBK; Client converts the arguments to UTF-8 and
// runs the program, and Check compares the outcome.
struct Rig : zeltest::ServedHome {
  std::string skip;
  fs::path results;  // a folder with the fetched result files of 销售

  // Hides ServedHome::Start, so the base must be called by its qualified name; a plain Start()
  // would call itself without end. The reason for a failed start is only stored here, because the
  // fixture's SetUp decides about skipping.
  void Start() {
    skip = ServedHome::Start();
    zeltest::WriteBytes(box.path() / "pw", "demo\n");
    results = box.path() / "results";
    fs::create_directories(results);
  }
};

Rig* rig = nullptr;

class ZelclientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The rig outlives the single test, so whatever one test leaves on the server or in the
    // sandbox is still there for the next.
    rig = new Rig;
    rig->Start();
  }
  static void TearDownTestSuite() {
    delete rig;
    rig = nullptr;
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies can use the server's port
    // without asking whether it started.
    if (!rig->skip.empty()) GTEST_SKIP() << rig->skip;
  }

  // zelclient as user demo, its arguments in UTF-8 as typed.
  static zeltest::ProgramResult Client(std::vector<std::string> args, bool login = true,
                                       bool retryLoggedIn = true) {
    std::vector<std::string> argv = {zeltest::Program("zelclient")};
    if (login) {
      // The two empty strings keep places for values known only at run time. With the program at
      // index 0, the port's value is argv[2] and the password file's is argv[6]; an option added
      // in front of them shifts both indices.
      for (const char* a : {"--port", "", "--user", "demo", "--password-file", ""})
        argv.push_back(a);
      argv[2] = std::to_string(rig->zel.port());
      argv[6] = (rig->box.path() / "pw").string();
    }
    for (std::string& a : args) argv.push_back(GbkToUtf8(a));
    // The session of the previous command may still be registered on the
    // server for a moment ("logged in elsewhere", exit 17).
    zeltest::ProgramResult r;
    // Each attempt is a complete new run, and r keeps the last one. Status 17 leads to another
    // attempt until the time is up, unless retryLoggedIn is false; then the first result stands,
    // which a test that expects 17 needs.
    zeltest::WaitFor(
        [&] {
          std::vector<std::string> env = rig->ClientEnv();
          env.insert(env.end(), {"ZEL_PASSWORD", "ZEL_USER"});
          r = zeltest::RunProgram(argv, "", env);
          return r.status != 17 || !retryLoggedIn;
        },
        std::chrono::seconds(5));
    return r;
  }

  // The results of 销售, fetched once for the file commands.
  static fs::path SalesResults() {
    // The presence of this file marks the results as fetched. The u8 prefix is needed because the
    // name on disk is UTF-8, while a plain literal here holds GBK bytes.
    if (!fs::exists(rig->results / u8"销售datafmt.txt")) {
      zeltest::ProgramResult r = Client({"run", "销售;", "year'2002;", rig->results.string(), "2"});
      EXPECT_TRUE(r.status == 0 || r.status == 7) << r.err;
      Client({"run", "销售;", "year'2002;", rig->results.string(), "3"});
    }
    return rig->results;
  }
};

struct Case {
  std::vector<std::string> args;  // GBK, as the test's literals are
  int status;
  std::string out;  // expected standard output (GBK), or "*" for any
  std::string err;  // a text that standard error contains (GBK)
};

void Check(const Case& c, const zeltest::ProgramResult& r) {
  std::string line;
  for (const std::string& a : c.args) line += a + " ";
  // The cases run in loops, so a failure at the lines below would not tell which command it
  // belongs to without this trace.
  SCOPED_TRACE(line);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  if (c.out != "*") {
    EXPECT_EQ(r.out, GbkToUtf8(c.out));
  }
  // An empty err is found at position 0 of every text, so rows with "" put no condition on
  // standard error.
  EXPECT_NE(r.err.find(GbkToUtf8(c.err)), std::string::npos) << r.err;
}

TEST_F(ZelclientTest, ExitCodesAndMessagesOfServerCommands) {
  const std::string folder = (rig->box.path() / "out").string();
  fs::create_directories(folder);
  const Case cases[] = {
      {{"groups"}, 0, "销售\n地区\n月度\n", ""},
      {{"vars", "销售"}, 0, "year,1,年份\n", ""},
      {{"vars", "no-such"}, 8, "", "组[no-such]不存在!"},
      {{"run", "no-such;", "year'2002;", folder}, 2, "", "组[no-such]不存在!"},
      {{"run", "销售;", "region'north;", folder}, 3, "", "变量[year]的值没有录入!"},
      {{"run", "销售;", "year'20x2;", folder}, 3, "", "变量[year]: 非法数字!"},
      // 月度 is the last of demo's groups, after the last "," of their list.
      {{"run", "月度;", "year'20x2;", folder}, 3, "", "变量[year]: 非法数字!"},
      {{"book", "销售;", "year'2002;", "2099123123", "x"}, 64, "", "TIME must be 14 digits"},
      {{"fetch", "65000", folder}, 3, "", "没有所需的任务!"},
      {{"fetch", "seven", folder}, 64, "", "NUMBER must be a whole number, not \"seven\""},
      {{"run", "销售;", "year'2002;", folder, "x"}, 64, "", "TYPE must be a whole number"},
  };
  for (const Case& c : cases) Check(c, Client(c.args));
}

TEST_F(ZelclientTest, OptionValuesAndLogins) {
  const std::string port = std::to_string(rig->zel.port());
  const std::string pw = (rig->box.path() / "pw").string();
  zeltest::WriteBytes(rig->box.path() / "wrong", "nope\n");
  const std::string wrong = (rig->box.path() / "wrong").string();
  const Case cases[] = {
      {{"-p", "abc", "login"}, 64, "", "the port must be a number from 1 to 65535, not \"abc\""},
      {{"-p", "70000", "login"}, 64, "", "not \"70000\""},
      {{"--timeout", "0", "login"}, 64, "", "--timeout needs a whole number of seconds"},
      {{"-s", "localhost", "-p", port, "-u", "demo", "--password-file", pw, "login"},
       0,
       "连接成功!\n",
       ""},
      {{"-s", "no-such-host.invalid", "-p", port, "-u", "demo", "--password-file", pw, "login"},
       12,
       "",
       "no-such-host.invalid has no IPv4 address"},
      {{"-p", port, "-u", "demo", "--password-file", wrong, "login"}, 11, "", "用户名或口令错!"},
      {{"item", "nowhere/销售datafmt.txt", "总额"}, 8, "", "cannot read nowhere/销售datafmt.txt"},
      {{"item", "f", "总额", "one"}, 64, "", "ROW must be a whole number"},
  };
  // The rows carry their own connection options, so Client must not put its login options in front
  // of them.
  for (const Case& c : cases) Check(c, Client(c.args, false));

  // Logged in here, so the command line's login is a second one.
  ASSERT_EQ(zel_connectserver("127.0.0.1", rig->zel.port(), "demo", "demo"), 0);
  Check({{"groups"}, 17, "", "该用户已在别处登录!"}, Client({"groups"}, true, false));
  // As long as this session is open, a further login as demo ends with 17, so the tests that
  // follow depend on its being closed.
  zel_closeserver();
}

TEST_F(ZelclientTest, FileCommandsTellMissingFromEmpty) {
  // GBK texts: Client hands every argument over in UTF-8, the names on disk.
  const std::string data = SalesResults().string() + "/销售datafmt.txt";
  const std::string op = SalesResults().string() + "/销售opfmt.txt";
  // Column 9 of row 1 has no value while column 2 has one, which shows that status 8 comes from
  // the position and not from the file or the Item.
  const Case cases[] = {
      {{"item", data, "总额", "1", "9"}, 8, "", "no value of Item 总额 at row 1, column 9"},
      {{"item", data, "无此项"}, 8, "", "no value of Item 无此项"},
      {{"op", op, "无此式"}, 8, "", "no formula 无此式"},
      {{"item", data, "总额", "1", "2"}, 0, "*", ""},
  };
  for (const Case& c : cases) Check(c, Client(c.args, false));
}

TEST_F(ZelclientTest, JsonOutput) {
  // GBK texts: Client hands every argument over in UTF-8, the names on disk.
  const std::string data = SalesResults().string() + "/销售datafmt.txt";
  const std::string op = SalesResults().string() + "/销售opfmt.txt";
  const std::string total = Client({"item", data, "总额"}, false).out;
  const std::string year = Client({"op", op, "全年"}, false).out;
  // With an empty text, size() - 1 below would wrap round to the largest value and substr would
  // quietly give "", so the JSON rows would expect an empty value.
  ASSERT_FALSE(total.empty());
  ASSERT_FALSE(year.empty());
  zeltest::ProgramResult booked =
      Client({"book", "销售;", "year'2002;", "20991231235959", "夜间 \"报表\""});
  ASSERT_EQ(booked.status, 0) << booked.err;
  // The first line that book prints is the task number; it is needed to recognise the entry in the
  // waiting list and to delete it at the end.
  const std::string number = booked.out.substr(0, booked.out.find('\n'));

  // The expected values come from the plain commands above, less their final line end, so the rows
  // hold whatever figures the sample data gives. In the waiting row the "*" only marks where the
  // comparable beginning stops.
  const Case cases[] = {
      {{"--json", "groups"}, 0, "[\"销售\", \"地区\", \"月度\"]\n", ""},
      {{"--json", "vars", "销售"},
       0,
       "[{\"name\": \"year\", \"type\": \"1\", \"description\": \"年份\"}]\n",
       ""},
      {{"--json", "vars", "no-such"}, 8, "", "组[no-such]不存在!"},
      {{"--json", "waiting"}, 0, "[{\"number\": " + number + ", \"booked\": \"*\"", ""},
      {{"--json", "item", data, "总额"},
       0,
       "{\"item\": \"总额\", \"row\": 1, \"column\": 1, \"value\": \"" +
           total.substr(0, total.size() - 1) + "\"}\n",
       ""},
      {{"--json", "op", op, "全年"},
       0,
       "{\"name\": \"全年\", \"value\": \"" + year.substr(0, year.size() - 1) + "\"}\n",
       ""},
  };
  for (const Case& c : cases) {
    // Index 0 is --json, so index 1 is the command. item and op read fetched files and need no
    // login.
    zeltest::ProgramResult r = Client(c.args, c.args[1] != "item" && c.args[1] != "op");
    if (c.args[1] == "waiting") {
      // The booking time is the server's clock: compare around it.
      EXPECT_EQ(r.status, 0) << r.err;
      // rfind with start position 0 can match only at the beginning, so this is a prefix test. It
      // also requires the new booking to be the first entry of the list.
      EXPECT_EQ(r.out.rfind(c.out.substr(0, c.out.find('*')), 0), 0u) << r.out;
      EXPECT_NE(r.out.find(", \"executes\": \"20991231235959\", \"description\": \"" +
                           GbkToUtf8("夜间 \\\"报表\\\"") + "\"}"),
                std::string::npos)
          << r.out;
      continue;
    }
    Check(c, r);
  }
  // The server is shared by the whole suite, so the booking must not stay in its waiting list.
  Client({"delete", number});
}

TEST_F(ZelclientTest, TimeoutEndsACommandThatGetsNoAnswer) {
  // A listener that never answers: the login would wait for its reply.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the system pick a free one; getsockname then reads it back for
  // the command line.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The system completes connections to a listening socket even though accept is not called, so
  // the client connects and then waits for data.
  ASSERT_EQ(::listen(s, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));
  const std::string pw = (rig->box.path() / "pw").string();
  Check(
      {{"--timeout", "1", "-p", port, "-u", "demo", "--password-file", pw, "groups"},
       9,
       "",
       "no answer within 1 seconds"},
      Client({"--timeout", "1", "-p", port, "-u", "demo", "--password-file", pw, "groups"}, false));
  ::close(s);
}

TEST_F(ZelclientTest, HelpListsTheExitCodes) {
  zeltest::ProgramResult r = Client({"--help"}, false);
  EXPECT_EQ(r.status, 0);
  // The blanks around the numbers matter: a bare "8" would also be found inside other numbers.
  for (const char* code : {"  8 ", "  9 ", "11 to 17", "  64 "})
    EXPECT_NE(r.out.find(code), std::string::npos) << code;
}

}  // namespace
