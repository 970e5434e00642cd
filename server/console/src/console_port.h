// CConsolePort: the console as the server's port (zel::RunPort, which is a
// zel::ConsolePort): the core's message boxes and questions, the value entry
// and the undefined-Variables dialog, and the run engine's notifications for
// the main window.
//
// Threads: any. Notifications are posted to the console thread and return
// at once (the caller may hold RunMutex); they never take RunMutex. The
// messages, questions and dialogs run on the console thread and wait for the
// answer.
#pragma once

#include <mutex>

#include "zel/engine/run_port.h"

namespace zel::console {

class CConsoleMessages;
class CMainFrame;
class ConsoleContext;

// The console as the run engine's port: messages, value entry, notifications.
class CConsolePort : public RunPort {
 public:
  explicit CConsolePort(CConsoleMessages& messages) : messages_(messages) {}

  // The window that shows the notifications and the context the dialogs
  // use; until they are set, notifications are dropped and the value entry
  // counts as cancelled. Console thread; detach (nullptr) before the window
  // is destroyed.
  void Attach(CMainFrame* frame, ConsoleContext* ctx);

  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& question) override;
  bool AskDestructive(const std::string& question) override;
  bool EnterVariableValues(const std::vector<Variable*>& variables) override;
  void ShowUndefinedVariables(const std::string& names) override;
  void SetRunStatus(const std::string& text) override;
  void SetTrayPicture(TrayPicture picture) override;
  void RunQueueChanged() override;
  void RunStarted() override;
  void RunEnded() override;
  void RunStartCancelled() override;

 private:
  // The Run's part of the start-run gate, set at once on the engine's
  // thread (which holds RunMutex); the window follows on its own thread.
  void SetRunGate(bool running);
  template <typename F>
  void Post(F&& fn);
  template <typename F>
  void OnConsoleThread(F&& fn);

  CConsoleMessages& messages_;
  // Guards frame_ and ctx_: set on the console thread, read by engine
  // threads when they post. Never held while waiting for the console thread.
  mutable std::mutex attachMutex_;
  CMainFrame* frame_ = nullptr;
  ConsoleContext* ctx_ = nullptr;
};

}  // namespace zel::console
