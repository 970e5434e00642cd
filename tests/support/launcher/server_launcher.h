// A server of the tests, run in the test process: a zel::Server on a home
// the test laid out, assembled by the start-up steps themselves. Load() runs
// the steps that read the home and logs a console user in; the task store,
// the task threads and the network service follow on request, with the
// options a test needs (a clock of its own, a quick poll, a listener on a
// free loopback port) in place of the ones read from the home.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "zel/engine/run_port.h"
#include "zel/server/server.h"

namespace zeltest {

// A front-end nobody looks at: messages go nowhere, every question is
// answered yes.
class QuietPort : public zel::RunPort {
 public:
  void ShowMessage(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return true; }
};

class ServerLauncher {
 public:
  // Builds the Server on the home; port is its front-end (the console's in
  // the console tests).
  explicit ServerLauncher(const std::filesystem::path& home,
                          std::unique_ptr<zel::ConsolePort> port = std::make_unique<QuietPort>());
  ServerLauncher(const ServerLauncher&) = delete;
  ServerLauncher& operator=(const ServerLauncher&) = delete;

  zel::Server& server() { return *server_; }
  const zel::Home& home() const { return server_->home(); }

  // The settings and client addresses, the Catalogue and the Variables, and
  // user logged in (without a password) as the console user.
  void Load(const std::string& user = "root");

  // The task data source set up and the task store opened on it. clock
  // (empty: the local clock) gives the booking times; driver (empty: the
  // home's) is the ODBC driver the store connects with. Throws when the data
  // source cannot be set up.
  zel::TaskStore& OpenTaskStore(std::function<std::string()> clock = {},
                                const std::string& driver = "");
  // The task threads over the task store, polling every pollMs; not started.
  zel::TaskThreads& CreateTaskThreads(int pollMs);

  // The network service on a free port of 127.0.0.1 with the home's maxcon
  // and login throttling; tasks, when given, answers the task commands in
  // place of the task store. Started (and throws when it cannot be) unless
  // start is false. Its port: network().BoundPort().
  zel::NetworkService& CreateNetwork(zel::TaskStorePort* tasks = nullptr, bool start = true);
  zel::NetworkService& network() { return *server_->network(); }

 private:
  std::unique_ptr<zel::Server> server_;
};

}  // namespace zeltest
