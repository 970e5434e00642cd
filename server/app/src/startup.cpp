// The start-up and shutdown sequences, one function per step: see startup.h.
// Steps owned by later modules are empty until those modules fill them in.
#include "zel/app/startup.h"

namespace zel {

int StepLoadSettings(Server& server) {
  LoadSettings(server.home(), server.settings());
  server.addresses().LoadClientAddresses(server.home());
  return 0;
}

int StepSetupTaskDataSource(Server&) {
  // Task store: SetupTaskDataSource; on failure show "任务预订模块不能启动!"
  // and return -1.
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
  return server.settings().startnet == 1 && server.consoleUser() == "root";
}

int StepStartNetworkLayer(Server&) {
  // Network: start the network layer; on failure show "网络模块装载失败!" and
  // return -1.
  return 0;
}

int StepStartListener(Server&) {
  // Network: start the listener thread; when it cannot start show
  // "网络模块不能启动!" and go on without network service (return 0 then
  // too, without FrontEnd::ListenerReady). Return 1 when it started.
  return 0;
}

int StepStartExecTask(Server&) {
  // Task threads: start exectask; on failure show
  // "exectask thread can not start!" and return -1.
  return 0;
}

int StepStartWaitTask(Server&) {
  // Task threads: start waittask; on failure show
  // "waittask thread can not start!" and return -1.
  return 0;
}

int RunStartup(Server& server, FrontEnd& front) {
  StepLoadSettings(server);
  if (StepSetupTaskDataSource(server) != 0) return kStartupFailed;
  StepCreateLists(server);
  StepLoadGroups(server);
  if (!front.Login(server)) return kStartupLoginLeft;
  StepLoadVariables(server);
  bool network = RunsNetworkService(server);
  if (network && StepStartNetworkLayer(server) != 0) return kStartupFailed;
  front.ShowMainWindow(server);
  if (network && StepStartListener(server) == 1) front.ListenerReady(server);
  if (StepStartExecTask(server) != 0) return kStartupFailed;
  if (StepStartWaitTask(server) != 0) return kStartupFailed;
  front.ShowSplash(server);
  return kStartupReady;
}

void StepLogExit(Server& server) { server.Log("用户退出系统!"); }

void StepSaveCatalogue(Server& server) {
  if (server.catalogue().changed()) server.catalogue().SaveCatalogue();
}

int StepStopListener(Server&) {
  // Network: if the listener was started, close the listening socket, set
  // its stop flag, wait for the thread to end; -1 on a failure (skips step 5).
  return 0;
}

void StepShutdownNetworkLayer(Server&) {
  // Network: shut the network layer down.
}

void StepRemoveTaskDataSource(Server&) {
  // Task store: RemoveTaskDataSource; failures are ignored.
}

void RunShutdown(Server& server, FrontEnd& front) {
  StepLogExit(server);
  StepSaveCatalogue(server);
  front.RemoveTrayIcon(server);
  if (StepStopListener(server) == 0) StepShutdownNetworkLayer(server);
  StepRemoveTaskDataSource(server);
}

}  // namespace zel
