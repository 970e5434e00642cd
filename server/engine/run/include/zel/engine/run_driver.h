// The run driver: starts a Run (console or client), lets clients join the Run
// in progress, runs its item workers and its formula worker, waits on behalf
// of a client until its RunGroups are finished, and ends the Run. Also the
// WorkDirectory's files: "list.txt" (one client descriptor per client),
// "log.txt" (the run log) and the result folders.
//
// Threads and locks
// -----------------
// A RunDriver works on one RunEngine (the records and locks of the Run) and
// owns the threads it starts: threadcount ItemWorker threads and one formula
// worker per Run, more when clients join. RunMutex is taken by the callers of
// StartRun, StartClientRun and JoinRun (network handlers, task threads, the
// console) around the start or join, and by the workers around every choice of
// a row, status change, run log line and RunGroup flag. The formula worker
// ends the Run (EndRun) once every RunGroup is done and no item worker is left.
//
// A new Run cannot begin while the previous one is still ending: StartRun and
// StartClientRun wait (releasing RunMutex meanwhile) until EndRun has finished
// releasing the old RunGroups, which clients still waiting on the old Run read.
//
// The formula worker evaluates a RunGroup's formulas in memory, with no work
// file between the two passes (N"expressionbak.txt" in the RunGroup's result
// folder, as earlier versions wrote it, is removed when found), so RunGroups
// never share one. Iteration levels (computenum)
// and zero replacement (replaceto0) act as formula_engine.h describes; one
// level and replaceto0 = 1 ("否") are the classic one-round evaluation.
//
// Thread safety: the public calls are safe from any thread under the locking
// rules written beside each.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zel/engine/run_engine.h"
#include "zel/fd.h"
#include "zel/net/rights.h"

namespace zel {

class Catalogue;
class ResultSet;
class VariableList;
class RunPort;
struct SelectResultItem;
struct Settings;

// Who may do what, as the user file says (the users module implements it).
// root has every right and every Group whatever the implementation answers.
class RunAccess {
 public:
  virtual ~RunAccess() = default;
  // True when the user holds the right letter.
  virtual bool UserHasRight(const std::string& user, char letter) const = 0;
  // True when the Group is in the user's group list.
  virtual bool UserHasGroup(const std::string& user, const std::string& group) const = 0;
};

// Who starts a Run. The console checks the run right, asks the values
// through the port, writes into the result folder "local" and shows its
// messages; a client's values come from its text, its result folder is named
// by its client number, and nothing is shown.
enum class RunMode : int { kClient = 0, kConsole = 1 };

// Results of StartRun, StartClientRun and JoinRun. The numbers are those the
// network handlers and the task threads pass on as their request codes.
enum class RunStartResult : int {
  kStarted = 0,
  kRefused = -3,          // no right, no folder, no row, undefined Variables
  kValuesCancelled = -6,  // the value entry was cancelled
};

// What the run log's end lines said about the last Run that ended.
struct RunSummary {
  std::filesystem::path workDirectory;
  int groups = 0;                 // RunGroups of the Run
  int items = 0;                  // RunQueue rows
  int failed = 0;                 // rows that did not end "Finish!"
  std::vector<RunQueueRow> rows;  // the RunQueue as the Run left it
};

// The text the console's SQL test appends to the SQL editor view, and its
// wait cursor. Called on the thread that runs TestSql.
class SqlTestView {
 public:
  virtual ~SqlTestView() = default;
  virtual void AppendEditorText(const std::string& text) = 0;
  virtual void SetWaitCursor(bool on) { (void)on; }
};

class ServerLog;

class RunDriver {
 public:
  // Every reference must outlive the driver. settings is read at each use
  // (threadcount, computenum, replaceto0, autocell take effect at once).
  RunDriver(RunEngine& engine, Catalogue& catalogue, VariableList& variables,
            const Settings& settings, RunPort& port);
  // Waits until the Run in progress has ended, then joins every thread.
  ~RunDriver();
  RunDriver(const RunDriver&) = delete;
  RunDriver& operator=(const RunDriver&) = delete;

  RunEngine& engine() { return engine_; }

