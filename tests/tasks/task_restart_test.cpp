// A server that ends while a task run is in progress leaves the task at
// execfd 1; the next start neither polls nor runs it again.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "child_process.h"
#include "task_rig.h"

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
  zeltest::ChildProcess helper({zeltest::BinDir() + "/tasks_crash_helper", homeDir.string()},
                               {std::string(kSharedWorldEnv) + "=" + TheWorld().folder.string()});
  ASSERT_TRUE(helper.started());
  const bool running = next.WaitExecfd("u", id, 1);
  helper.Signal(SIGKILL);
  helper.Wait();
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
