// StartRunGate: whether "开始运行" is available at this moment, as the network
// handlers and the task threads ask before they start a Run for a client
// (Server::SetCanStartRun): while the console could not start a Run, neither
// may they, and a client is refused (status 3006, a task "add groups fail!").
//
// The command is off while the item editor or the formula editor is open and
// from the start of a Run to its end (or to its cancelled start). The editors
// set their part on the console thread; the Run's part is set by the console
// port on the engine thread that starts, ends or cancels the Run, inside that
// thread's RunMutex section, so that a client arriving right after a Run has
// ended does not wait for the console thread to catch up.
//
// Safe for concurrent use: one atomic word, read without any lock (the
// readers hold RunMutex and must not take it again, nor touch widgets).
#pragma once

#include <atomic>

namespace zel::console {

class StartRunGate {
 public:
  enum Reason : unsigned {
    kItemEditor = 1u,
    kFormulaEditor = 2u,
    kRun = 4u,
  };

  void Set(Reason reason, bool on) {
    if (on)
      reasons_.fetch_or(reason);
    else
      reasons_.fetch_and(~static_cast<unsigned>(reason));
  }
  bool Has(Reason reason) const { return (reasons_.load() & reason) != 0; }
  // True when nothing keeps the console from starting a Run.
  bool CanStartRun() const { return reasons_.load() == 0; }

 private:
  std::atomic<unsigned> reasons_{0};
};

}  // namespace zel::console