  // The console user (a console Run checks the run right) and the rights lookup.
  // Call on the console thread before a console Run; access may be null
  // (then only root has rights and Groups).
  void SetConsoleUser(const std::string& user);
  void SetAccess(const RunAccess* access);
  // The server log that records each Run: who started or joined it (the
  // console user, a client's user, a task), its Groups, values and client
  // number, and at its end the failed Items and the duration. Null: none.
  // Set before the first Run.
  void SetRunLog(ServerLog* log) { runLog_ = log; }
  // What reads the Catalogue's files anew when they changed on disk (a
  // headless server; none by default). Set before the service starts.
  void SetCatalogueRefresh(std::function<void()> refresh);
  // Calls it when no Run is in progress, before a request selects Groups for
  // a new Run. The caller holds RunMutex; a Run in progress keeps the
  // Catalogue it started with.
  void RefreshCatalogue();

  // ---- Starting and joining. The caller holds RunMutex.
  //
  // RunMode::kConsole: checks the run right, asks the values through the
  // port, result folder "local", messages through the port.
  // RunMode::kClient: values from clientValues (name "'" value ";" entries),
  // result folder named by clientNumber, no messages. channel receives the run group numbers that
  // serve the caller, each "%d,". descriptor is appended to "list.txt".
  // On kStarted the Run is in progress; a client caller then adds 1 to
  // ClientRunsInProgress and later calls WaitClientRun.
  RunStartResult StartRun(RunMode mode, const std::string& clientValues,
                          const std::string& clientNumber, std::string& channel,
                          const std::string& descriptor);
  // Selects exactly the Groups of groupList (names each followed by ";") and
  // their Items, then StartRun for a client.
  RunStartResult StartClientRun(const std::string& groupList, const std::string& clientValues,
                                const std::string& clientNumber, std::string& channel,
                                const std::string& descriptor);
  // Adds a client's Groups to the Run in progress: a Group with equal values
  // shares the existing RunGroup, otherwise a new RunGroup with its own rows
  // in the client's folder; tops the workers up to threadcount. kStarted, or kRefused
  // when the client's folder cannot be made (also when it exists already).
  RunStartResult JoinRun(const std::string& groupList, const std::string& clientValues,
                         const std::string& clientNumber, std::string& channel,
                         const std::string& descriptor);
  // The usual client sequence in one call, with RunMutex taken inside: joins
  // the Run in progress or starts one (StartClientRun), and on success adds 1
  // to ClientRunsInProgress and returns the client's result folder in folder.
  // The caller then calls WaitClientRun (without RunMutex).
  RunStartResult StartOrJoinClientRun(const std::string& groupList, const std::string& clientValues,
                                      const std::string& clientNumber, std::string& channel,
                                      const std::string& descriptor,
                                      std::filesystem::path* folder = nullptr);

  // The console's "开始运行": takes RunMutex, StartRun(RunMode::kConsole, "",
  // "", channel, "local: local\n"), releases it.
  RunStartResult StartConsoleRun();

  // ---- Waiting. Called without RunMutex.
  //
  // Returns once every RunGroup of the channel text has its formulas done,
  // after writing the client log (WorkDirectory/clientNumber/"log.txt": Group
  // ":" failed items per RunGroup with failures; deleted when empty) and
  // copying shared RunGroups' results into the client's folder. Subtracts 1
  // from ClientRunsInProgress. Returns 0. stillWanted, when given, is asked
  // at each polling step; false gives the wait up (no further copies):
  // ClientRunsInProgress is still given back, and -1 returned.
  int WaitClientRun(const std::string& clientNumber, const std::string& channel,
                    const std::function<bool()>& stillWanted = {});
  // Returns when no Run is in progress or ending and every thread the driver
  // started has ended (ZEL run, tests, shutdown).
  void WaitRunEnd();
  // The end lines of the last Run that ended.
  RunSummary LastRun();

  // ---- Run files. The caller holds RunMutex.
  //
  // Appends text and "\n" to the run log (CR LF on disk).
  void WriteRunLog(const std::string& text);
  // Appends the descriptor to "list.txt"; 0, or -1 when it cannot be opened.
  int AppendClientList(const std::string& descriptor);

  // The Variables the Group's Items use, "name,type,description;" each, in
  // order of first use; empty when the user (not root) lacks the Group.
  // Loads the Group's Items when needed: call with RunMutex held or on the
  // thread that owns the Catalogue. Returns 0.
  int GroupVariableList(const std::string& group, const std::string& user, std::string& out);

 private:
  struct Thread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  struct ItemJob;
  struct WorkerState;

  // Threads. RunMutex held.
  bool StartFormulaWorker();
  int StartItemWorkers(int count);
  bool StartThread(void (RunDriver::*body)());
  void ReapThreads();

