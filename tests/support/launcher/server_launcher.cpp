// The tests' in-process server: see server_launcher.h.
#include "server_launcher.h"

#include <stdexcept>

#include "zel/server/login.h"
#include "zel/server/startup.h"
#include "zel/tasks/task_data_source.h"

namespace zeltest {

// Assembles a zel::Server inside the test process from the start-up steps. Load brings in
// settings, lists, groups, the console login and Variables in that order; the other methods then
// add the task store, task threads and network service with options suited to a test.
ServerLauncher::ServerLauncher(const std::filesystem::path& home,
                               std::unique_ptr<zel::ConsolePort> port)
    : server_(std::make_unique<zel::Server>(zel::Home(home), std::move(port))) {}

void ServerLauncher::Load(const std::string& user) {
  zel::StepLoadSettings(*server_);
  zel::StepCreateLists(*server_);
  zel::StepLoadGroups(*server_);
  zel::AcceptConsoleLogin(*server_, user);
  zel::StepLoadVariables(*server_);
}

zel::TaskStore& ServerLauncher::OpenTaskStore(std::function<std::string()> clock,
                                              const std::string& driver) {
  zel::TaskStoreOptions options;
  options.dataSource = zel::ReadTaskDataSourceOptions(home());
  std::string error;
  if (zel::SetupTaskDataSource(home(), options.dataSource, &error) != 0)
    throw std::runtime_error("task data source: " + error);
  // The replacement comes after the set-up, so the data source is prepared with the home's driver
  // and only the store connects with the other one.
  if (!driver.empty()) options.dataSource.driver = driver;
  options.clock = std::move(clock);
  return server_->OpenTaskStore(std::move(options));
}

zel::TaskThreads& ServerLauncher::CreateTaskThreads(int pollMs) {
  zel::TaskThreadOptions options;
  options.pollIntervalMs = pollMs;
  return server_->CreateTaskThreads(options);
}

zel::NetworkService& ServerLauncher::CreateNetwork(zel::TaskStorePort* tasks, bool start) {
  zel::NetworkServiceConfig config = zel::ListenerConfig(*server_);
  // Port 0 lets the system pick a free port, which is known only once the listener is bound.
  config.port = 0;
  config.bindAddress = "127.0.0.1";
  zel::HandlerParts parts = server_->MakeHandlerParts();
  // The swap has to happen before parts is moved into the service.
  if (tasks) parts.tasks = tasks;
  zel::NetworkService& network = server_->CreateNetworkService(config, std::move(parts));
  if (start && network.Start() != zel::kListenerStarted)
    throw std::runtime_error("the network service cannot start");
  return network;
}

}  // namespace zeltest
