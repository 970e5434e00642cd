// The Server object: see server.h.
#include "zel/server/server.h"

namespace zel {
namespace {

// Runs of a front-end whose port is a plain ConsolePort (headless mode, the
// tests): messages and questions go to that port, the rest keeps the
// RunPort's defaults.
class ForwardingRunPort : public RunPort {
 public:
  explicit ForwardingRunPort(ConsolePort& port) : port_(port) {}
  void ShowMessage(const std::string& text) override { port_.ShowMessage(text); }
  bool AskYesNo(const std::string& question) override { return port_.AskYesNo(question); }

 private:
  ConsolePort& port_;
};

// The run driver's view of the users: the console user's rights from the
// logged-in record, group lists from the user file.
class ServerRunAccess : public RunAccess {
 public:
  explicit ServerRunAccess(const Server& server) : server_(server) {}
  bool UserHasRight(const std::string& user, char letter) const override {
    return user == server_.consoleUser() && server_.currentUser().CurrentUserHasRight(letter);
  }
  bool UserHasGroup(const std::string& user, const std::string& group) const override {
    return server_.users().UserHasGroup(user, group);
  }

 private:
  const Server& server_;
};

}  // namespace

Server::Server(Home home, std::unique_ptr<ConsolePort> port)
    : home_(std::move(home)),
      port_(std::move(port)),
      log_(home_),
      catalogue_(home_, *port_, log_),
      users_(home_),
      userGroups_(currentUser_, catalogue_.groups()) {
  runPort_ = dynamic_cast<RunPort*>(port_.get());
  if (!runPort_) {
    ownRunPort_ = std::make_unique<ForwardingRunPort>(*port_);
    runPort_ = ownRunPort_.get();
  }
  access_ = std::make_unique<ServerRunAccess>(*this);
  driver_ = std::make_unique<RunDriver>(engine_, catalogue_, variables_, settings_, *runPort_);
  driver_->SetAccess(access_.get());
  driver_->SetRunLog(&log_);
}

Server::~Server() {
  // The Sessions and the task threads wait for the Runs they joined; stop
  // them before the run driver goes.
  network_.reset();
  if (taskThreads_) taskThreads_->Stop();
  taskThreads_.reset();
}

void Server::SetConsoleUser(const std::string& user) {
  consoleUser_ = user;
  catalogue_.SetConsoleUser(user);
  // root keeps no group list, but renames reach every user's grants.
  catalogue_.SetGroupListHook(user.empty() ? nullptr : &userGroups_);
  driver_->SetConsoleUser(user);
}

TaskStore& Server::OpenTaskStore(TaskStoreOptions options) {
  tasks_ = std::make_unique<TaskStore>(home_, std::move(options));
  return *tasks_;
}

TaskThreads& Server::CreateTaskThreads(TaskThreadOptions options) {
  taskThreads_ = std::make_unique<TaskThreads>(*tasks_, MakeHandlerParts(), std::move(options));
  return *taskThreads_;
}

NetworkService& Server::CreateNetworkService(NetworkServiceConfig config, HandlerParts parts) {
  network_ = std::make_unique<NetworkService>(std::move(parts), log_, addresses_, config);
  return *network_;
}

HandlerParts Server::MakeHandlerParts() {
  HandlerParts parts;
  parts.users = &users_;
  parts.catalogue = &catalogue_;
  parts.driver = driver_.get();
  parts.tasks = tasks_.get();
  parts.canStartRun = canStartRun_;
  parts.variables = &variables_;
  return parts;
}

}  // namespace zel
