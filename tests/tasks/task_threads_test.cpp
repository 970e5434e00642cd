// The task threads against a real run engine: due tasks polled by their
// time text, checked, started with client numbers from RunSequence, marked
// running and then done with their result location, the refusals, a failing
// poll, and the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "task_rig.h"
#include "zel/gbk.h"
#include "zel/textfile.h"

using namespace taskstest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNow = "20300101120000";

class ThreadsTest : public ::testing::Test {
 protected:
  ThreadsTest() : server(box.path() / "home", Options()) {}
  ServerOptions Options() {
    ServerOptions o;
    o.clock = &clock;
    o.pollMs = 30;
    return o;
  }
  long long Book(const std::string& groups, const std::string& values, const std::string& time,
                 const std::string& user = "u") {
    long long id = server.store().BespeakTask(groups, values, time, user, "d");
    EXPECT_GT(id, 0);
    return id;
  }
  zel::Task Row(long long id, const std::string& user = "u") { return server.Row(user, id); }
  // The result folder that a done task's location names.
  fs::path ResultFolder(const zel::Task& t) {
    std::string rel = t.path;
    for (char& c : rel)
      if (c == '\\') c = '/';
    return server.home().Work() / rel;
  }

  zeltest::Sandbox box;
  FakeClock clock{kNow};
  TaskServer server;
};

TEST_F(ThreadsTest, TasksDueInOneRoundStartWithConsecutiveClientNumbers) {
  Gate gate;  // the Run stays in progress until both have been started
  long long a = Book("slow;", "", "20300101115959");
  long long b = Book("slow;", "", kNow);
  server.StartThreads();
  ASSERT_TRUE(server.WaitExecfd("u", a, 1));
  ASSERT_TRUE(server.WaitExecfd("u", b, 1));
  EXPECT_EQ(server.RunSequence(), 2);
  std::vector<fs::path> wds = server.WorkDirectories();
  ASSERT_EQ(wds.size(), 1u);
  // Each task run is a client of its own, described with 127.0.0.1 and the user.
  EXPECT_EQ(zeltest::ReadBytes(wds[0] / "list.txt"), "1: 127.0.0.1-u-0\r\n2: 127.0.0.1-u-0\r\n");
  gate.Open();
  ASSERT_TRUE(server.WaitExecfd("u", a, 2));
  ASSERT_TRUE(server.WaitExecfd("u", b, 2));
  const std::string wd = wds[0].filename().string();
  std::vector<std::string> paths = {Row(a).path, Row(b).path};
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{wd + "\\1", wd + "\\2"}));
  for (long long id : {a, b}) {
    zel::Task t = Row(id);
    EXPECT_EQ(t.getfd, 0);
    EXPECT_EQ(t.log, "");
    // The location names the folder that holds the task's result files.
    std::string path, files;
    ASSERT_EQ(server.store().GetTaskResult("u", std::to_string(id), path, files), 0);
    EXPECT_EQ(path, t.path);
    ASSERT_FALSE(files.empty());
    for (const std::string& name : zel::GbkSplit(files.substr(1) + "\n", '\n'))
      EXPECT_TRUE(fs::is_regular_file(ResultFolder(t) / name)) << name;
  }
}

TEST_F(ThreadsTest, ATaskRunThatEndsEarlyIsRecordedAfterTheOneStartedBeforeIt) {
  Gate gate;
  long long first = Book("slow;", "", "20300101115959");
  long long second = Book("plain;", "", kNow);
  server.StartThreads();
  ASSERT_TRUE(server.WaitExecfd("u", first, 1));
  ASSERT_TRUE(server.WaitExecfd("u", second, 1));
  std::vector<fs::path> wds = server.WorkDirectories();
  ASSERT_EQ(wds.size(), 1u);
  // The second run's Group is done (its result file is there) while the first waits.
  ASSERT_TRUE(zeltest::WaitFor([&] { return fs::exists(wds[0] / "2" / "plaindatafmt.txt"); },
                               std::chrono::seconds(20)));
  // A fixed period: nothing may mark the second task done while the Run
  // it joined still goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Row(second).execfd, 1);
  EXPECT_EQ(Row(first).execfd, 1);
  gate.Open();
  ASSERT_TRUE(server.WaitExecfd("u", first, 2));
  ASSERT_TRUE(server.WaitExecfd("u", second, 2));
  EXPECT_EQ(Row(second).path, wds[0].filename().string() + "\\2");
}

