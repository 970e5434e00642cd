// RunEngine: the records that the threads of a Run share (the run state, the
// RunQueue, the RunGroup list, the locks and GroupReadySignal), plus the
// channel text and client descriptor formats. It is a data layer: the run
// driver, item workers, result writers and formula worker fill and use it.
// One RunEngine per server; tests may make several in one process.
//
// Locks and what they guard
// -------------------------
// RunMutex          the run state (RunState), every RunQueue cell, the
//                   RunGroup list's appends and clears, every RunGroup's chain
//                   text and flag writes, GroupReadySignal's pointer.
// FailedItemsMutex  every RunGroup's failed-items field.
// DataFileMutex     one per RunGroup (RunGroup::dataFilePlaces()): the places
//                   in that RunGroup's two result files (run_group.h).
//
// Lock order: RunMutex before FailedItemsMutex. A DataFileMutex is never held
// together with RunMutex or with another RunGroup's (a writer takes it only
// while RunMutex is released).
//
// Reads that need no lock while a Run is in progress: RunGroup lookups by
// number, a RunGroup's group name, result folder, file names and variable
// values, and its formulas-done flag (see run_group.h).
//
// Accessors documented "RunMutex held" check that the calling thread holds
// RunMutex and abort the program with a message when it does not: a missing
// lock there is a data race, and failing at once finds it.
//
// Thread safety: safe for concurrent use under the rules above.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zel/engine/counting_semaphore.h"
#include "zel/engine/run_group.h"
#include "zel/engine/run_queue.h"
#include "zel/mutex.h"
#include "zel/thread_annotations.h"

