// The task tests' world: an isolated ODBC user data source file (the task
// data source is registered into it by the code under test), SQLite3 data
// sources for the Items, a home with Groups, Variables and users, and the
// objects of one server with its task store, task threads and, on request,
// its network service.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database_gate.h"
#include "server_launcher.h"
#include "test_support.h"
#include "zel/engine/odbc.h"
#include "zel/tasks/task_data_source.h"
#include "zel/tasks/task_store.h"
#include "zel/tasks/task_threads.h"

namespace taskstest {

namespace fs = std::filesystem;

// Made once per process before the first ODBC call: ODBCINI points into a
// sandbox that holds the Item data sources "zeltask_data" (table sales) and
// "zeltask_gate" (table g, readers wait up to two minutes for its lock).
struct World {
  fs::path folder;
  fs::path odbcIni;
  std::string gateSource = "zeltask_gate";
};
const World& TheWorld();
// Set for a helper process: the parent's world folder (ODBCINI is inherited).
inline constexpr const char* kSharedWorldEnv = "ZELTEST_TASKS_WORLD";

// Holds the gate database locked while it lives: an Item that reads it
// waits, so its Run stays in progress.
class Gate : public zeltest::DatabaseGate {
 public:
  Gate();
};

// A settable time text for the booking and poll clocks.
class FakeClock {
 public:
  explicit FakeClock(std::string now = "20300101120000") : now_(std::move(now)) {}
  void Set(const std::string& now) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = now;
  }
  std::string Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }

 private:
  mutable std::mutex mutex_;
  std::string now_;
};

// Writes a home into dir: Groups sales (Variables year, a number, and region,
// a string), plain ("select 42"), slow (reads the gate) and secret; users u
// (sales, plain, slow) and v (plain), both with password "pw"; the client
// address 127.0.0.1.
void WriteHome(const fs::path& dir);

struct ServerOptions {
  int pollMs = 50;
  FakeClock* clock = nullptr;  // null: the local clock
  // The ODBC driver the store connects with; empty: the home's.
  std::string storeDriver;
};

// The server of a home (written by WriteHome when it has no zel.ini yet),
// root logged in at its console. Its task store and task threads (not
// started) are made at construction.
class TaskServer {
 public:
  explicit TaskServer(const fs::path& homeDir, ServerOptions options = {});

  // Starts exectask and waittask.
  void StartThreads();
  void StopThreads();
  // Starts the network service on a free port of 127.0.0.1; its port.
  int StartNetwork();

  const zel::Home& home() const { return launcher_.home(); }
  zel::TaskStore& store() { return *launcher_.server().tasks(); }
  zel::TaskThreads& threads() { return *launcher_.server().taskThreads(); }
  zel::RunEngine& engine() { return launcher_.server().engine(); }
  zel::RunDriver& driver() { return launcher_.server().driver(); }

  // Whether the console could start a Run now (HandlerParts::canStartRun).
  std::atomic<bool> canStartRun{true};

  // The task of this number among the user's, or one with id 0.
  zel::Task Row(const std::string& user, long long id);
  // Waits until the task's execfd is the one given.
  bool WaitExecfd(const std::string& user, long long id, int execfd, int timeoutMs = 20000);
  // Waits until exectask has finished n more rounds than now.
  bool WaitRounds(int n);
  int RunSequence();
  // The WorkDirectories under work/, sorted.
  std::vector<fs::path> WorkDirectories() const;

 private:
  ServerOptions options_;
  zeltest::ServerLauncher launcher_;
};

// Runs statements on the task database file of a home directly (fault
// injection, rows in states the store never writes by itself).
void SqlOnTasks(const zel::Home& home, const std::string& script);

}  // namespace taskstest
