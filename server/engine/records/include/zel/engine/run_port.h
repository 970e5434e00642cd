// RunPort: what the run engine asks of whoever drives it (the Qt console,
// headless mode, a test) beyond message boxes and questions: the value entry
// for Variables, the undefined-Variables dialog, the status line, the tray
// picture and the item list's refresh. The engine never includes Qt.
//
// Threads: the calls come from engine threads (item workers, the formula
// worker, Session and task threads) as well as the console thread, and may
// come while the caller holds RunMutex. An implementation posts to its own
// thread and returns; it never takes RunMutex inside a call (on the console
// thread RunMutex may already be held by the caller: OwnedMutex tells).
//
// Every call except the ConsolePort ones has a default, so that an
// implementation overrides only what it shows.
#pragma once

#include <string>
#include <vector>

#include "zel/catalogue/console_port.h"
#include "zel/catalogue/variables.h"

namespace zel {

class RunPort : public ConsolePort {
 public:
  enum class TrayPicture { Idle, Busy };

  // The value entry "录入变量值" for the Variables a run or an SQL test uses
  // (in order of first use). Stores an accepted value for every one of them
  // as its current value (CheckVariableValue) and returns true; false when
  // the user cancelled (values may then be partly changed). Console Runs
  // and the SQL test only, called on the console thread. Default: cancelled.
  virtual bool EnterVariableValues(const std::vector<Variable*>& variables) {
    (void)variables;
    return false;
  }

  // The dialog "没有定义的变量": the label "有下列变量没有定义,请先定义变量:"
  // and the names, each followed by "\n". Default: a message box with both.
  virtual void ShowUndefinedVariables(const std::string& names) {
    ShowMessage("有下列变量没有定义,请先定义变量:\n" + names);
  }

  // The console's status line ("运算启动", "运算完成", "运行结束", "").
  virtual void SetRunStatus(const std::string& text) { (void)text; }

  // The tray icon: busy while a Run is in progress.
  virtual void SetTrayPicture(TrayPicture picture) { (void)picture; }

  // Rows were added, removed or changed: the item list re-reads the RunQueue
  // (later, on its own thread, under RunMutex).
  virtual void RunQueueChanged() {}

  // A Run has started (run in progress set): the console disables its group
  // tree and widens the item list's run columns.
  virtual void RunStarted() {}

  // A Run has ended and the records are reset: the console enables the run
  // log and result commands, restores the item list and shows the selected
  // Group again.
  virtual void RunEnded() {}

  // A Run start stopped before its workers ran (nothing to run, undefined
  // Variables, value entry cancelled) and its WorkDirectory is gone: the
  // console restores its commands and tree as after a Run, but leaves the
  // run log and result commands off. Called instead of RunEnded; the
  // default forwards to RunEnded for a front-end that does not tell the two
  // apart.
  virtual void RunStartCancelled() { RunEnded(); }
};

}  // namespace zel
