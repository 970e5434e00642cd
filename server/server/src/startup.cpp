// The start-up and shutdown sequences, one function per step: see startup.h.
// The steps create the task store, the network service and the task threads
// on the Server; the run engine and driver live there from its construction.
#include "zel/server/startup.h"

#include <cstdio>

#include "zel/catalogue/legacy_names.h"
#include "zel/encoding.h"
#include "zel/net/rights.h"

namespace zel {

namespace {

// A step that ends the start-up: its message in the window (headless, on
// standard error), and the message with the reason in the server log and on
// standard error, so that an administrator finds it wherever they look.
// reason is in the locale's encoding. -1.
int FailStep(Server& server, const std::string& message, const std::string& reason) {
  server.port().ShowMessage(message);
  const std::string line = reason.empty() ? message : message + " " + LocaleToGbk(reason);
  if (!server.log().echoing()) {
    std::fprintf(stderr, "ZEL: %s\n", GbkToLocale(line).c_str());
    std::fflush(stderr);
  }
  server.Log(line);
  return -1;
}

}  // namespace

int StepRenameGbkNames(Server& server) {
  RenameGbkNamedFiles(server.home(), server.log());
  return 0;
}

int StepLoadSettings(Server& server) {
  LoadSettings(server.home(), server.settings());
  server.addresses().LoadClientAddresses(server.home());
  return 0;
}

int StepSetupTaskDataSource(Server& server) {
  TaskDataSourceOptions source = ReadTaskDataSourceOptions(server.home());
  std::string error;
  if (SetupTaskDataSource(server.home(), source, &error) != 0)
    return FailStep(server, kTaskStoreCannotStart, error);
  server.OpenTaskStore(TaskStoreOptions{source, {}});
  return 0;
}

int StepCreateLists(Server& server) {
  server.catalogue().groups().Clear();
  server.catalogue().items().Clear();
  server.variables() = VariableList();
  return 0;
}

int StepLoadGroups(Server& server) {
  server.catalogue().LoadGroups(server.settings().groupcount);
  return 0;
}

int StepLoadVariables(Server& server) {
  LoadVariables(server.home(), server.variables());
  return 0;
}

bool RunsNetworkService(const Server& server) {
  return server.settings().startnet == 1 && server.consoleUser() == kRootUserName;
}

int StepStartNetworkLayer(Server& server) {
  if (StartNetworkLayer() != 0) return FailStep(server, "网络模块装载失败!", "");
  return 0;
}

NetworkServiceConfig ListenerConfig(const Server& server) {
  NetworkServiceConfig config;
  config.port = server.settings().port;
  config.maxcon = server.settings().maxcon;
  config.logUser = server.consoleUser();
  config.throttle = ReadLoginThrottleConfig(server.home());
  return config;
}

int StepStartListener(Server& server) {
  NetworkServiceConfig config = ListenerConfig(server);
  // A site that asked for TLS is never served without it.
  if (std::string error = ReadTlsConfig(server.home(), config); !error.empty()) {
    server.Log("TLS: " + error);
    server.port().ShowMessage("网络模块不能启动!");
    return 0;
  }
  NetworkService& network = server.CreateNetworkService(config, server.MakeHandlerParts());
  // A listener without its socket ends the start-up: a server that cannot
  // be reached must not look ready.
  if (network.Start() != kListenerStarted || !network.Listening()) {
    std::string reason = network.ListenProblem();
    if (reason.empty()) reason = "the listener thread cannot be started";
    server.CloseNetworkService();
    return FailStep(server, "网络模块不能启动!", reason);
  }
  return 1;
}

int StepStartExecTask(Server& server) {
  if (!server.tasks()) return 0;  // no task store: nothing to poll
  TaskThreads& threads = server.CreateTaskThreads(ReadTaskThreadOptions(server.home()));
  if (threads.StartExecTask() != 0) return FailStep(server, kExecTaskCannotStart, "");
  return 0;
}

int StepStartWaitTask(Server& server) {
  if (!server.taskThreads()) return 0;
  if (server.taskThreads()->StartWaitTask() != 0) return FailStep(server, kWaitTaskCannotStart, "");
  return 0;
}

int RunStartup(Server& server, FrontEnd& front) {
  StepRenameGbkNames(server);
  StepLoadSettings(server);
  if (StepSetupTaskDataSource(server) != 0) return kStartupFailed;
  StepCreateLists(server);
  StepLoadGroups(server);
  if (!front.Login(server)) return kStartupLoginLeft;
  StepLoadVariables(server);
  bool network = RunsNetworkService(server);
  if (network && StepStartNetworkLayer(server) != 0) return kStartupFailed;
  front.ShowMainWindow(server);
  if (network) {
    if (StepStartListener(server) != 1) return kStartupFailed;
    front.ListenerReady(server);
  }
  if (StepStartExecTask(server) != 0) return kStartupFailed;
  if (StepStartWaitTask(server) != 0) return kStartupFailed;
  front.ShowSplash(server);
  return kStartupReady;
}

void StepLogExit(Server& server) { server.Log("用户退出系统!"); }

void StepSaveCatalogue(Server& server) {
  if (server.catalogue().changed()) server.catalogue().SaveCatalogue();
}

int StepStopListener(Server& server) {
  if (server.network()) server.network()->Stop();
  return 0;
}

void StepShutdownNetworkLayer(Server&) { StopNetworkLayer(); }

void StepRemoveTaskDataSource(Server& server) {
  // The task threads end first: a task Run nobody waits for would keep its
  // Run from ending.
  // No data source entry is left to remove: the task database is reached
  // by its own connect text.
  if (server.taskThreads()) server.taskThreads()->Stop();
}

void RunShutdown(Server& server, FrontEnd& front) {
  StepLogExit(server);
  StepSaveCatalogue(server);
  front.ShutdownSaved(server);
  front.RemoveTrayIcon(server);
  if (StepStopListener(server) == 0) StepShutdownNetworkLayer(server);
  StepRemoveTaskDataSource(server);
}

}  // namespace zel
