// The task threads: exectask polls the task table for due tasks, checks each
// as a network run request is checked, starts or joins a Run for it as a
// client of its own (client number from RunSequence, descriptor
// "%d: 127.0.0.1-%s-0\n") and marks it running; waittask waits, in the order
// the runs were started, until each task run has finished and marks its task
// done with the location of its results.
//
// Each thread opens a connection of its own when it starts and keeps it; a
// connection that is lost, or a poll that fails (the database locked, gone),
// ends nothing: the connection is opened again at the next round, after the
// pause.
//
// Stop: exectask ends at the next task or pause; waittask then waits for the
// task runs already started (their Run cannot end before them) and records
// them, and ends. Stop does that work itself when waittask never started. A task left at execfd 1
// by a server that ended before its run finished is never polled again (only waiting rows are).
//
// Locks: TaskDbMutex (the store) around each single update; RunMutex around
// the run request check, the drawing of a client number and the start or join
// of the run; PendingTaskRunsMutex around the queue of started runs. No two of
// them are held at once. The completion wait holds none.
//
// Thread safety: StartExecTask, StartWaitTask, Stop and the destructor
// belong to one thread (the console thread); the rest is safe from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "zel/catalogue/home.h"
#include "zel/engine/odbc.h"
#include "zel/engine/run_engine.h"
#include "zel/net/command_handlers.h"
#include "zel/tasks/task_store.h"

namespace zel {

// Start-up steps 13 and 14 show these when a thread cannot start, then end with -1.
inline constexpr const char* kExecTaskCannotStart = "exectask thread can not start!";
inline constexpr const char* kWaitTaskCannotStart = "waittask thread can not start!";

inline constexpr int kDefaultTaskPollMs = 60000;

struct TaskThreadOptions {
  // The pause between two polls (setting taskpollms; production keeps 60000).
  int pollIntervalMs = kDefaultTaskPollMs;
  // The 14-digit time text of now for the poll; empty: the store's clock.
  std::function<std::string()> clock;
};

// The options of a home: setting taskpollms (section global; missing, or not
// above 0, gives 60000).
TaskThreadOptions ReadTaskThreadOptions(const Home& home);

// A task run that exectask started and waittask has not yet recorded.
struct PendingTaskRun {
  long long id = 0;
  int clientNumber = 0;
  std::string channel;                  // the run group numbers, each "%d,"
  std::filesystem::path workDirectory;  // of the Run the task was started in
};

class TaskThreads {
 public:
  // parts: users, catalogue and driver must be set (and, like store, outlive
  // this object); canStartRun as the network handlers have it.
  TaskThreads(TaskStore& store, HandlerParts parts, TaskThreadOptions options = {});
  // Stop().
  ~TaskThreads();
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;

  // Start the threads; 0, or -1 when the thread cannot be started (or was
  // started before). The first poll runs at once.
  int StartExecTask();
  int StartWaitTask();
  // Ends both threads as the file comment says and returns when they have ended.
  void Stop();

  // StartTaskRun: under RunMutex, joins the Run in progress or, when none is
  // and the console could start one, starts one for the client; on success
  // counts one more client run in progress and returns the channel text and
  // the Run's WorkDirectory. 0; -3 when no Run is in progress and the console
  // cannot start one; else the run engine's nonzero code. The caller does not
  // hold RunMutex.
  int StartTaskRun(const std::string& groups, const std::string& values, const std::string& user,
                   int clientNumber, const std::string& descriptor, std::string& channel,
                   std::filesystem::path& workDirectory);
  // The same with the client number drawn in the same RunMutex section (so a
  // Run that ends in between cannot give the number out twice); clientNumber
  // receives it, used up even when the start fails.
  int StartNewTaskRun(const std::string& groups, const std::string& values, const std::string& user,
                      int& clientNumber, std::string& channel,
                      std::filesystem::path& workDirectory);

  // Poll rounds finished so far (a round that failed counts too).
  int Rounds() const { return rounds_.load(); }
  // Started task runs not yet taken by waittask.
  std::size_t PendingCount() const;

 private:
  // StartTaskRun's work; lock holds RunMutex (it is released on success).
  int StartTaskRunLocked(const std::string& groups, const std::string& values, int clientNumber,
                         const std::string& descriptor, std::string& channel,
                         std::filesystem::path& workDirectory, std::unique_lock<OwnedMutex>& lock);
  void ExecTask();
  void WaitTask();
  void PollRound(Connection& connection);
  void RunDueTask(Connection& connection, const DueTask& task);

  TaskStore& store_;
  HandlerParts parts_;
  const TaskThreadOptions options_;

  std::thread exectask_, waittask_;  // console thread only
  std::atomic<bool> stop_{false};
  std::atomic<int> rounds_{0};

  // exectask's pause; stopMutex_ guards nothing but the wait.
  std::mutex stopMutex_;
  std::condition_variable stopCv_;

  // PendingTaskRunsMutex guards the queue of started runs and execEnded_
  // (exectask has ended or never started, so nothing more is queued).
  mutable std::mutex PendingTaskRunsMutex;
  std::condition_variable pendingCv_;
  std::deque<PendingTaskRun> pending_;
  bool execEnded_ = true;
};

}  // namespace zel
