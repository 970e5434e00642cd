// The state of one running server: its home, settings, server log,
// Catalogue, Variables and the console port, with the console user. The
// start-up sequence (startup.h) fills it; the run engine, the listener and
// the task threads hang off it as they are added.
//
// Threading: built and changed on the console (main) thread. Worker threads
// read the members as each member's own header allows.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/console_port.h"
#include "zel/catalogue/home.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/catalogue/variables.h"
#include "zel/engine/run_driver.h"
#include "zel/engine/run_engine.h"
#include "zel/engine/run_port.h"
#include "zel/net/client_addresses.h"
#include "zel/net/network_service.h"
#include "zel/tasks/task_data_source.h"
#include "zel/tasks/task_store.h"
#include "zel/tasks/task_threads.h"
#include "zel/net/users.h"

namespace zel {

class Server {
 public:
  // port is the front-end's window (the Qt console, headless mode, a test).
  // When it is a RunPort too, the run engine talks to it directly; otherwise
  // runs reach it through an adapter with the RunPort's defaults.
  Server(Home home, std::unique_ptr<ConsolePort> port);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const Home& home() const { return home_; }
  ConsolePort& port() { return *port_; }
  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }
  ServerLog& log() { return log_; }
  Catalogue& catalogue() { return catalogue_; }
  const Catalogue& catalogue() const { return catalogue_; }
  // The user file, the console user's record; the client addresses.
  UserDirectory& users() { return users_; }
  const UserDirectory& users() const { return users_; }
  ConsoleUser& currentUser() { return currentUser_; }
  const ConsoleUser& currentUser() const { return currentUser_; }
  ClientAddressList& addresses() { return addresses_; }
  VariableList& variables() { return variables_; }
  // The run state and the run driver of this server (one Run at a time).
  RunEngine& engine() { return engine_; }
  RunDriver& driver() { return *driver_; }
  RunPort& runPort() { return *runPort_; }
  // The task store (after start-up step 4) and the task threads (step 13).
  TaskStore* tasks() { return tasks_.get(); }
  TaskThreads* taskThreads() { return taskThreads_.get(); }
  // The network service (after step 12, while it runs).
  NetworkService* network() { return network_.get(); }
  // The parts the network handlers and the task threads work on. canStartRun
  // (optional) says whether the console could start a Run now.
  HandlerParts MakeHandlerParts();
  void SetCanStartRun(std::function<bool()> fn) { canStartRun_ = std::move(fn); }

  // The pieces the start-up steps add, each from options the step reads from
  // the home; a server assembled for a test passes options of its own.
  // The task store over its data source (already set up), in place of any
  // earlier one.
  TaskStore& OpenTaskStore(TaskStoreOptions options);
  // The task threads over the task store (which must be open), not started.
  TaskThreads& CreateTaskThreads(TaskThreadOptions options);
  // The network service with these handler parts (usually
  // MakeHandlerParts()), not started.
  NetworkService& CreateNetworkService(NetworkServiceConfig config, HandlerParts parts);
  // Drops the network service (after a failed start).
  void CloseNetworkService() { network_.reset(); }
  const VariableList& variables() const { return variables_; }

  // The user logged in at the console (empty before the login); it names
  // the user in every server log line.
  const std::string& consoleUser() const { return consoleUser_; }
  void SetConsoleUser(const std::string& user);

  // Writes a server log line under the console user's name.
  int Log(const std::string& message) { return log_.AddServerLog(consoleUser_, message); }

 private:
  // Declaration order is construction order: the Catalogue refers to the
  // port and the log.
  Home home_;
  std::unique_ptr<ConsolePort> port_;
  Settings settings_;
  ServerLog log_;
  Catalogue catalogue_;
  VariableList variables_;
  UserDirectory users_;
  ConsoleUser currentUser_{users_};
  ClientAddressList addresses_;
  // Keeps a non-root console user's group list in step with the Catalogue.
  ConsoleUserGroups userGroups_;
  std::string consoleUser_;
  std::unique_ptr<RunPort> ownRunPort_;  // the adapter, when port_ is no RunPort
  RunPort* runPort_ = nullptr;
  RunEngine engine_;
  std::unique_ptr<RunAccess> access_;
  std::unique_ptr<RunDriver> driver_;
  std::function<bool()> canStartRun_;
  std::unique_ptr<TaskStore> tasks_;
  std::unique_ptr<TaskThreads> taskThreads_;
  // Last, so that it is destroyed first: its Sessions use everything above.
  std::unique_ptr<NetworkService> network_;
};

}  // namespace zel
