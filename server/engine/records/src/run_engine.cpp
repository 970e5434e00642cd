// The shared records of a Run: see run_engine.h.
#include "zel/engine/run_engine.h"

#include <cstdio>
#include <cstdlib>

#include "zel/fields.h"
#include "zel/gbk.h"

namespace zel {

// Gives checked access to the shared records of a Run: most members first confirm that the calling
// thread holds RunMutex and abort the process if it does not, so a locking mistake stops at once
// instead of corrupting state. AllFormulasDone and FailedItems skip that check. The text of failed
// items has its own FailedItemsMutex, taken after RunMutex when both are held.
void RunEngine::RequireRunMutex(const char* what) const {
  if (RunMutex.HeldByCurrentThread()) return;
  std::fprintf(stderr, "ZEL: %s used without holding RunMutex\n", what);
  std::abort();
}

RunState& RunEngine::state() {
  RequireRunMutex("run state");
  return state_;
}

const RunState& RunEngine::state() const {
  RequireRunMutex("run state");
  return state_;
}

RunQueue& RunEngine::queue() {
  RequireRunMutex("RunQueue");
  return queue_;
}

const RunQueue& RunEngine::queue() const {
  RequireRunMutex("RunQueue");
  return queue_;
}

// Increments before returning, so the first number after ClearRunCounters is 1.
int RunEngine::DrawClientNumber() {
  RequireRunMutex("RunSequence");
  return ++state_.RunSequence;
}

void RunEngine::ClearRunCounters() {
  RequireRunMutex("run state");
  state_.LiveWorkerCount = 0;
  state_.RunInProgress = false;
  state_.RunSequence = 0;
}

// Leaves LiveWorkerCount, RunSequence and the RunGroups as they are; ClearRunCounters and
// ClearRunGroups reset those.
void RunEngine::ResetQueueState() {
  RequireRunMutex("RunQueue");
  state_.NextRowCursor = 0;
  state_.RunInProgress = false;
  queue_.Clear();
}

int RunEngine::AppendRunGroup(const RunGroupInit& init) {
  RequireRunMutex("RunGroup list");
  return groups_.Append(init);
}

void RunEngine::ClearRunGroups() {
  RequireRunMutex("RunGroup list");
  groups_.Clear();
}

// True for an empty list, as no RunGroup is left unfinished.
bool RunEngine::AllFormulasDone() const {
  int n = groups_.Count();
  for (int i = 0; i < n; ++i)
    if (!groups_.Find(i)->formulasDone()) return false;
  return true;
}

// The lowest-numbered match wins, and it is returned again on each call until its formulasDone
// flag is set.
RunGroup* RunEngine::FirstFetchedRunGroup() {
  RequireRunMutex("RunGroup flags");
  int n = groups_.Count();
  for (int i = 0; i < n; ++i) {
    RunGroup* g = groups_.Find(i);
    if (g->fetchDone() && !g->formulasDone()) return g;
  }
  return nullptr;
}

int RunEngine::AppendFailedItem(int runGroupNumber, const std::string& itemName) {
  RequireRunMutex("failed items");
  RunGroup* g = groups_.Find(runGroupNumber);
  if (!g) return -1;
  // RunMutex alone is not enough here, because FailedItems reads the text without requiring it.
  MutexLock lock(FailedItemsMutex);
  // Whole entries only: a cut name would name no Item in the client log.
  if (g->failedItems_.size() + itemName.size() + 1 > kFailedItemsWidth - 1) return -2;
  g->failedItems_ += itemName;
  g->failedItems_ += ';';
  return 0;
}

// The copy is made before the lock is released; an unknown number gives an empty text.
std::string RunEngine::FailedItems(int runGroupNumber) const {
  const RunGroup* g = groups_.Find(runGroupNumber);
  if (!g) return {};
  MutexLock lock(FailedItemsMutex);
  return g->failedItems_;
}

std::shared_ptr<CountingSemaphore> RunEngine::MakeGroupReadySignal() {
  RequireRunMutex("GroupReadySignal");
  // Starts at 0, so a waiter blocks until a release. Holders of an earlier signal keep that one,
  // not this.
  signal_ = std::make_shared<CountingSemaphore>(0, kGroupReadySignalMax);
  return signal_;
}

std::shared_ptr<CountingSemaphore> RunEngine::GroupReadySignal() const {
  RequireRunMutex("GroupReadySignal");
  return signal_;
}

bool RunEngine::ReleaseGroupReadySignal() {
  RequireRunMutex("GroupReadySignal");
  // False also when no signal exists.
  return signal_ && signal_->Release();
}

void RunEngine::DeleteGroupReadySignal() {
  RequireRunMutex("GroupReadySignal");
  // Drops only the engine's reference; a thread still holding the pointer can go on using the
  // semaphore.
  signal_.reset();
}

// Appending 3 and then 12 to an empty channel gives "3,12,", which ChannelEntries turns back into
// 3 and 12.
void AppendChannelEntry(std::string& channel, int runGroupNumber) {
  channel += std::to_string(runGroupNumber);
  channel += ',';
}

std::vector<int> ChannelEntries(const std::string& channel) {
  std::vector<int> out;
  for (const std::string& entry : GbkSplit(channel, ',')) out.push_back(LeadingInt(entry));
  return out;
}

std::string NetworkClientDescriptor(int clientNumber, const std::string& address,
                                    const std::string& user, int socket) {
  return std::to_string(clientNumber) + ": " + address + "-" + user + "-" + std::to_string(socket) +
         "\n";
}

// Same layout as NetworkClientDescriptor, with the loopback address and socket 0.
std::string TaskClientDescriptor(int clientNumber, const std::string& user) {
  return std::to_string(clientNumber) + ": 127.0.0.1-" + user + "-0\n";
}

}  // namespace zel