  void ItemWorker();
  void FormulaWorker();
  // The formula evaluation of one RunGroup (no lock held).
  void EvaluateGroupFormulas(RunGroup& g);
  // Formula worker steps. RunMutex held by lock on entry and on return.
  void PauseWithoutRunMutex(std::unique_lock<OwnedMutex>& lock, std::chrono::milliseconds pause);
  // Until an item worker says a RunGroup's fetch is done (GroupReadySignal).
  void WaitForFetchedRunGroup(std::unique_lock<OwnedMutex>& lock);
  // With no item worker left, a RunGroup without pending rows (one that had
  // no rows at all) is fetched.
  void MarkEmptyRunGroupsFetched();
  // RunMutex held on entry; returns with it released.
  void EndRun(std::unique_lock<OwnedMutex>& lock);
  // EndRun's steps, RunMutex held. No more signals or counters, and every
  // RunGroup marked done, so that no client waits for ever.
  void StopRunGroups();
  // Until no client copies results any more (RunMutex released meanwhile).
  void WaitForClientRuns(std::unique_lock<OwnedMutex>& lock);
  // The run log's end lines, the summary of the Run, its server log line.
  void WriteRunEnd(int groups);
  // The records reset and the console told; StartRun may go on.
  void ResetAfterRun();
  // WaitClientRun's step for one finished RunGroup: its failed Items into
  // the client log (true when a line was written), its results copied into
  // the client's folder when it is another one's. No lock held.
  bool HandOverRunGroup(const RunGroup& g, const std::filesystem::path& folder, std::FILE* log);

  // Item worker steps (see item_worker.cpp).
  void CompletionCheck(int runGroupNumber);
  // Where the row's Item stands towards its RunGroup's LogicLink chain.
  enum class ChainMembership : int {
    kNoRunGroup = -1,
    kNotInChain = 0,
    kInChain = 1,       // the chain is not running yet: this row starts it
    kChainRunning = 2,  // a worker runs the chain, the row is its business
  };
  ChainMembership MembershipTest(int row);
  // A worker's next pick: an Item to execute, nothing this time (look
  // again), or the end of the worker (no waiting row is left). RunMutex held.
  enum class Pick { kJob, kNothing, kEnd };
  // The next link of the chain the worker runs; the chain ends when none is
  // left, and after a failed link the others fail unrun.
  Pick NextChainLink(WorkerState& w, ItemJob& job);
  // The next waiting row from the cursor on; a row in a LogicLink chain
  // starts the chain instead.
  Pick ChooseRow(WorkerState& w, ItemJob& job);
  // The worker's connection closed and its count given back. RunMutex held.
  void EndItemWorker(WorkerState& w);
  ItemJob ReadJob(int row);
  void ExecuteItem(const ItemJob& job, WorkerState& w);
  // ExecuteItem's steps, without RunMutex. The worker's connection to the
  // Item's data source; false after the Item failed.
  bool ConnectItem(const ItemJob& job, WorkerState& w);
  // The statements of the prepared text in turn, a select's records into
  // the RunGroup's files; false after the Item failed. replaced counts the
  // characters of the results that GBK cannot hold.
  bool RunItemStatements(const ItemJob& job, WorkerState& w, const std::string& sql,
                         std::size_t& replaced);
  // The Item's "Finish!" and its replaced characters' log line.
  void FinishItem(const ItemJob& job, std::size_t replaced);
  bool WriteSelect(ResultSet& rs, const SelectResultItem& item, RunGroup& g, bool soleItem,
                   WorkerState& w);
  // Moves the block a writer made in its spool folder into its place in the
  // RunGroup's files. False when its bytes could not all be placed.
  bool PlaceBlock(RunGroup& g, std::string_view groupName, const std::filesystem::path& spool);
  // Sets the failed status and writes the Item's log line; a non-empty
  // reason goes on the line after it.
  void FailItem(const ItemJob& job, WorkerState& w, const std::string& status,
                const std::string& message, const std::string& reason = {});
  // The Item's log line for characters its results could not hold in GBK
  // (nothing when there were none). RunMutex held.
  void LogReplacedCharacters(const ItemJob& job, std::size_t replaced);
  void LogItemLine(const std::string& group, int number, const std::string& item,
                   const std::string& message);

