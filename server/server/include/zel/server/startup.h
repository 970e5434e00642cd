// The start-up and shutdown sequences of the server, shared by the console
// and headless mode. Each step is a function of its own in startup.cpp, so
// that the modules that own a step (task store, network, task threads) wire
// their work into it.
//
// Threading: both sequences run on the console (main) thread.
#pragma once

#include "zel/server/server.h"

namespace zel {

// What differs between the front-ends: the login and the window. Headless
// mode implements Login and leaves the rest empty.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Step 7: true when a user logged in (after AcceptConsoleLogin), false
  // when the login was left ("退出") or refused for good.
  virtual bool Login(Server& server) = 0;
  // Steps 10 and 11: the window title, the maximised window, the tray icon.
  virtual void ShowMainWindow(Server&) {}
  // Step 12 after the listener started: "服务器准备就绪" in the status bar.
  virtual void ListenerReady(Server&) {}
  // Step 15: the start-up picture.
  virtual void ShowSplash(Server&) {}
  // Shutdown step 3.
  virtual void RemoveTrayIcon(Server&) {}
  // Shutdown, once the exit is logged and the Catalogue saved: nothing that
  // follows may keep the process alive for long (Runs in progress end with
  // the process).
  virtual void ShutdownSaved(Server&) {}
};

// Outcomes of RunStartup.
inline constexpr int kStartupReady = 0;
inline constexpr int kStartupLoginLeft = 1;  // the program ends without a message
inline constexpr int kStartupFailed = -1;    // a step showed its message; exit code -1

// Steps 3 to 15 of the start-up sequence (1 and 2 create the window and are
// the console's). Returns kStartupReady, kStartupLoginLeft or kStartupFailed.
int RunStartup(Server& server, FrontEnd& front);

// The shutdown sequence: logs "用户退出系统!", saves unsaved Catalogue
// changes, removes the tray icon, stops the listener, shuts the network
// layer down, removes the task data source.
void RunShutdown(Server& server, FrontEnd& front);

// The steps, in sequence order. Each start-up step returns 0 to go on or -1
// to end the program (after showing its message).
int StepRenameGbkNames(Server& server);       // before 3: an older home's GBK file names
int StepLoadSettings(Server& server);         // 3
int StepSetupTaskDataSource(Server& server);  // 4: "任务预订模块不能启动!"
int StepCreateLists(Server& server);          // 5
int StepLoadGroups(Server& server);           // 6
int StepLoadVariables(Server& server);        // 8
int StepStartNetworkLayer(Server& server);    // 9: "网络模块装载失败!"
int StepStartListener(Server& server);        // 12: "网络模块不能启动!" and why (1 or -1)
int StepStartExecTask(Server& server);        // 13: "exectask thread can not start!"
int StepStartWaitTask(Server& server);        // 14: "waittask thread can not start!"

void StepLogExit(Server& server);               // shutdown 1
void StepSaveCatalogue(Server& server);         // shutdown 2
int StepStopListener(Server& server);           // shutdown 4: -1 skips step 5
void StepShutdownNetworkLayer(Server& server);  // shutdown 5
void StepRemoveTaskDataSource(Server& server);  // shutdown 6

// The listener as step 12 configures it before TLS: the port and maxcon of
// the settings, the console user for its log lines and the home's login
// throttling.
NetworkServiceConfig ListenerConfig(const Server& server);

// Steps 9 and 12 run only for root with startnet 1.
bool RunsNetworkService(const Server& server);

}  // namespace zel
