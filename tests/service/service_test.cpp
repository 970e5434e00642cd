// ZEL as a service, with the real programs: a home made by ZEL init, the
// home lock against a second ZEL, start-up failures that end with a non-zero
// exit and say why, READY=1 over the notify socket once the listener is
// bound, the log on standard error, two homes under one OS user that keep
// their own tasks, and ZEL clean beside a Run's folder.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "program_run.h"
#include "child_process.h"
#include "test_support.h"
#include "zel/profile.h"

namespace fs = std::filesystem;
using zeltest::ChildProcess;

namespace {

// Runs the real ZEL and zelclient programs as child processes on homes inside a sandbox and judges
// them by exit code, output, log file and socket message. The fixture writes the password files
// first. MakeHome then lays out a home and stores a free port in its zel.ini, Start runs a server
// on it, and Client reads the port back from the same file, so several servers can be addressed
// side by side. A test has to see the server ready before it calls Client. TimeText gives local
// time as 14 digits, the form of booking times and work folder names.
std::string TimeText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

// The fixture outlives the test body, so a ChildProcess held by a test is killed before box and
// the homes in it go away.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::WriteBytes(box.path() / "odbc.ini", "");
    zeltest::WriteBytes(box.path() / "rootpw", "s3cret\n");
    zeltest::WriteBytes(box.path() / "demopw", "demo\n");
  }
  // ODBCINI and HOME both point into the sandbox, which keeps the data sources and home folder of
  // the user running the tests out of play. The UTF-8 locale decides how arguments and terminal
  // output are encoded.
  std::vector<std::string> Env() const {
    return {"ODBCINI=" + (box.path() / "odbc.ini").string(), "HOME=" + box.path().string(),
            "LANG=C.UTF-8"};
  }
  // A home from ZEL init --sample on a free port, polling tasks often.
  fs::path MakeHome(const std::string& name) {
    const fs::path home = box.path() / name;
    // Standard input carries root's new password, the same text as in the rootpw file that Start
    // hands over later. EXPECT is used because gtest's ASSERT macros return without a value and so
    // do not compile in a function returning a path.
    zeltest::ProgramResult r = zeltest::RunProgram(
        {zeltest::Program("ZEL"), "init", "--home", home.string(), "--sample"}, "s3cret\n", Env());
    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path ini = home / "param" / "zel.ini";
    // The port lives in the home rather than on a command line, so a restart on the same home
    // listens on the same number and PortOf still finds it.
    zel::WriteProfileString(ini, "net", "port", std::to_string(zeltest::FreePort()));
    zel::WriteProfileString(ini, "global", "taskpollms", "100");
    return home;
  }
  int PortOf(const fs::path& home) {
    return std::stoi(zel::ReadProfileString(home / "param" / "zel.ini", "net", "port", "0", 10));
  }
  // The counter gives each start its own output file: homes a and b, then a again, write a-1.out,
  // b-2.out and a-3.out. Waiting for "ZEL: ready" after a restart therefore cannot be satisfied by
  // text from the earlier run.
  std::unique_ptr<ChildProcess> Start(const fs::path& home, std::vector<std::string> env = {}) {
    std::vector<std::string> e = Env();
    e.insert(e.end(), env.begin(), env.end());
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{zeltest::Program("ZEL"), "--home", home.string(), "--headless",
                                 "--password-file", (box.path() / "rootpw").string()},
        e, box.path() / (home.filename().string() + "-" + std::to_string(++starts) + ".out"));
  }
  zeltest::ProgramResult Client(const fs::path& home, std::vector<std::string> args) {
    std::vector<std::string> argv = {zeltest::Program("zelclient"),
                                     "-p",
                                     std::to_string(PortOf(home)),
                                     "-u",
                                     "demo",
                                     "--password-file",
                                     (box.path() / "demopw").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return zeltest::RunProgram(argv, "", Env());
  }
  // Books 销售 for a few seconds from now; the task number.
  std::string Book(const fs::path& home) {
    // The Chinese literals here are GBK bytes, so an argument is converted to UTF-8 first. The
    // booking time lies 3 seconds ahead, and the id is the first output line, or the whole output
    // when it has no line end.
    zeltest::ProgramResult r =
        Client(home, {"book", zeltest::GbkToUtf8("销售;"), "year'2001;region'east;",
                      TimeText(std::time(nullptr) + 3), "nightly"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string id = r.out.substr(0, r.out.find('\n'));
    return id;
  }
  bool Finished(const fs::path& home, const std::string& id) {
    return zeltest::WaitFor(
        [&] {
          // The id has to stand at the start of a line and be followed by a quote, so id 1 matches
          // neither 11' nor 21'. The first test covers the first line, the second the lines after
          // it.
          return Client(home, {"finished"}).out.rfind(id + "'", 0) != std::string::npos ||
                 Client(home, {"finished"}).out.find("\n" + id + "'") != std::string::npos;
        },
        std::chrono::seconds(60));
  }

  zeltest::Sandbox box;
  int starts = 0;
};

TEST_F(ServiceTest, ASecondZelOnTheSameHomeIsRefusedAndTheAdministrationCommandsStayAllowed) {
  const fs::path home = MakeHome("home");
  auto first = Start(home);
  // Without this wait the second process could take the lock first, and the two roles would swap.
  ASSERT_TRUE(first->WaitForOutput("ZEL: ready")) << first->Output();
  // The child is spawned without a shell in between, so pid() is the number ZEL itself reports.
  const std::string holder =
      "is in use by ZEL process " + std::to_string(first->pid()) + " (headless)";

  ChildProcess second({zeltest::Program("ZEL"), "--home", home.string(), "--headless",
                       "--password-file", (box.path() / "rootpw").string()},
                      Env(), box.path() / "second.out");
  EXPECT_EQ(second.Wait(), 255);
  EXPECT_NE(second.Output().find(holder), std::string::npos) << second.Output();
  zeltest::ProgramResult run = zeltest::RunProgram(
      {zeltest::Program("ZEL"), "--home", home.string(), "run", "--groups",
       zeltest::GbkToUtf8("销售;"), "--password-file", (box.path() / "rootpw").string()},
      "", Env());
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.err.find(holder), std::string::npos) << run.err;

  // The first server still holds the home here, so status 0 shows that its lock does not block
  // these commands.
  for (std::vector<std::string> cmd : {std::vector<std::string>{"user", "list"}, {"ip", "list"}}) {
    std::vector<std::string> argv = {zeltest::Program("ZEL"), "--home", home.string()};
    argv.insert(argv.end(), cmd.begin(), cmd.end());
    EXPECT_EQ(zeltest::RunProgram(argv, "", Env()).status, 0) << cmd[0];
  }
  first->Signal(SIGTERM);
  // A 0 means the server caught SIGTERM and shut down by itself; killed by the signal, Wait would
  // give -15.
  EXPECT_EQ(first->Wait(), 0);
  // Free again once the holder ended.
  auto third = Start(home);
  EXPECT_TRUE(third->WaitForOutput("ZEL: ready")) << third->Output();
}

TEST_F(ServiceTest, StartUpFailuresEndWithExitCodeAndTheReason) {
  const fs::path home = MakeHome("home");
  const int port = PortOf(home);
  // Somebody else has the port.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(s, 1), 0);
  auto busy = Start(home);
  EXPECT_EQ(busy->Wait(), 255);
  ::close(s);
  const std::string out = busy->Output();
  EXPECT_NE(
      out.find("cannot listen on 0.0.0.0:" + std::to_string(port) + ": Address already in use"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find(zeltest::GbkToUtf8("网络模块不能启动!")), std::string::npos)
      << out;  // in the locale's encoding
  EXPECT_EQ(out.find("ZEL: ready"), std::string::npos) << out;
  // The log keeps its own line, in GBK, and gets the message with the reason.
  const std::string log = zeltest::ReadBytes(home / "logs" / "log.txt");
  // 98 is EADDRINUSE on Linux, the number behind the "Address already in use" text expected above.
  EXPECT_NE(log.find("]--  bind error[98]\r\n"), std::string::npos) << log;
  // The literal is compared unconverted because log.txt is GBK, while the same message in the
  // captured output needed GbkToUtf8.
  EXPECT_NE(log.find("]--  网络模块不能启动! cannot listen on 0.0.0.0:"), std::string::npos);

  // A folder that is no home.
  fs::create_directories(box.path() / "empty");
  auto none = Start(box.path() / "empty");
  EXPECT_EQ(none->Wait(), 255);
  EXPECT_NE(none->Output().find("param/zel.ini is missing"), std::string::npos) << none->Output();
  // A refused start must not begin to lay out a home in the folder it was given.
  EXPECT_FALSE(fs::exists(box.path() / "empty" / "param"));
}

TEST_F(ServiceTest, ReadyIsNotifiedOnceTheListenerIsBoundAndTheLogGoesToStandardError) {
  const fs::path home = MakeHome("home");
  const fs::path socketPath = box.path() / "notify";
  // A datagram socket keeps message borders, so each recv below returns one notification and
  // READY=1 and STOPPING=1 cannot run together.
  const int n = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copying at most one byte less than the array leaves the last zero of addr in place as the
  // terminator.
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  // The bind comes before Start because the server sends to this path and needs a receiver there.
  ASSERT_EQ(::bind(n, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // With a 30 second receive limit, a server that dies without notifying makes recv return -1 and
  // fails the test instead of hanging it.
  timeval wait{30, 0};
  ::setsockopt(n, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  auto zel = Start(home, {"NOTIFY_SOCKET=" + socketPath.string()});
  char buf[256] = {};
  ASSERT_GT(::recv(n, buf, sizeof buf - 1, 0), 0) << zel->Output();
  EXPECT_STREQ(buf, "READY=1");
  // One connection attempt right after the message, with no retry loop around it, checks that the
  // notification did not come before the listener.
  EXPECT_TRUE(zeltest::PortAccepts(PortOf(home)));
  zel->Signal(SIGTERM);
  // Clearing the buffer makes the next comparison see the second message alone, with a zero after
  // it.
  std::memset(buf, 0, sizeof buf);
  ASSERT_GT(::recv(n, buf, sizeof buf - 1, 0), 0);
  EXPECT_STREQ(buf, "STOPPING=1");
  EXPECT_EQ(zel->Wait(), 0);
  ::close(n);
  const std::string out = zel->Output();
  EXPECT_NE(out.find("ZEL 3.0: starting on home " + home.string()), std::string::npos) << out;
  // On standard error the line is UTF-8 and ends in a bare line feed, unlike the lines of log.txt,
  // which end in \r\n.
  EXPECT_NE(out.find(zeltest::GbkToUtf8("--           root]--  用户登录系统!\n")),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(zeltest::GbkToUtf8("--           root]--  用户退出系统!\n")),
            std::string::npos)
      << out;
}

TEST_F(ServiceTest, TwoHomesUnderOneUserKeepTheirTasksWhenOneStops) {
  const fs::path a = MakeHome("a"), b = MakeHome("b");
  auto zelA = Start(a);
  auto zelB = Start(b);
  ASSERT_TRUE(zelA->WaitForOutput("ZEL: ready")) << zelA->Output();
  ASSERT_TRUE(zelB->WaitForOutput("ZEL: ready")) << zelB->Output();
  const std::string taskA = Book(a), taskB = Book(b);
  // An empty id would make Finished look for a bare quote at a line start, so it is ruled out
  // first.
  ASSERT_FALSE(taskA.empty());
  ASSERT_TRUE(Finished(a, taskA));
  ASSERT_TRUE(Finished(b, taskB));

  zelA->Signal(SIGTERM);
  ASSERT_EQ(zelA->Wait(), 0);
  // The other server still books and runs.
  const std::string later = Book(b);
  ASSERT_FALSE(later.empty());
  EXPECT_TRUE(Finished(b, later)) << zelB->Output();
  // Each Run is in the log: who started it, with what, and how it ended.
  const std::string logB = zeltest::ReadBytes(b / "logs" / "log.txt");
  EXPECT_NE(logB.find(": task of user demo, client "), std::string::npos) << logB;
  EXPECT_NE(logB.find(", groups 销售;, values year'2001;"), std::string::npos) << logB;
  EXPECT_NE(logB.find(": ended after "), std::string::npos);
  // And the stopped one finds its own tasks at its next start.
  auto again = Start(a);
  ASSERT_TRUE(again->WaitForOutput("ZEL: ready")) << again->Output();
  // The task had finished under the earlier process, so the new one can list it only from what the
  // home kept.
  EXPECT_TRUE(Finished(a, taskA));
  // Only its own: the other home's tasks never reached its database.
  const std::string listA = Client(a, {"finished"}).out;
  // Each finished task takes one line. Home a booked one task and home b two, so a shared store
  // would give 3 here instead of 1.
  EXPECT_EQ(std::count(listA.begin(), listA.end(), '\n'), 1) << listA;
}

TEST_F(ServiceTest, CleanRemovesOldWorkDirectoriesButNotARunningRunsFolder) {
  const fs::path home = MakeHome("home");
  // A Run of today, whose log lines name the console user and how it ended.
  zeltest::ProgramResult today =
      zeltest::RunProgram({zeltest::Program("ZEL"), "--home", home.string(), "run", "--groups",
                           zeltest::GbkToUtf8("销售;"), "--values", "year'2001;region'east;",
                           "--password-file", (box.path() / "rootpw").string()},
                          "", Env());
  // Both statuses are accepted because the test needs the Run's log lines and its work folder, not
  // a particular result.
  ASSERT_TRUE(today.status == 0 || today.status == 4) << today.err;
  const std::string log = zeltest::ReadBytes(home / "logs" / "log.txt");
  EXPECT_NE(log.find(": console root, client local, groups 销售;, values \r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find(" Items, "), std::string::npos) << log;
  const fs::path work = home / "work";
  // An hour-old folder has the same kind of name as the old ones but must survive the age limit.
  const std::string recent = TimeText(std::time(nullptr) - 3600);
  for (const char* old : {"20000101000000", "20000102000000"})
    fs::create_directories(work / old / "local");
  fs::create_directories(work / recent);
  // This name is not a time, so clean has to leave the folder alone.
  fs::create_directories(work / "notes");
  // A Run in progress holds its folder's shared lock.
  const int running = ::open((work / "20000102000000").c_str(), O_RDONLY | O_DIRECTORY);
  // A flock lock belongs to the open descriptor and lasts until the close below, so the separate
  // clean process meets it just as it would a Run's.
  ASSERT_EQ(::flock(running, LOCK_SH), 0);

  zeltest::ProgramResult r = zeltest::RunProgram(
      {zeltest::Program("ZEL"), "--home", home.string(), "clean", "--older-than", "30"}, "", Env());
  EXPECT_EQ(r.status, 0) << r.err;
  // The exact comparison also proves that nothing else was reported as removed; the kept folder is
  // named on standard error only.
  EXPECT_EQ(r.out, (work / "20000101000000").string() + "\n");
  EXPECT_NE(r.err.find("20000102000000 is in use by a Run, kept"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(work / "20000101000000"));
  EXPECT_TRUE(fs::exists(work / "20000102000000" / "local"));
  EXPECT_TRUE(fs::exists(work / recent));
  // Five folders existed before: today's Run, two old ones, the recent one and notes. One was
  // removed, which leaves 4. Plain files add 0 to the sum.
  int folders = 0;
  for (const auto& e : fs::directory_iterator(work)) folders += e.is_directory();
  EXPECT_EQ(folders, 4);  // today's Run's too
  EXPECT_TRUE(fs::exists(work / "notes"));
  ::close(running);

  // A missing option and a value that is not a number both count as wrong usage, with status 2
  // rather than the 255 of a failed start.
  for (std::vector<std::string> bad :
       {std::vector<std::string>{"clean"}, {"clean", "--older-than", "x"}}) {
    std::vector<std::string> argv = {zeltest::Program("ZEL"), "--home", home.string()};
    argv.insert(argv.end(), bad.begin(), bad.end());
    EXPECT_EQ(zeltest::RunProgram(argv, "", Env()).status, 2);
  }
}

TEST_F(ServiceTest, InitRefusesAnExistingHomeAndAMissingPassword) {
  const fs::path home = MakeHome("home");
  // The file is kept as bytes to show that the refused init, which brings a different password,
  // changed nothing in it.
  const std::string ini = zeltest::ReadBytes(home / "param" / "zel.ini");
  zeltest::ProgramResult again = zeltest::RunProgram(
      {zeltest::Program("ZEL"), "init", "--home", home.string()}, "other\n", Env());
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("is a home already"), std::string::npos) << again.err;
  EXPECT_EQ(zeltest::ReadBytes(home / "param" / "zel.ini"), ini);

  // Empty standard input means no password arrives, and init must fail before it creates the param
  // folder.
  zeltest::ProgramResult nopw = zeltest::RunProgram(
      {zeltest::Program("ZEL"), "init", "--home", (box.path() / "new").string()}, "", Env());
  EXPECT_EQ(nopw.status, 1);
  EXPECT_FALSE(fs::exists(box.path() / "new" / "param"));

  // An empty Catalogue that starts, with root's password stored as a hash.
  const fs::path empty = box.path() / "empty";
  ASSERT_EQ(zeltest::RunProgram({zeltest::Program("ZEL"), "init", "--home", empty.string()},
                                "s3cret\n", Env())
                .status,
            0);
  const std::string text = zeltest::ReadBytes(empty / "param" / "zel.ini");
  EXPECT_NE(text.find("groupcount=0\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("passwd=$argon2id$"), std::string::npos) << text;
  // This home did not come from MakeHome, so it needs a free port of its own before the server
  // starts.
  zel::WriteProfileString(empty / "param" / "zel.ini", "net", "port",
                          std::to_string(zeltest::FreePort()));
  // Start passes the rootpw file, whose text equals the password given to init above, so root's
  // login matches the stored hash.
  auto zel = Start(empty);
  EXPECT_TRUE(zel->WaitForOutput("ZEL: ready")) << zel->Output();
}

}  // namespace
