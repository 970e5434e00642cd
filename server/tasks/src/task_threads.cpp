// The task threads exectask and waittask: see task_threads.h.
#include "zel/tasks/task_threads.h"

#include "zel/tasks/task_repeat.h"

#include <system_error>
#include <utility>

#include "zel/catalogue/settings.h"
#include "zel/engine/run_driver.h"
#include "zel/engine/run_engine.h"

namespace zel {

namespace fs = std::filesystem;

namespace {

// The last 14 characters of the WorkDirectory path: its 14-digit name.
std::string WorkDirectoryName(const fs::path& workDirectory) {
  // Trailing slashes go first so that the last 14 characters are digits: "/work/20240131093000/"
  // gives "20240131093000", where the slash would otherwise push out the leading 2. A path of 14
  // characters or fewer comes back whole.
  std::string s = workDirectory.string();
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s.size() > 14 ? s.substr(s.size() - 14) : s;
}

}  // namespace

TaskThreadOptions ReadTaskThreadOptions(const Home& home) {
  TaskThreadOptions options;
  // Zero and negative settings fall back to the default, since ExecTask sleeps for this long
  // between rounds and would otherwise poll without a pause.
  int ms = ReadExtraSetting(home, "taskpollms", kDefaultTaskPollMs);
  options.pollIntervalMs = ms > 0 ? ms : kDefaultTaskPollMs;
  return options;
}

TaskThreads::TaskThreads(TaskStore& store, HandlerParts parts, TaskThreadOptions options)
    : store_(store), parts_(std::move(parts)), options_(std::move(options)) {}

TaskThreads::~TaskThreads() { Stop(); }

// Returns -1 if the thread was already started, cannot be created, or Stop was called; nothing
// here clears stop_ again, so a stopped object cannot be restarted.
int TaskThreads::StartExecTask() {
  if (exectask_.joinable() || stop_.load()) return -1;
  {
    std::lock_guard<std::mutex> lock(PendingTaskRunsMutex);
    // Cleared before the thread exists: a true value left here would let WaitTask quit on stop
    // while exectask could still queue a run.
    execEnded_ = false;
  }
  try {
    exectask_ = std::thread(&TaskThreads::ExecTask, this);
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(PendingTaskRunsMutex);
    execEnded_ = true;
    return -1;
  }
  return 0;
}

int TaskThreads::StartWaitTask() {
  if (waittask_.joinable() || stop_.load()) return -1;
  try {
    waittask_ = std::thread(&TaskThreads::WaitTask, this);
  } catch (const std::system_error&) {
    return -1;
  }
  return 0;
}

// The order matters: exectask, which fills pending_, is joined first, and only then may waittask
// drain the queue and end. Stop therefore blocks until every queued run has finished. A second
// call finds nothing to join and nothing pending.
void TaskThreads::Stop() {
  {
    // Setting the flag under stopMutex_ keeps it from falling between ExecTask's test of stop_ and
    // its sleep, where the notification would be lost and the join would last up to a whole poll
    // interval.
    std::lock_guard<std::mutex> lock(stopMutex_);
    stop_.store(true);
  }
  stopCv_.notify_all();
  if (exectask_.joinable()) exectask_.join();
  {
    std::lock_guard<std::mutex> lock(PendingTaskRunsMutex);
    // Needed when exectask never started, as then no thread sets this and WaitTask would loop
    // forever.
    execEnded_ = true;
  }
  pendingCv_.notify_all();
  if (waittask_.joinable()) {
    waittask_.join();
  } else if (PendingCount() > 0) {
    // Without waittask (it could not start), runs that exectask started would
    // keep their Run from ever ending: wait for them here.
    WaitTask();
  }
}

std::size_t TaskThreads::PendingCount() const {
  std::lock_guard<std::mutex> lock(PendingTaskRunsMutex);
  return pending_.size();
}

int TaskThreads::StartTaskRun(const std::string& groups, const std::string& values,
                              const std::string& user, int clientNumber,
                              const std::string& descriptor, std::string& channel,
                              fs::path& workDirectory) {
  (void)user;  // the descriptor names the user; the run engine needs no more
  std::unique_lock<OwnedMutex> lock(parts_.driver->engine().RunMutex);
  return StartTaskRunLocked(groups, values, clientNumber, descriptor, channel, workDirectory, lock);
}

int TaskThreads::StartNewTaskRun(const std::string& groups, const std::string& values,
                                 const std::string& user, int& clientNumber, std::string& channel,
                                 fs::path& workDirectory) {
  // One hold of RunMutex covers both drawing the number and starting the run, so no other start
  // guarded by it comes in between.
  std::unique_lock<OwnedMutex> lock(parts_.driver->engine().RunMutex);
  clientNumber = parts_.driver->engine().DrawClientNumber();
  return StartTaskRunLocked(groups, values, clientNumber, TaskClientDescriptor(clientNumber, user),
                            channel, workDirectory, lock);
}

// The caller passes the lock held. Success releases it here; on failure it stays held until the
// caller's unique_lock goes out of scope, and channel is left untouched.
int TaskThreads::StartTaskRunLocked(const std::string& groups, const std::string& values,
                                    int clientNumber, const std::string& descriptor,
                                    std::string& channel, fs::path& workDirectory,
                                    std::unique_lock<OwnedMutex>& lock) {
  parts_.driver->RefreshCatalogue();
  // Any width: numbers above 9999 make longer folder names, never an overrun.
  const std::string number = std::to_string(clientNumber);
  std::string ch;
  int r = JoinOrStartClientRun(parts_, groups, values, number, ch, descriptor, workDirectory);
  if (r != kRunRequestOk) return r;
  lock.unlock();
  channel = ch.substr(0, kChannelTextWidth - 1);
  return 0;
}

void TaskThreads::ExecTask() {
  Connection connection;
  // The result can be ignored because PollRound opens the connection again whenever it finds it
  // closed.
  store_.OpenTaskDatabase(connection);
  while (!stop_.load()) {
    PollRound(connection);
    rounds_.fetch_add(1);
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopCv_.wait_for(lock, std::chrono::milliseconds(options_.pollIntervalMs),
                     [this] { return stop_.load(); });
  }
  {
    std::lock_guard<std::mutex> lock(PendingTaskRunsMutex);
    // Tells WaitTask that no more runs will be queued. The stop flag alone does not, since a round
    // under way may still add one after it is set.
    execEnded_ = true;
  }
  pendingCv_.notify_all();
}

void TaskThreads::PollRound(Connection& connection) {
  if (!connection.IsOpen() && store_.OpenTaskDatabase(connection) != 0) return;
  const std::string now = options_.clock ? options_.clock() : store_.Now();
  std::vector<DueTask> due;
  if (store_.SelectDueTasks(connection, now, due) != 0) {
    // Locked, gone or broken: start over with a fresh connection next round.
    connection.Close();
    return;
  }
  for (const DueTask& task : due) {
    if (stop_.load()) break;  // the rest stay waiting for the next start
    RunDueTask(connection, task);
  }
}

void TaskThreads::RunDueTask(Connection& connection, const DueTask& task) {
  RunEngine& engine = parts_.driver->engine();
  const std::string values = DecodeTaskValues(task.varval);
  // A repeating Task books its next occurrence whether this one runs or not.
  TaskRepeats(store_.home())
      .BookNext(store_, task, options_.clock ? options_.clock() : store_.Now());

  std::string groups, checked;
  int r;
  {
    // The check reads the Catalogue, which RunMutex guards.
    std::lock_guard<OwnedMutex> lock(engine.RunMutex);
    r = CheckRunRequest(parts_, task.groups, values, task.user, groups, checked);
  }
  if (r != kRunRequestOk) {
    store_.MarkTaskNotRun(connection, task.id, kTaskCheckFailed);
    return;
  }

  int clientNumber = 0;  // drawn with the start, used up even when it fails
  PendingTaskRun run;
  run.id = task.id;
  int started =
      StartNewTaskRun(groups, checked, task.user, clientNumber, run.channel, run.workDirectory);
  run.clientNumber = clientNumber;
  if (started != 0) {
    store_.MarkTaskNotRun(connection, task.id, kTaskStartFailed);
    return;
  }
  // A failed update must not keep the run from being waited for: it runs.
  store_.MarkTaskRunning(connection, task.id);
  {
    std::lock_guard<std::mutex> lock(PendingTaskRunsMutex);
    pending_.push_back(std::move(run));
  }
  pendingCv_.notify_all();
}

// Runs are waited for one at a time in start order, so a long one delays the done mark of those
// behind it. Stop may also call this on its own thread; both end flags are set by then, so it
// returns once the queue is empty.
void TaskThreads::WaitTask() {
  Connection connection;
  store_.OpenTaskDatabase(connection);
  for (;;) {
    PendingTaskRun run;
    {
      std::unique_lock<std::mutex> lock(PendingTaskRunsMutex);
      while (pending_.empty()) {
        if (stop_.load() && execEnded_) return;
        pendingCv_.wait_for(lock, std::chrono::milliseconds(10));
      }
      // Taken out and unlocked before the long wait, so exectask can go on queueing; PendingCount
      // no longer includes this run.
      run = std::move(pending_.front());
      pending_.pop_front();
    }
    const std::string number = std::to_string(run.clientNumber);
    parts_.driver->WaitClientRun(number, run.channel);
    // For example, folder "20240131093000" and client 12 give the location "20240131093000\12",
    // with a single backslash.
    const std::string location = WorkDirectoryName(run.workDirectory) + "\\" + number;
    if (!connection.IsOpen()) store_.OpenTaskDatabase(connection);
    store_.MarkTaskDone(connection, run.id, location);
  }
}

}  // namespace zel