  // StartRun's steps, in order. RunMutex held. console: messages are shown.
  // The console user's run right (root always has it).
  bool CheckRunRight(bool console);
  // The WorkDirectory (named by the local time), held while the Run lasts,
  // with its empty "list.txt" and "log.txt".
  bool MakeWorkDirectory(bool console);
  // The caller's result folder with an empty data and companion file for
  // each selected Group; the descriptor goes into "list.txt".
  bool MakeResultFolder(bool console, const std::string& clientNumber,
                        const std::string& descriptor);
  // One RunGroup per selected Group, its numbers into channel; the variable
  // values start as the names the Group uses. False when they do not fit.
  bool BuildRunGroups(std::string& channel);
  // One row per selected Item, in Catalogue order.
  void BuildRunQueue();
  // The Variables the rows' SQL texts use, in order of first use.
  std::vector<std::string> RunQueueVariableNames();
  // Each RunGroup's values: entered at the console (false when cancelled),
  // or the client's.
  bool SetRunGroupValues(bool console, const std::vector<std::string>& used,
                         const std::string& clientValues);
  // The run log's start line, the formula worker and the item workers.
  void StartRunThreads(bool console);

  // JoinRun's steps. RunMutex held. True when the RunGroups the join adds
  // all fit, so that it is refused before anything is made: an Item without
  // its RunGroup would run without values.
  bool JoinedGroupsFit(const std::string& groupList, const std::string& clientValues);
  // One Group of the client: shares the RunGroup of the same Group with
  // equal values, or gets a new one with its own rows in folder (and the
  // workers are topped up).
  void AddJoinedGroup(const std::string& name, const std::string& clientValues,
                      const std::filesystem::path& folder, std::string& channel, int* ordinal);

  // Start helpers. RunMutex held.
  void WaitWhileEnding(std::unique_lock<OwnedMutex>* lock);
  void CancelRunStart();
  std::string VariableNamesOf(const std::string& group);
  void AppendGroupRows(const std::string& group, int runGroupNumber, int* ordinal);
  void SelectGroup(const std::string& name);
  std::string ClientValuesFor(const std::string& names, const std::string& clientValues) const;

  RunEngine& engine_;
  Catalogue& catalogue_;
  VariableList& variables_;
  const Settings& settings_;
  RunPort& port_;
  std::string consoleUser_ = kRootUserName;  // console thread
  const RunAccess* access_ = nullptr;        // console thread
  std::function<void()> refresh_;            // set before the service starts

  // The scrambling factor of connection strings, read at each Run start.
  std::atomic<int> connectFactor_{7};
  // Where the item workers spool the records of a select before placing
  // them in the RunGroup's files: WorkDirectory/".spool", one folder per
  // worker. Set at Run start before any worker exists; removed at Run end.
  std::filesystem::path spoolRoot_;
  // A shared flock on the WorkDirectory while its Run lasts, so that
  // "ZEL clean" in another process never removes it.
  UniqueFd workDirectoryLock_;
  ServerLog* runLog_ = nullptr;
  std::chrono::steady_clock::time_point runStart_;
  // "Run <WorkDirectory name>: " + text into the run log, under the console user.
  void LogRun(const std::string& text);
  // The run log line of a start or join: who, client number, Groups, values.
  void LogRunEntry(const std::string& descriptor, const std::string& clientNumber,
                   const std::string& groups, const std::string& values);
  void HoldWorkDirectory(const std::filesystem::path& wd);
  void ReleaseWorkDirectory();
  std::atomic<int> spoolSerial_{0};
  // Channel counts up to which the item workers let long results be read
  // ahead: half the processors.
  const int readAheadChannels_ = static_cast<int>(std::thread::hardware_concurrency() / 2);

  // State below is guarded by RunMutex.
  bool formulaWorkerAlive_ = false;
  bool ending_ = false;  // EndRun has begun and not finished
  RunSummary last_;
  std::condition_variable_any ended_;  // notified (with RunMutex) when ending_ clears

  std::mutex threadsMutex_;  // guards threads_; taken alone or inside RunMutex
  std::vector<Thread> threads_;
};

// The names of the plain files of the folder (no folders, no "." or ".."),
// each preceded by "\n", in directory listing order. A missing folder gives
// the empty text. Returns 0.
int ListResultFiles(const std::filesystem::path& folder, std::string& out);

// Removes a folder with everything in it, depth first. True when it is gone.
bool RemoveFolderTree(const std::filesystem::path& folder);

}  // namespace zel