TEST_F(ThreadsTest, ATaskDueNowStartsAndOneASecondLaterWaits) {
  long long now = Book("plain;", "", kNow);
  long long later = Book("plain;", "", "20300101120001");
  server.StartThreads();
  ASSERT_TRUE(server.WaitExecfd("u", now, 2));
  ASSERT_TRUE(server.WaitRounds(3));
  EXPECT_EQ(Row(later).execfd, 0);
  EXPECT_EQ(Row(later).path, "");
  std::string list;
  server.store().GetUserWaitTasks("u", list);
  EXPECT_EQ(list.rfind(std::to_string(later) + "'", 0), 0u) << list;
  clock.Set("20300101120001");
  ASSERT_TRUE(server.WaitExecfd("u", later, 2));
  EXPECT_NE(Row(later).path, "");
}

TEST_F(ThreadsTest, StoredTildesRunAsApostrophes) {
  long long id = Book("sales;", "year'2002;region'north;", kNow);
  ASSERT_EQ(Row(id).varval, "year~2002;region~north;");
  server.StartThreads();
  ASSERT_TRUE(server.WaitExecfd("u", id, 2));
  zel::Task t = Row(id);
  ASSERT_EQ(t.getfd, 0) << t.log;
  // sum(amount) of 2002 in the north is 10 + 32.
  std::string data = zeltest::ReadBytes(ResultFolder(t) / "salesdatafmt.txt");
  EXPECT_NE(data.find("42"), std::string::npos) << data;
  EXPECT_FALSE(fs::exists(ResultFolder(t) / "log.txt"));
}

TEST_F(ThreadsTest, TasksThatFailTheRunRequestCheckAreNotRun) {
  struct Case {
    std::string user, groups, values;
  };
  std::vector<Case> cases = {
      {"u", "secret;", ""},                        // not granted
      {"u", "nosuch;", ""},                        // not in the Catalogue
      {"v", "sales;", "year'2002;region'north;"},  // v lacks sales
      {"u", "sales;", "year'2002;"},               // no value for region
      {"u", "sales;", "year'20x2;region'north;"},  // not a number
      {"u", "sales;", "year'2002;region'a~b;"},    // a client's tilde runs as "'"
  };
  std::vector<long long> ids;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Distinct times keep the bookings apart.
    ids.push_back(
        Book(cases[i].groups, cases[i].values, "2030010111000" + std::to_string(i), cases[i].user));
  }
  server.StartThreads();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(server.WaitExecfd(cases[i].user, ids[i], 2)) << i;
    zel::Task t = Row(ids[i], cases[i].user);
    EXPECT_EQ(t.getfd, -1) << i;
    EXPECT_EQ(t.log, "groups or vars or varval fail!") << i;
    EXPECT_EQ(t.path, "") << i;
  }
  // Refused before a client number was drawn; nothing ran.
  EXPECT_EQ(server.RunSequence(), 0);
  EXPECT_TRUE(server.WorkDirectories().empty());
  std::string list;
  server.store().GetUserFinishedTasks("u", list);
  EXPECT_EQ(list, "");
}

TEST_F(ThreadsTest, ATaskWhoseRunCannotStartUsesUpItsClientNumber) {
  server.canStartRun = false;
  long long refused = Book("plain;", "", kNow);
  server.StartThreads();
  ASSERT_TRUE(server.WaitExecfd("u", refused, 2));
  zel::Task t = Row(refused);
  EXPECT_EQ(t.getfd, -1);
  EXPECT_EQ(t.log, "add groups fail!");
  EXPECT_EQ(server.RunSequence(), 1);
  // It is not tried again; the next task gets the next number.
  server.canStartRun = true;
  long long next = Book("plain;", "", "20300101115900");
  ASSERT_TRUE(server.WaitExecfd("u", next, 2));
  EXPECT_EQ(Row(refused).log, "add groups fail!");
  const std::string path = Row(next).path;
  EXPECT_EQ(path.substr(path.size() - 2), "\\2") << path;
}