namespace zel {

// A mutex that knows whether the calling thread holds it, so that accessors
// can check their locking contract. Meets the Lockable requirements, so
// std::lock_guard, std::unique_lock and std::condition_variable_any work.
class CAPABILITY("mutex") OwnedMutex {
 public:
  void lock() ACQUIRE() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  bool try_lock() TRY_ACQUIRE(true) {
    if (!mutex_.try_lock()) return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  void unlock() RELEASE() {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }
  bool HeldByCurrentThread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

// Holds an OwnedMutex for its lifetime unless the calling thread holds it
// already, as the console's start command does while it runs the run driver
// and the console's readers are called back under it. With std::try_to_lock
// it only tries; held() then tells whether the mutex is held, by this lock or
// by the caller. The analysis cannot follow a lock that may or may not be
// taken, so code that needs it checked takes the mutex itself.
class LockUnlessHeld {
 public:
  explicit LockUnlessHeld(OwnedMutex& mu) NO_THREAD_SAFETY_ANALYSIS
      : mu_(mu),
        owned_(!mu.HeldByCurrentThread()) {
    if (owned_) mu_.lock();
  }
  LockUnlessHeld(OwnedMutex& mu, std::try_to_lock_t) NO_THREAD_SAFETY_ANALYSIS
      : mu_(mu),
        owned_(!mu.HeldByCurrentThread()) {
    if (owned_ && !mu_.try_lock()) {
      owned_ = false;
      held_ = false;
    }
  }
  ~LockUnlessHeld() NO_THREAD_SAFETY_ANALYSIS {
    if (owned_) mu_.unlock();
  }
  LockUnlessHeld(const LockUnlessHeld&) = delete;
  LockUnlessHeld& operator=(const LockUnlessHeld&) = delete;

  bool held() const { return held_; }

 private:
  OwnedMutex& mu_;
  bool owned_;
  bool held_ = true;
};

// The run state. Every field is guarded by RunMutex.
struct RunState {
  // home + "work/" + 14-digit start time; replaced at every Run start, kept after.
  std::filesystem::path WorkDirectory;
  // Result folder of the client being set up: WorkDirectory/"local" for the
  // console, WorkDirectory/<client number> for a client.
  std::filesystem::path CurrentResultFolder;
  bool RunInProgress = false;
  // The last client number given out in this Run; 0 at program start and
  // after every Run.
  int RunSequence = 0;
  // Clients whose WaitClientRun has not finished.
  int ClientRunsInProgress = 0;
  // Next RunQueue row the item workers examine.
  int NextRowCursor = 0;
  // Worker threads of the Run (the formula worker included) not yet ended.
  int LiveWorkerCount = 0;
};

inline constexpr int kGroupReadySignalMax = 100;

class RunEngine {
 public:
  RunEngine() = default;
  RunEngine(const RunEngine&) = delete;
  RunEngine& operator=(const RunEngine&) = delete;

  // ---- Locks (order: RunMutex before FailedItemsMutex; each RunGroup's
  // DataFileMutex alone).
  OwnedMutex RunMutex;  // run state, RunQueue, RunGroup list and flags
  mutable Mutex FailedItemsMutex ACQUIRED_AFTER(RunMutex);  // every RunGroup's failed-items field

  // Aborts with a message naming what when the calling thread does not hold
  // RunMutex. For the contracts of code built on these records.
  void RequireRunMutex(const char* what) const ASSERT_CAPABILITY(RunMutex);

  // ---- Run state and RunQueue. RunMutex held.
  RunState& state();
  const RunState& state() const;
  RunQueue& queue();
  const RunQueue& queue() const;

  // Draws the next client number: RunSequence + 1, stored and returned.
  // RunMutex held.
  int DrawClientNumber();
  // End of a Run, first step: LiveWorkerCount, RunInProgress and RunSequence
  // back to 0, so client numbers start again at 1. RunMutex held.
  void ClearRunCounters();
  // End of a Run, console reset: NextRowCursor 0, RunInProgress cleared,
  // every RunQueue row removed. RunMutex held.
  void ResetQueueState();

  // ---- RunGroup list.
  // Makes and appends a RunGroup; its number, or -1 when 30 exist already.
  // RunMutex held.
  int AppendRunGroup(const RunGroupInit& init);
  // Releases every RunGroup. RunMutex held, and no thread may still use a
  // RunGroup of this Run (every worker and client wait has ended).
  void ClearRunGroups();
  // No lock needed.
  int RunGroupCount() const { return groups_.Count(); }
  RunGroup* FindRunGroup(int number) { return groups_.Find(number); }
  const RunGroup* FindRunGroup(int number) const { return groups_.Find(number); }
  // The RunGroup with this number and Group name; nullptr when none.
  RunGroup* FindRunGroup(const std::string& groupName, int number) {
    return groups_.Find(groupName, number);
  }

  // True when every RunGroup has its formulas done (also when there is none).
  // No lock needed; the formula worker asks it under RunMutex.
  bool AllFormulasDone() const;
  // The first RunGroup, in list order, whose fetch is done and whose formulas
  // are not; nullptr when none. RunMutex held.
  RunGroup* FirstFetchedRunGroup();

  // Appends the Item name and ";" to the RunGroup's failed items under
  // FailedItemsMutex. RunMutex held (taken before FailedItemsMutex).
  // 0; -1 when no RunGroup has that number; -2 when the field (503 bytes)
  // has no room for the whole entry, which is then not recorded.
  int AppendFailedItem(int runGroupNumber, const std::string& itemName);
  // A copy of the RunGroup's failed items ("" when there is no such
  // RunGroup). Takes FailedItemsMutex; RunMutex may or may not be held.
  std::string FailedItems(int runGroupNumber) const;

  // ---- GroupReadySignal: made per Run (initial 0, maximum 100).
  // The pointer is guarded by RunMutex; the semaphore itself is thread-safe.
  // A waiter copies the pointer under RunMutex, releases RunMutex and waits
  // on its copy, so deleting the signal never pulls it from under a waiter.
  // Makes a new signal (replacing any) and returns it. RunMutex held.
  std::shared_ptr<CountingSemaphore> MakeGroupReadySignal();
  // The current signal, or nullptr. RunMutex held.
  std::shared_ptr<CountingSemaphore> GroupReadySignal() const;
  // Releases the current signal once; false when there is none or it is at
  // its maximum. RunMutex held.
  bool ReleaseGroupReadySignal();
  // Drops the engine's signal. RunMutex held.
  void DeleteGroupReadySignal();

 private:
  RunState state_ GUARDED_BY(RunMutex);
  RunQueue queue_ GUARDED_BY(RunMutex);
  RunGroupList groups_;  // appends and clears under RunMutex
  std::shared_ptr<CountingSemaphore> signal_ GUARDED_BY(RunMutex);
};

// ---- Channel text: the run group numbers that serve one client, each "%d,".
inline constexpr std::size_t kChannelTextWidth = 200;
// Appends "%d," of the number.
void AppendChannelEntry(std::string& channel, int runGroupNumber);
// The numbers of a channel text in order; an entry counts only when its ","
// follows (text after the last "," is ignored).
std::vector<int> ChannelEntries(const std::string& channel);

// ---- Client descriptors: one line naming who started or joined a Run,
// appended to the WorkDirectory's "list.txt".
inline constexpr const char* kLocalClientDescriptor = "local: local\n";
// Result folder name of the console's client.
inline constexpr const char* kLocalResultFolder = "local";
// "%d: %s-%s-%s\n" from the client number, address, user name and socket number.
std::string NetworkClientDescriptor(int clientNumber, const std::string& address,
                                    const std::string& user, int socket);
// "%d: 127.0.0.1-%s-0\n" from the client number and the task's user.
std::string TaskClientDescriptor(int clientNumber, const std::string& user);

}  // namespace zel
