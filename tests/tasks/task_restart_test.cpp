// A server that ends while a task run is in progress leaves the task at
// execfd 1; the next start neither polls nor runs it again.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "task_rig.h"

extern char** environ;

using namespace taskstest;
namespace fs = std::filesystem;

namespace {

TEST(TaskRestart, ARunningTaskStaysRunningAfterTheServerEnded) {
  zeltest::Sandbox box;
  const fs::path homeDir = box.path() / "home";
  WriteHome(homeDir);
  // The next start's server: it books now and starts its threads later.
  TaskServer next(homeDir);
  const long long id = next.store().BespeakTask("slow;", "", "20000101000000", "u", "d");
  ASSERT_GT(id, 0);

  Gate gate;  // the task's run cannot finish while the first server lives
  setenv(kSharedWorldEnv, TheWorld().folder.c_str(), 1);
  const std::string helper = zeltest::BinDir() + "/tasks_crash_helper";
  std::vector<char*> argv = {const_cast<char*>(helper.c_str()), const_cast<char*>(homeDir.c_str()),
                             nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ), 0) << helper;
  unsetenv(kSharedWorldEnv);
  const bool running = next.WaitExecfd("u", id, 1);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(running) << "the helper never started the task";
  gate.Open();
  ASSERT_EQ(next.WorkDirectories().size(), 1u);

  // The next start: registers the data source again and starts the threads.
  ASSERT_EQ(zel::SetupTaskDataSource(next.home()), 0);
  next.StartThreads();
  ASSERT_TRUE(next.WaitRounds(4));
  zel::Task t = next.Row("u", id);
  EXPECT_EQ(t.execfd, 1);
  EXPECT_EQ(t.getfd, 0);
  EXPECT_EQ(t.path, "");
  EXPECT_EQ(next.RunSequence(), 0);
  EXPECT_EQ(next.WorkDirectories().size(), 1u);
  std::string list;
  next.store().GetUserWaitTasks("u", list);
  EXPECT_EQ(list, "");
  next.store().GetUserFinishedTasks("u", list);
  EXPECT_EQ(list, "");

  // The threads are alive: a new task runs.
  const long long fresh = next.store().BespeakTask("plain;", "", "20000101000000", "u", "d");
  EXPECT_TRUE(next.WaitExecfd("u", fresh, 2));
  EXPECT_EQ(next.Row("u", id).execfd, 1);
}

}  // namespace