TEST_F(ThreadsTest, ClientNumbersAboveFourDigitsMakeWholeFolderNames) {
  {
    std::lock_guard<zel::OwnedMutex> lock(server.engine().RunMutex);
    server.engine().state().RunSequence = 12344;
  }
  long long id = Book("plain;", "", kNow);
  server.StartThreads();
  ASSERT_TRUE(server.WaitExecfd("u", id, 2));
  zel::Task t = Row(id);
  ASSERT_EQ(t.path.size(), 14u + 1u + 5u) << t.path;
  EXPECT_EQ(t.path.substr(14), "\\12345");
  EXPECT_TRUE(fs::is_directory(ResultFolder(t)));
  std::vector<fs::path> wds = server.WorkDirectories();
  ASSERT_EQ(wds.size(), 1u);
  EXPECT_EQ(zeltest::ReadBytes(wds[0] / "list.txt"), "12345: 127.0.0.1-u-0\r\n");
}

TEST_F(ThreadsTest, AFailingPollIsRetriedAfterThePause) {
  server.StartThreads();
  ASSERT_TRUE(server.WaitRounds(1));
  // The table gone: the polls fail, the thread goes on.
  SqlOnTasks(server.home(), "alter table tasks rename to away;\n");
  ASSERT_TRUE(server.WaitRounds(3));
  SqlOnTasks(server.home(),
             "alter table away rename to tasks;\n"
             "insert into tasks(user, groups, varval, exectime) values('u', 'plain;', '', '" +
                 std::string(kNow) + "');\n");
  std::vector<zel::Task> rows;
  ASSERT_EQ(server.store().ListUserTasks("u", rows), 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(server.WaitExecfd("u", rows[0].id, 2));

  // The database file unreachable (a folder in its place): the connection
  // cannot be used or opened again, and still the thread goes on.
  const fs::path db = server.home().Param("tasks.lst");
  fs::rename(db, db.string() + ".away");
  fs::create_directory(db);
  ASSERT_TRUE(server.WaitRounds(3));
  fs::remove(db);
  fs::rename(db.string() + ".away", db);
  long long id = Book("plain;", "", "20300101115800");
  EXPECT_TRUE(server.WaitExecfd("u", id, 2));
}

TEST_F(ThreadsTest, StopWaitsForTheStartedRunsAndRecordsThem) {
  Gate gate;
  long long id = Book("slow;", "", kNow);
  long long queued = Book("plain;", "", "20300101115500");
  server.StartThreads();
  ASSERT_TRUE(server.WaitExecfd("u", id, 1));
  ASSERT_TRUE(server.WaitExecfd("u", queued, 1));
  auto stopped = std::async(std::launch::async, [&] { server.StopThreads(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  gate.Open();
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(Row(id).execfd, 2);
  EXPECT_NE(Row(id).path, "");
  EXPECT_EQ(Row(queued).execfd, 2);
  // Stopped: a task due now stays waiting.
  long long after = Book("plain;", "", "20300101115400");
  // A fixed period: nothing may start it meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(Row(after).execfd, 0);
}

TEST_F(ThreadsTest, WithoutWaitTaskStopStillWaitsForTheStartedRuns) {
  long long id = Book("plain;", "", kNow);
  ASSERT_EQ(server.threads().StartExecTask(), 0);
  ASSERT_TRUE(server.WaitExecfd("u", id, 1));
  server.StopThreads();
  EXPECT_EQ(Row(id).execfd, 2);
  EXPECT_NE(Row(id).path, "");
  // The Run could end: the next client number is 1 again.
  server.driver().WaitRunEnd();
  EXPECT_EQ(server.RunSequence(), 0);
}

TEST_F(ThreadsTest, ThreadsStartOnce) {
  EXPECT_EQ(server.threads().StartExecTask(), 0);
  EXPECT_EQ(server.threads().StartExecTask(), -1);
  EXPECT_EQ(server.threads().StartWaitTask(), 0);
  EXPECT_EQ(server.threads().StartWaitTask(), -1);
  server.StopThreads();
  EXPECT_EQ(server.threads().StartExecTask(), -1);
}

}  // namespace
