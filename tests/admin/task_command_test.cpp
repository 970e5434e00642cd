// ZEL task against a headless server: a daily Task runs, books tomorrow's
// occurrence, and its result is fetched by a client; the booking checks.
#include <gtest/gtest.h>

#include <ctime>

#include "program_run.h"
#include "served_home.h"
#include "zel/profile.h"
#include "zel/tasks/task_repeat.h"
#include "zel/timetext.h"
#include "zelclient.h"

namespace fs = std::filesystem;

namespace {

// Books tasks through the ZEL program and the client library on a server started for each test,
// then follows them until they have run. SetUp must start the server first, as the commands, the
// client calls and the task list share its home and port. The server runs tasks in its own time,
// so results are polled with WaitFor instead of being read once. The calendar test at the end
// needs no server.
class TaskCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string skip = served_.Start([](const fs::path& home) {
      zel::WriteProfileString(home / "param" / "zel.ini", "global", "taskpollms", "100");
    });
    // A nonempty text tells why the server could not be used; GTEST_SKIP leaves SetUp here and the
    // test body is not run.
    if (!skip.empty()) GTEST_SKIP() << skip;
    zeltest::ExportEnv(served_.ClientEnv());
  }

  // Arguments come in as GBK and go out as UTF-8, and output comes back in UTF-8, so expected GBK
  // texts need GbkToUtf8 before comparison.
  zeltest::ProgramResult Zel(std::vector<std::string> args) {
    std::vector<std::string> argv = {zeltest::Program("ZEL"), "--home",
                                     served_.zel.home().string()};
    for (std::string& a : args) argv.push_back(zeltest::GbkToUtf8(a));
    return zeltest::RunProgram(argv, "", {"LANG=C.UTF-8", "ODBCINI=" + served_.zel.OdbcIni()});
  }

  zeltest::ServedHome served_;
};

TEST_F(TaskCommandTest, BookingChecks) {
  const std::string later = zel::TimeText(std::time(nullptr) + 86400);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // GBK
  } cases[] = {
      {{"--at", "20991301120000"}, 2, "is no time YYYYMMDDhhmmss"},
      {{"--at", "20990230120000"}, 2, "is no time YYYYMMDDhhmmss"},
      {{"--at", "20000101000000"}, 1, "当前系统时间大于任务执行的时间点!"},
      {{"--at", later, "--groups", "无此组;"}, 1, "组[无此组]不存在!"},
      {{"--at", later, "--values", ""}, 1, "变量[year]的值没有录入!"},
      {{"--at", later, "--values", "year'abc;"}, 1, "变量[year]: 非法数字!"},
      {{"--at", later, "--user", "nobody"}, 1, "用户[nobody]不存在!"},
      {{"--at", later, "--every", "year"}, 2, "--every is day, week or month"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"task",     "add",   "--user",   "demo",
                                     "--groups", "销售;", "--values", "year'2002;"};
    // The case's options follow a complete, valid command, and a repeated option counts with its
    // last value: "无此组;" is refused although "销售;" stands before it.
    args.insert(args.end(), c.args.begin(), c.args.end());
    zeltest::ProgramResult r = Zel(args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(zeltest::GbkToUtf8(c.err)), std::string::npos) << r.err;
  }
  EXPECT_EQ(Zel({"task", "list", "--all"}).out.find("\n1\t"), std::string::npos)
      << "nothing booked";
}

TEST_F(TaskCommandTest, ADailyTaskRunsBooksTomorrowAndItsResultIsFetched) {
  // Two seconds leave the command time to book before the moment passes, yet keep the run well
  // inside the 20 second wait.
  const std::string at = zel::TimeText(std::time(nullptr) + 2);
  zeltest::ProgramResult booked =
      Zel({"task", "add", "--user", "demo", "--groups", "销售;", "--values", "year'2002;", "--at",
           at, "--every", "day", "--description", "每日销售"});
  ASSERT_EQ(booked.status, 0) << booked.err;
  const int first = std::stoi(booked.out);
  EXPECT_NE(Zel({"task", "list", "--user", "demo"}).out.find("\twaiting\tday\t"),
            std::string::npos);

  // The client sees the first occurrence finish and fetches its result.
  ASSERT_EQ(zel_connectserver("127.0.0.1", served_.zel.port(), "demo", "demo"), 0);
  // The quote closes the number, and the search asks for the list's start or a ";" before it, so
  // task 1 is not found in "11'".
  const std::string prefix = std::to_string(first) + "'";
  EXPECT_TRUE(zeltest::WaitFor(
      [&] {
        // The list may be null and is the caller's to release: it is copied before zel_freestring
        // takes it.
        char* t = zel_getuserfinishedtasks();
        const std::string list = t ? t : "";
        zel_freestring(t);
        return list.rfind(prefix, 0) == 0 || list.find(";" + prefix) != std::string::npos;
      },
      std::chrono::seconds(20)));
  const fs::path folder = served_.box.path() / "fetched";
  fs::create_directories(folder);
  const int r = zel_gettaskresult(first, folder.c_str(), 2);
  EXPECT_TRUE(r == 0 || r == -7) << r;
  EXPECT_TRUE(fs::exists(folder / u8"销售datafmt.txt"));
  zel_closeserver();

  // Tomorrow's occurrence, repeating in its turn.
  const std::string tomorrow = zel::NextTaskTime(at, zel::TaskEvery::kDay, 1);
  // The next time is counted from the booked time, not from the moment of the run, so it matches
  // to the second.
  const std::string list = Zel({"task", "list", "--user", "demo"}).out;
  EXPECT_NE(list.find("\t" + tomorrow + "\twaiting\tday\t" + zeltest::GbkToUtf8("销售;\t每日销售")),
            std::string::npos)
      << list;
  EXPECT_NE(list.find(std::to_string(first) + "\tdemo\t" + at + "\t"), std::string::npos) << list;
}

TEST_F(TaskCommandTest, AFailedTaskShowsItsLogAndTheClientIsToldItDidNotRun) {
  // Clients may book values the run check then refuses.
  ASSERT_EQ(zel_connectserver("127.0.0.1", served_.zel.port(), "demo", "demo"), 0);
  std::vector<char> g = {'s', 'a', 'l', 'e', 's', ';', 0, 0};
  std::string v = "year'abc;";
  std::vector<char> values(v.begin(), v.end());
  // Two zero bytes follow the text, so "year'abc;" with its 9 characters fills 11 bytes.
  values.resize(v.size() + 2, '\0');
  std::string d = "bad";
  std::vector<char> description(d.begin(), d.end());
  description.resize(d.size() + 2, '\0');
  const std::string at = zel::TimeText(std::time(nullptr) + 1);
  const int number = zel_bespeaktask(g.data(), values.data(), at.c_str(), description.data());
  zel_closeserver();
  ASSERT_GT(number, 0);
  EXPECT_TRUE(zeltest::WaitFor(
      [&] {
        return Zel({"task", "list", "--user", "demo"}).out.find("\tfailed\t") != std::string::npos;
      },
      std::chrono::seconds(20)));
  EXPECT_NE(
      Zel({"task", "list", "--user", "demo"}).out.find("\tbad\tgroups or vars or varval fail!\n"),
      std::string::npos);

  std::vector<std::string> env = served_.ClientEnv();
  env.push_back("ZEL_PASSWORD=demo");
  zeltest::ProgramResult r;
  zeltest::WaitFor(  // the session just closed may still be registered for a moment
      [&] {
        r = zeltest::RunProgram(
            {zeltest::Program("zelclient"), "-p", std::to_string(served_.zel.port()), "-u", "demo",
             "fetch", std::to_string(number), served_.box.path().string()},
            "", env);
        // Only status 17 is tried again; r lives outside the lambda so that the last run can be
        // checked below.
        return r.status != 17;
      },
      std::chrono::seconds(5));
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("is not waiting either: it did not run"), std::string::npos) << r.err;
}

TEST(TaskTimes, CalendarAndNextOccurrences) {
  EXPECT_TRUE(zel::IsTaskTime("20240229235959"));
  EXPECT_FALSE(zel::IsTaskTime("20230229120000"));
  EXPECT_FALSE(zel::IsTaskTime("2024022912000"));
  EXPECT_EQ(zel::NextTaskTime("20241231220000", zel::TaskEvery::kDay, 31), "20250101220000");
  // 26 February plus 7 days is day 33, less the 29 days of February 2024: 4 March.
  EXPECT_EQ(zel::NextTaskTime("20240226080000", zel::TaskEvery::kWeek, 26), "20240304080000");
  // A month keeps to its day, or to the month's last one.
  EXPECT_EQ(zel::NextTaskTime("20240131080000", zel::TaskEvery::kMonth, 31), "20240229080000");
  EXPECT_EQ(zel::NextTaskTime("20240229080000", zel::TaskEvery::kMonth, 31), "20240331080000");
}

}  // namespace
