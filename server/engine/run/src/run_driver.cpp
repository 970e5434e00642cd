// The run driver: starting, joining, waiting for and ending a Run, and the
// files of its WorkDirectory. See run_driver.h. The item workers are in
// item_worker.cpp, the formula worker in formula_worker.cpp.
#include "zel/engine/run_driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/catalogue/variables.h"
#include "zel/engine/copy_results.h"
#include "zel/engine/driver_tuning.h"
#include "zel/engine/result_files.h"
#include "zel/engine/run_port.h"
#include "zel/engine/scramble_factor.h"
#include "zel/engine/sqltext.h"
#include "zel/fs_name.h"
#include "zel/gbk.h"
#include "zel/textfile.h"
#include "zel/timetext.h"

namespace fs = std::filesystem;

namespace zel {

namespace {

constexpr std::size_t kOpenFilesWanted = 1500;
constexpr const char* kSpoolFolder = ".spool";

// Raises the soft limit of the process and leaves a higher one alone. With a soft limit of 256, a
// hard limit of 1024 and 1500 wanted it becomes 1024; with no hard limit it becomes 1500. A
// failure is ignored and the Run goes on with the old limit.
void AllowOpenFiles(rlim_t wanted) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= wanted) return;
  rl.rlim_cur = (rl.rlim_max == RLIM_INFINITY || rl.rlim_max >= wanted) ? wanted : rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);
}

bool MakeEmptyFile(const fs::path& p) { return WriteWholeFile(p, ""); }

// Creates a folder that must not exist yet.
bool CreateNewFolder(const fs::path& p) {
  // create_directory returns false without an error when the folder is already there, so an
  // existing folder counts as a failure. MakeResultFolder and JoinRun rely on this to refuse a
  // client number that already has a folder.
  std::error_code ec;
  return fs::create_directory(p, ec) && !ec;
}

// The row is a text copy of the Item, so the queue does not depend on the Catalogue's object
// afterwards. A runGroupNumber of -1 means that no RunGroup belongs to the row.
RunQueueRow MakeRow(const Item& it, int ordinal, int runGroupNumber) {
  RunQueueRow row;
  row[kColNumber] = std::to_string(ordinal);
  row[kColItemName] = it.name;
  row[kColColumnCount] = std::to_string(it.columnCount);
  row[kColExecute] = kExecuteYes;
  row[kColStatus] = kStatusWait;
  row[kColDescription] = it.description;
  row[kColSql] = it.sql;
  row[kColConnect] = it.connect;
  row[kColGroupName] = it.group;
  row[kColType] = std::to_string(it.type);
  row[kColIndex] = std::to_string(it.index);
  row[kColRowsCount] = std::to_string(it.rowsCount);
  row[kColRowValues] = it.rowValues;
  row[kColRunGroupNumber] = std::to_string(runGroupNumber);
  return row;
}

// At a fresh start values holds only the names, as "x;y;", until SetRunGroupValues replaces them;
// for a joined Group it already holds the "x'1;y'2;" form.
RunGroupInit InitFor(const Group& g, const fs::path& folder, const std::string& values) {
  RunGroupInit init;
  init.groupName = g.name;
  init.chainText = g.logicLink;
  init.variableValues = values;
  init.resultFolder = folder;
  init.itemFile = g.itemFile;
  init.formulaFile = g.formulaFile;
  init.workbook = g.workbook;
  init.worksheet = g.worksheet;
  init.wordFile = g.wordFile;
  init.pptFile = g.pptFile;
  init.webFile = g.webFile;
  return init;
}

// The names of a ";" list that are not in seen yet, appended to both.
void AddNames(const std::string& names, std::vector<std::string>& seen) {
  // The order of first appearance is kept: seen with a and b, given "b;c;", becomes a, b, c.
  for (const std::string& n : GbkSplit(names, ';')) {
    bool have = false;
    for (const std::string& s : seen) have = have || s == n;
    if (!have) seen.push_back(n);
  }
}

}  // namespace

// All five arguments are kept as references and must outlive the driver, whose threads may use
// them until the destructor has joined them.
RunDriver::RunDriver(RunEngine& engine, Catalogue& catalogue, VariableList& variables,
                     const Settings& settings, RunPort& port)
    : engine_(engine),
      catalogue_(catalogue),
      variables_(variables),
      settings_(settings),
      port_(port) {
  TuneSqliteForWorkers();
}

// The threads run member functions of this object, so they have to be joined before any member
// goes away. RunMutex must not be held by the caller, since WaitRunEnd takes it.
RunDriver::~RunDriver() {
  WaitRunEnd();
  ReleaseWorkDirectory();
}

void RunDriver::SetConsoleUser(const std::string& user) { consoleUser_ = user; }
// The pointer is borrowed. With null, the checks in this class let only the root user through.
void RunDriver::SetAccess(const RunAccess* access) { access_ = access; }
void RunDriver::SetCatalogueRefresh(std::function<void()> refresh) {
  refresh_ = std::move(refresh);
}

void RunDriver::RefreshCatalogue() {
  engine_.RequireRunMutex("RefreshCatalogue");
  // A refresh asked for during a Run is dropped, not postponed; whoever still needs it has to ask
  // again afterwards.
  if (refresh_ && !engine_.state().RunInProgress) refresh_();
}

// ---- Threads ----------------------------------------------------------------

bool RunDriver::StartThread(void (RunDriver::*body)()) {
  // The flag is shared by the thread and its list entry, so it stays valid whichever of them goes
  // first.
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread t([this, body, done] {
      (this->*body)();
      // Set as the last act of the thread, so a join made after seeing it hardly waits.
      done->store(true);
    });
    std::lock_guard<std::mutex> lock(threadsMutex_);
    threads_.push_back(Thread{std::move(t), done});
    return true;
  } catch (const std::system_error&) {
    // The std::thread constructor throws this when the system gives no thread. Nothing has been
    // counted yet, so the callers leave LiveWorkerCount as it was.
    return false;
  }
}

// Joins only threads whose body has returned. Callers hold RunMutex, and joining a worker that
// still waits for that mutex would block both for ever.
void RunDriver::ReapThreads() {
  std::lock_guard<std::mutex> lock(threadsMutex_);
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

bool RunDriver::StartFormulaWorker() {
  engine_.RequireRunMutex("StartFormulaWorker");
  if (!StartThread(&RunDriver::FormulaWorker)) return false;
  // The caller holds RunMutex, so nobody looking under it sees the thread started but not yet
  // counted.
  formulaWorkerAlive_ = true;
  engine_.state().LiveWorkerCount += 1;
  return true;
}

// Stops at the first thread that cannot be started and returns how many were. A count of zero or
// less starts none, which AddJoinedGroup makes use of.
int RunDriver::StartItemWorkers(int count) {
  engine_.RequireRunMutex("StartItemWorkers");
  int started = 0;
  for (int i = 0; i < count; ++i) {
    if (!StartThread(&RunDriver::ItemWorker)) break;
    engine_.state().LiveWorkerCount += 1;
    ++started;
  }
  return started;
}

// Call it without RunMutex: the loop takes that mutex itself, and the threads it joins need it to
// come to their end.
void RunDriver::WaitRunEnd() {
  while (true) {
    std::vector<Thread> threads;
    {
      std::lock_guard<std::mutex> lock(threadsMutex_);
      // The whole list is taken over so that the joins run outside threadsMutex_; StartThread
      // needs that mutex to enter a new thread.
      threads.swap(threads_);
    }
    for (Thread& t : threads) t.thread.join();
    // More threads may have been entered during the joins, so the list is looked at again before
    // the state is trusted.
    if (!threads.empty()) continue;
    bool idle;
    {
      std::lock_guard<OwnedMutex> lock(engine_.RunMutex);
      // ending_ covers the stretch in which RunInProgress may already be cleared while EndRun is
      // still writing the summary.
      idle = !engine_.state().RunInProgress && !ending_;
    }
    if (idle) {
      std::lock_guard<std::mutex> lock(threadsMutex_);
      // A new Run may have started since the state was read; its threads then send the loop round
      // again.
      if (threads_.empty()) return;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

RunSummary RunDriver::LastRun() {
  std::lock_guard<OwnedMutex> lock(engine_.RunMutex);
  return last_;
}

// ---- Run files ----------------------------------------------------------------

void RunDriver::WriteRunLog(const std::string& text) {
  engine_.RequireRunMutex("WriteRunLog");
  // WriteRunLog adds one line end itself, so a text ending in two leaves two blank lines below it.
  AppendTextFile(engine_.state().WorkDirectory / "log.txt", text + "\n");
}

// Nothing is added to the descriptor, so a line end has to come with it; LogRunEntry strips it
// again for its own line. The result is 0 for written and -1 for failed.
int RunDriver::AppendClientList(const std::string& descriptor) {
  engine_.RequireRunMutex("AppendClientList");
  return AppendTextFile(engine_.state().WorkDirectory / "list.txt", descriptor) ? 0 : -1;
}

// Each name has a line feed in front and none behind: files a and b give "\na\nb", in whatever
// order the directory yields them. A folder that cannot be read gives an empty list and still 0.
int ListResultFiles(const fs::path& folder, std::string& out) {
  out.clear();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so that an entry whose type cannot be read is skipped without ending
    // the loop.
    std::error_code sec;
    if (!it->is_regular_file(sec)) continue;
    // The list is GBK text; a name that is none (put there by hand) is left out.
    std::optional<std::string> name = GbkName(it->path().filename());
    if (!name) continue;
    out += "\n";
    out += *name;
  }
  return 0;
}

// Success means that the folder is gone, whatever remove_all reported; a folder that never existed
// therefore counts as removed.
bool RemoveFolderTree(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);  // depth first: the contents, then the folder
  return !fs::exists(folder, ec);
}

// ---- Variables ------------------------------------------------------------------

int RunDriver::GroupVariableList(const std::string& group, const std::string& user,
                                 std::string& out) {
  out.clear();
  // A user without the right gets an empty list and the same 0 as for a Group without Variables,
  // so the result does not tell the two apart.
  if (user != kRootUserName && !(access_ && access_->UserHasGroup(user, group))) return 0;
  catalogue_.LoadItems(group);
  // One list for all Items of the Group, handed on from call to call, so that names already met in
  // an earlier Item are known in the next.
  std::vector<std::string> seen;
  for (const Item* it : catalogue_.items().OfGroup(group))
    AppendVariableEntries(VariableNamesOfSql(it->sql), variables_, seen, out);
  return 0;
}

// Asks as the root user, so no right is checked here. Of each entry only the part before the first
// comma is kept: "x,1;y;" becomes "x;y;".
std::string RunDriver::VariableNamesOf(const std::string& group) {
  std::string list, names;
  GroupVariableList(group, kRootUserName, list);
  for (const std::string& entry : GbkSplit(list, ';')) {
    std::size_t comma = GbkFind(entry, ',');
    names += (comma == npos ? entry : entry.substr(0, comma)) + ";";
  }
  return names;
}

// Gives one entry per name, in the order of names, with an empty value where the client sent none,
// and drops what is not asked for. Names "x;y;" with "y'2;z'3;" give "x';y'2;". This fixed form
// lets JoinedGroupsFit and AddJoinedGroup compare values as plain strings.
std::string RunDriver::ClientValuesFor(const std::string& names,
                                       const std::string& clientValues) const {
  std::string out;
  for (const std::string& name : GbkSplit(names, ';')) {
    std::string value;
    FindVariableValue(clientValues, name, value);
    out += name + "'" + value + ";";
  }
  return out;
}

// ---- Start ----------------------------------------------------------------------

void RunDriver::WaitWhileEnding(std::unique_lock<OwnedMutex>* held) {
  // RunMutex is given up during the wait, or EndRun could not finish. What the caller read from
  // the state before this call has to be read again after it.
  if (!ending_) return;
  if (held) {
    ended_.wait(*held, [this] { return !ending_; });
    return;
  }
  // The caller holds RunMutex without a lock object: borrow it for the wait.
  std::unique_lock<OwnedMutex> lock(engine_.RunMutex, std::adopt_lock);
  ended_.wait(lock, [this] { return !ending_; });
  // Without the release the lock object would unlock RunMutex on leaving, and the caller would go
  // on without the mutex it thinks it holds.
  lock.release();
}

void RunDriver::SelectGroup(const std::string& name) {
  catalogue_.LoadItems(name);
  catalogue_.SetGroupExecute(name, true);
}

// ordinal is the number of the last row and is counted on: with 6 rows present the first new one
// becomes 7. Items not marked for execution use up no number.
void RunDriver::AppendGroupRows(const std::string& group, int runGroupNumber, int* ordinal) {
  RunQueue& q = engine_.queue();
  for (const Item* it : catalogue_.items().OfGroup(group)) {
    if (it->execute != 1) continue;
    q.AppendRow(MakeRow(*it, ++*ordinal, runGroupNumber));
  }
}

void RunDriver::LogRun(const std::string& text) {
  if (!runLog_) return;
  runLog_->AddServerLog(consoleUser_,
                        "Run " + engine_.state().WorkDirectory.filename().string() + ": " + text);
}

void RunDriver::LogRunEntry(const std::string& descriptor, const std::string& clientNumber,
                            const std::string& groups, const std::string& values) {
  // Descriptors: "local: local" (the console), "N: address-user-socket" (a
  // client), "N: 127.0.0.1-user-0" (a task).
  std::string who = "console " + consoleUser_;
  const std::size_t colon = descriptor.find(": ");
  if (descriptor != kLocalClientDescriptor && colon != std::string::npos) {
    std::string rest = descriptor.substr(colon + 2);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
    // The first and the last dash are used so that a user name may hold dashes itself: "h-a-b-7"
    // gives address h, user a-b and socket 7. With fewer than two dashes the whole rest is taken
    // as the user.
    const std::size_t first = rest.find('-'), last = rest.rfind('-');
    const std::string user = first != last ? rest.substr(first + 1, last - first - 1) : rest;
    who = rest.substr(last + 1) == "0" ? "task of user " + user
                                       : "user " + user + " at " + rest.substr(0, first);
  }
  LogRun(who + ", client " + (clientNumber.empty() ? std::string("local") : clientNumber) +
         ", groups " + groups + ", values " + values);
}

// The shared lock tells other processes that the folder is in use: none can get an exclusive lock
// while it is held. It belongs to the open descriptor, so closing that ends it; O_CLOEXEC keeps a
// program started during the Run from holding it longer. When the lock cannot be had the Run goes
// on without it.
void RunDriver::HoldWorkDirectory(const fs::path& wd) {
  ReleaseWorkDirectory();
  workDirectoryLock_.Reset(::open(wd.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (workDirectoryLock_.valid() && ::flock(workDirectoryLock_.get(), LOCK_SH) != 0)
    ReleaseWorkDirectory();
}

void RunDriver::ReleaseWorkDirectory() { workDirectoryLock_.Reset(); }

// Undoes a start that got as far as RunInProgress. It stops no threads, so it may only be called
// before StartRunThreads.
void RunDriver::CancelRunStart() {
  RunState& st = engine_.state();
  // Copied first, so that the removal below does not depend on what the resets leave in the state.
  fs::path wd = st.WorkDirectory;
  ReleaseWorkDirectory();
  engine_.DeleteGroupReadySignal();
  engine_.ClearRunGroups();
  engine_.ResetQueueState();
  st.RunInProgress = false;
  RemoveFolderTree(wd);
  port_.RunStartCancelled();
  port_.RunQueueChanged();
}

// The right is asked for console Runs only, of the user set by SetConsoleUser.
bool RunDriver::CheckRunRight(bool console) {
  if (!console || consoleUser_ == kRootUserName ||
      (access_ && access_->UserHasRight(consoleUser_, RightRunItems)))
    return true;
  port_.ShowMessage("用户无权!");
  return false;
}

bool RunDriver::MakeWorkDirectory(bool console) {
  // Two Runs within one second would get the same name: the later one waits
  // for the next second rather than failing.
  fs::path work = catalogue_.home().Work();
  {
    std::error_code ec;
    // The error is ignored: the folder is usually there already, and a real failure shows when the
    // WorkDirectory itself cannot be made.
    fs::create_directory(work, ec);
  }
  fs::path wd;
  bool made = false;
  for (int attempt = 0; attempt < 3 && !made; ++attempt) {
    wd = work / TimeTextNow();
    std::error_code ec;
    if (fs::exists(wd, ec)) {
      // Sleep into the next second.
      timespec ts;
      clock_gettime(CLOCK_REALTIME, &ts);
      // Sleeps for the rest of the second plus 5 ms: at 700,000,000 ns into the second that is
      // 305,000,000 ns, so the next name differs from this one.
      std::this_thread::sleep_for(std::chrono::nanoseconds(1000000000L - ts.tv_nsec + 5000000L));
      continue;
    }
    // The creation can still fail when another process makes the same name after the check; the
    // next attempt then takes a new name.
    made = CreateNewFolder(wd);
  }
  if (!made) {
    if (console) port_.ShowMessage("不能创建工作目录!");
    return false;
  }
  // Set before the result folder is made, because AppendClientList and WriteRunLog find their
  // files through it.
  engine_.state().WorkDirectory = wd;
  HoldWorkDirectory(wd);
  // A steady clock, so that the duration in WriteRunEnd is not upset by a change of the system
  // time.
  runStart_ = std::chrono::steady_clock::now();
  spoolRoot_ = wd / kSpoolFolder;
  MakeEmptyFile(wd / "list.txt");
  MakeEmptyFile(wd / "log.txt");
  return true;
}

bool RunDriver::MakeResultFolder(bool console, const std::string& clientNumber,
                                 const std::string& descriptor) {
  RunState& st = engine_.state();
  // A console Run writes to a folder of fixed name, a client Run to one named by its client
  // number, the same path that WaitClientRun builds later.
  st.CurrentResultFolder =
      console ? st.WorkDirectory / kLocalResultFolder : st.WorkDirectory / clientNumber;
  AppendClientList(descriptor);
  if (!CreateNewFolder(st.CurrentResultFolder)) {
    if (console) port_.ShowMessage("不能创建工作目录!");
    return false;
  }
  for (const Group& g : catalogue_.groups().all()) {
    if (g.execute != 1) continue;
    // Both files exist, though empty, before any worker runs.
    MakeEmptyFile(DataFilePath(st.CurrentResultFolder, g.name));
    MakeEmptyFile(CompanionFilePath(st.CurrentResultFolder, g.name));
  }
  return true;
}

bool RunDriver::BuildRunGroups(std::string& channel) {
  engine_.ClearRunGroups();
  channel.clear();
  for (const Group& g : catalogue_.groups().all()) {
    if (g.execute != 1) continue;
    // Only the names of the Variables go in here; the values are not known until
    // SetRunGroupValues.
    int n = engine_.AppendRunGroup(
        InitFor(g, engine_.state().CurrentResultFolder, VariableNamesOf(g.name)));
    // More Groups than RunGroups: their Items would run without values.
    if (n < 0) return false;
    // The channel collects the RunGroup numbers, which WaitClientRun later reads back to know what
    // to wait for.
    AppendChannelEntry(channel, n);
  }
  return true;
}

// Needs BuildRunGroups to have run, since each row carries the number of its RunGroup. An Item
// whose Group has none keeps -1.
void RunDriver::BuildRunQueue() {
  RunQueue& q = engine_.queue();
  q.Clear();
  engine_.state().NextRowCursor = 0;
  int ordinal = 0;
  for (std::size_t i = 0; i < catalogue_.items().Count(); ++i) {
    const Item* it = catalogue_.items().At(i);
    if (it->execute != 1) continue;
    int number = -1;
    for (int k = 0; k < engine_.RunGroupCount(); ++k) {
      if (engine_.FindRunGroup(k)->groupName() == it->group) {
        number = k;
        break;
      }
    }
    q.AppendRow(MakeRow(*it, ++ordinal, number));
  }
  port_.RunQueueChanged();
}

std::vector<std::string> RunDriver::RunQueueVariableNames() {
  const RunQueue& q = engine_.queue();
  std::vector<std::string> used;
  for (std::size_t r = 0; r < q.RowCount(); ++r) {
    std::string names;
    // In the stored SQL a "~" stands for a line break, so it is turned back before the names are
    // looked for. A row whose names cannot be extracted adds nothing.
    if (ExtractVariableNames(GbkReplaceAll(q.Cell(static_cast<int>(r), kColSql), "~", "\r\n"),
                             names) == 0)
      AddNames(names, used);
  }
  return used;
}

bool RunDriver::SetRunGroupValues(bool console, const std::vector<std::string>& used,
                                  const std::string& clientValues) {
  if (used.empty()) return true;
  if (console) {
    std::vector<Variable*> vars;
    for (const std::string& n : used) vars.push_back(variables_.Find(n));
    // The console port decides about the values here. The names were checked for being defined in
    // StartRun, which calls this only afterwards.
    if (!port_.EnterVariableValues(vars)) return false;
  }
  for (int k = 0; k < engine_.RunGroupCount(); ++k) {
    RunGroup* g = engine_.FindRunGroup(k);
    std::string values;
    if (console) {
      // Until now variableValues holds the bare names. With x at 1 and y at 2, "x;y;" becomes
      // "x'1;y'2;"; a client's values are put into the same form by ClientValuesFor.
      for (const std::string& name : GbkSplit(g->variableValues(), ';')) {
        const Variable* v = variables_.Find(name);
        values += name + "'" + (v ? v->value : std::string()) + ";";
      }
    } else {
      values = ClientValuesFor(g->variableValues(), clientValues);
    }
    g->SetVariableValues(values);
  }
  return true;
}

void RunDriver::StartRunThreads(bool console) {
  WriteRunLog("[Start Time]: " + RunLogTime(std::time(nullptr)) + "\n\n");
  engine_.MakeGroupReadySignal();
  // A missing formula worker is reported on the console but does not stop the start;
  // AddJoinedGroup tries again when a client joins.
  if (!StartFormulaWorker() && console) port_.ShowMessage("运算模块不能启动!");
  // A threadcount of zero or less still gives one item worker, as otherwise no row would be taken
  // up.
  StartItemWorkers(settings_.threadcount < 1 ? 1 : settings_.threadcount);
  AllowOpenFiles(kOpenFilesWanted);
  port_.SetTrayPicture(RunPort::TrayPicture::Busy);
}

// The caller holds RunMutex. Up to the setting of RunInProgress a refusal simply returns; later
// ones have to undo the start. The threads come last, when queue, RunGroups and values are
// complete.
RunStartResult RunDriver::StartRun(RunMode mode, const std::string& clientValues,
                                   const std::string& clientNumber, std::string& channel,
                                   const std::string& descriptor) {
  engine_.RequireRunMutex("StartRun");
  const bool console = mode == RunMode::kConsole;
  WaitWhileEnding(nullptr);
  // Joins what is left of the previous Run's threads, so the list does not grow from Run to Run.
  ReapThreads();
  RunState& st = engine_.state();
  if (st.RunInProgress) return RunStartResult::kRefused;  // one Run at a time

  if (!CheckRunRight(console)) return RunStartResult::kRefused;
  connectFactor_.store(ConnectFactor(catalogue_.home()));
  // Unsaved Catalogue changes are saved first.
  if (catalogue_.changed()) catalogue_.SaveCatalogue();
  if (!MakeWorkDirectory(console)) return RunStartResult::kRefused;
  if (!MakeResultFolder(console, clientNumber, descriptor)) return RunStartResult::kRefused;
  st.RunInProgress = true;
  port_.RunStarted();

  // From here a refusal cancels the start (CancelRunStart).
  if (!BuildRunGroups(channel)) {
    CancelRunStart();
    return RunStartResult::kRefused;
  }
  BuildRunQueue();
  if (!engine_.queue().HasWaitingRow()) {
    if (console) port_.ShowMessage("没有需要执行的项目!");
    CancelRunStart();
    return RunStartResult::kRefused;
  }
  const std::vector<std::string> used = RunQueueVariableNames();
  std::string usedList;
  for (const std::string& n : used) usedList += n + ";";
  std::string undefined;
  // Undefined names are refused before any value is asked for, so the value entry is not begun in
  // vain.
  FindUndefinedVariables(usedList, variables_, undefined);
  if (!undefined.empty()) {
    if (console) port_.ShowUndefinedVariables(undefined);
    CancelRunStart();
    return RunStartResult::kRefused;
  }
  if (!SetRunGroupValues(console, used, clientValues)) {
    CancelRunStart();
    // A result of its own, so that the caller can tell missing or refused values from the other
    // refusals.
    return RunStartResult::kValuesCancelled;
  }
  StartRunThreads(console);
  return RunStartResult::kStarted;
}

RunStartResult RunDriver::StartClientRun(const std::string& groupList,
                                         const std::string& clientValues,
                                         const std::string& clientNumber, std::string& channel,
                                         const std::string& descriptor) {
  engine_.RequireRunMutex("StartClientRun");
  WaitWhileEnding(nullptr);
  // Another client may have started a Run while this one waited.
  if (engine_.state().RunInProgress)
    return JoinRun(groupList, clientValues, clientNumber, channel, descriptor);
  // The marks in the Catalogue are made to match the list, because StartRun runs whatever is
  // marked. With A and B marked and "B;C;" wanted, C is selected and A is unmarked. A name the
  // Catalogue does not know is passed over.
  std::vector<std::string> wanted = GbkSplit(groupList, ';');
  for (const std::string& name : wanted) {
    const Group* g = catalogue_.groups().Find(name);
    if (g && g->execute != 1) SelectGroup(name);
  }
  std::vector<std::string> unwanted;
  // The names are collected first and unmarked afterwards, so the Catalogue is not changed while
  // its list is being walked.
  for (const Group& g : catalogue_.groups().all()) {
    bool keep = false;
    for (const std::string& w : wanted) keep = keep || w == g.name;
    if (g.execute == 1 && !keep) unwanted.push_back(g.name);
  }
  for (const std::string& name : unwanted) catalogue_.SetGroupExecute(name, false);
  const RunStartResult rc =
      StartRun(RunMode::kClient, clientValues, clientNumber, channel, descriptor);
  if (rc == RunStartResult::kStarted)
    LogRunEntry(descriptor, clientNumber, groupList, clientValues);
  return rc;
}

// Counts the RunGroups a join would add before JoinRun makes a folder or appends anything, so a
// list that is too long leaves the running Run as it is.
bool RunDriver::JoinedGroupsFit(const std::string& groupList, const std::string& clientValues) {
  int fresh = 0;
  std::vector<std::pair<std::string, std::string>> adding;
  for (const std::string& name : GbkSplit(groupList, ';')) {
    std::string values = ClientValuesFor(VariableNamesOf(name), clientValues);
    bool shared = false;
    for (int k = 0; k < engine_.RunGroupCount() && !shared; ++k) {
      const RunGroup* g = engine_.FindRunGroup(k);
      // A RunGroup can be shared when it is of the same Group and has the same values, or has no
      // Variables at all. AddJoinedGroup uses the same test; changing one without the other makes
      // this count wrong.
      shared =
          g->groupName() == name && (g->variableValues() == values || g->variableValues().empty());
    }
    // A Group named twice with equal values is counted once, as the second would share the
    // RunGroup of the first: "A;A;B;" adds two.
    for (const auto& a : adding) shared = shared || (a.first == name && a.second == values);
    if (!shared) {
      ++fresh;
      adding.emplace_back(name, values);
    }
  }
  return engine_.RunGroupCount() + fresh <= static_cast<int>(kRunGroupListMax);
}

void RunDriver::AddJoinedGroup(const std::string& name, const std::string& clientValues,
                               const fs::path& folder, std::string& channel, int* ordinal) {
  const Group* grp = catalogue_.groups().Find(name);
  if (grp && grp->execute != 1) SelectGroup(name);
  // Looked up afresh, so that the pointer does not rest on what SelectGroup did to the Catalogue.
  grp = catalogue_.groups().Find(name);
  std::string values = ClientValuesFor(VariableNamesOf(name), clientValues);
  for (int k = 0; k < engine_.RunGroupCount(); ++k) {
    const RunGroup* g = engine_.FindRunGroup(k);
    if (g->groupName() == name && (g->variableValues() == values || g->variableValues().empty())) {
      // The client just waits for the RunGroup that is there: no new rows are queued, and
      // HandOverRunGroup copies the results to the client's folder.
      AppendChannelEntry(channel, k);
      return;
    }
  }
  // A name missing in the Catalogue still gets a RunGroup, with nothing but its name, so the
  // client's channel has an entry for it.
  Group blank;
  blank.name = name;
  int n = engine_.AppendRunGroup(InitFor(grp ? *grp : blank, folder, values));
  if (n >= 0) AppendChannelEntry(channel, n);
  MakeEmptyFile(DataFilePath(folder, name));
  MakeEmptyFile(CompanionFilePath(folder, name));
  AppendGroupRows(name, n, ordinal);
  if (!formulaWorkerAlive_) {
    engine_.MakeGroupReadySignal();
    StartFormulaWorker();
  }
  int threads = settings_.threadcount < 1 ? 1 : settings_.threadcount;
  // The one is added because LiveWorkerCount includes the formula worker. With a threadcount of 4
  // and 3 workers alive, one of them the formula worker, 4 - 3 + 1 = 2 item workers are started;
  // with all 5 alive none.
  StartItemWorkers(threads - engine_.state().LiveWorkerCount + 1);
}

RunStartResult RunDriver::JoinRun(const std::string& groupList, const std::string& clientValues,
                                  const std::string& clientNumber, std::string& channel,
                                  const std::string& descriptor) {
  engine_.RequireRunMutex("JoinRun");
  ReapThreads();
  RunState& st = engine_.state();
  if (!JoinedGroupsFit(groupList, clientValues)) return RunStartResult::kRefused;
  // The client's own result folder, which must be new.
  st.CurrentResultFolder = st.WorkDirectory / clientNumber;
  // An empty number would name the WorkDirectory itself, so it is refused before the folder is
  // made.
  if (clientNumber.empty() || !CreateNewFolder(st.CurrentResultFolder))
    return RunStartResult::kRefused;
  AppendClientList(descriptor);
  const fs::path folder = st.CurrentResultFolder;
  // The numbers of the new rows go on from those already queued.
  int ordinal = static_cast<int>(engine_.queue().RowCount());
  for (const std::string& name : GbkSplit(groupList, ';'))
    AddJoinedGroup(name, clientValues, folder, channel, &ordinal);
  port_.RunQueueChanged();
  LogRunEntry(descriptor, clientNumber, groupList, clientValues);
  return RunStartResult::kStarted;
}

RunStartResult RunDriver::StartOrJoinClientRun(const std::string& groupList,
                                               const std::string& clientValues,
                                               const std::string& clientNumber,
                                               std::string& channel, const std::string& descriptor,
                                               fs::path* folder) {
  std::unique_lock<OwnedMutex> lock(engine_.RunMutex);
  WaitWhileEnding(&lock);
  RunStartResult rc =
      engine_.state().RunInProgress
          ? JoinRun(groupList, clientValues, clientNumber, channel, descriptor)
          : StartClientRun(groupList, clientValues, clientNumber, channel, descriptor);
  if (rc == RunStartResult::kStarted) {
    // Counted under the same lock as the start, so that EndRun cannot clear the RunGroups before
    // this client has fetched its results. Each started client Run must be followed by one
    // WaitClientRun, which takes the count down; without it the Run never ends.
    engine_.state().ClientRunsInProgress += 1;
    // Copied under the lock, because the next client to join sets CurrentResultFolder to its own.
    if (folder) *folder = engine_.state().CurrentResultFolder;
  }
  return rc;
}

// Does not count as a client Run, so the end of the Run waits for nobody here; the channel is
// dropped. It returns once the threads are started, and WaitRunEnd does the waiting.
RunStartResult RunDriver::StartConsoleRun() {
  std::lock_guard<OwnedMutex> lock(engine_.RunMutex);
  std::string channel;
  const RunStartResult rc = StartRun(RunMode::kConsole, "", "", channel, kLocalClientDescriptor);
  if (rc == RunStartResult::kStarted) {
    std::string groups;
    for (const Group& g : catalogue_.groups().all())
      if (g.execute == 1) groups += g.name + ";";
    LogRunEntry(kLocalClientDescriptor, "", groups, "");
  }
  return rc;
}

// ---- Waiting --------------------------------------------------------------------

bool RunDriver::HandOverRunGroup(const RunGroup& g, const fs::path& folder, std::FILE* log) {
  bool logged = false;
  std::string failed = engine_.FailedItems(g.number());
  if (!failed.empty() && log) {
    std::string line = g.groupName() + ":" + failed + "\r\n";
    std::fwrite(line.data(), 1, line.size(), log);
    logged = true;
  }
  // The results lie elsewhere when the RunGroup was started for somebody else and is only shared.
  if (g.resultFolder() != folder) CopyResults(g, folder);
  return logged;
}

// Runs without RunMutex and takes it only for short looks, so the Run goes on meanwhile. Returns 0
// when all RunGroups of the channel are handed over and -1 when stillWanted gave up before that.
int RunDriver::WaitClientRun(const std::string& clientNumber, const std::string& channel,
                             const std::function<bool()>& stillWanted) {
  fs::path wd;
  {
    std::lock_guard<OwnedMutex> lock(engine_.RunMutex);
    wd = engine_.state().WorkDirectory;
  }
  // The client log: Group ":" failed items of each RunGroup with failures.
  const fs::path folder = wd / clientNumber;
  const fs::path logPath = folder / "log.txt";
  // May be null when the file cannot be opened; the results are then handed over without a log.
  std::FILE* log = std::fopen(logPath.c_str(), "ab");
  bool used = false;
  std::vector<int> entries = ChannelEntries(channel);
  std::vector<char> handled(entries.size(), 0);
  std::size_t left = entries.size();
  bool abandoned = false;
  while (left > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (stillWanted && !stillWanted()) {
      abandoned = true;
      break;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (handled[i]) continue;
      const RunGroup* g = engine_.FindRunGroup(entries[i]);
      // RunGroups are handed over in the order they finish. A number with no RunGroup counts as
      // handled, or the loop would wait for ever.
      if (g && !g->formulasDone()) continue;
      // The call stands before the "or" on purpose: the other way round, the first log line would
      // keep the later RunGroups from being handed over.
      if (g) used = HandOverRunGroup(*g, folder, log) || used;
      handled[i] = 1;
      --left;
    }
  }
  if (log) std::fclose(log);
  {
    std::lock_guard<OwnedMutex> lock(engine_.RunMutex);
    // Only now, with the copying done and the log closed, may EndRun go on and clear the RunGroups
    // used above.
    engine_.state().ClientRunsInProgress -= 1;
  }
  if (!used) {
    std::error_code ec;
    fs::remove(logPath, ec);
  }
  return abandoned ? -1 : 0;
}

// ---- End --------------------------------------------------------------------------

void RunDriver::StopRunGroups() {
  // The first step of the end. From here until ResetAfterRun ending_ holds back new starts and
  // joins in WaitWhileEnding.
  engine_.ClearRunCounters();
  formulaWorkerAlive_ = false;
  ending_ = true;
  engine_.DeleteGroupReadySignal();
  // A RunGroup still undone here could not run at all; its clients take
  // what exists rather than wait for ever (the Run cannot end while they wait).
  for (int k = 0; k < engine_.RunGroupCount(); ++k) {
    RunGroup* g = engine_.FindRunGroup(k);
    if (!g->formulasDone()) g->SetFormulasDone();
  }
}

void RunDriver::WaitForClientRuns(std::unique_lock<OwnedMutex>& lock) {
  while (engine_.state().ClientRunsInProgress != 0)
    PauseWithoutRunMutex(lock, std::chrono::milliseconds(20));
}

// Reads the queue, so it must come before ResetQueueState. The number of RunGroups is passed in
// because they are already cleared by then.
void RunDriver::WriteRunEnd(int groups) {
  const RunQueue& q = engine_.queue();
  int items = static_cast<int>(q.RowCount());
  int failed = q.FailedRowCount();
  WriteRunLog("\n[groups count] " + std::to_string(groups));
  WriteRunLog("[items count] " + std::to_string(items));
  WriteRunLog("[fail count] " + std::to_string(failed));
  WriteRunLog("\n[End Time] " + RunLogTime(std::time(nullptr)));
  last_ = RunSummary{engine_.state().WorkDirectory, groups, items, failed, {}};
  for (int r = 0; r < items; ++r) last_.rows.push_back(q.Row(r));
  std::string failedItems;
  for (const RunQueueRow& r : last_.rows)
    if (r[kColExecute] == kExecuteYes && r[kColStatus] != kStatusFinish)
      failedItems += (failedItems.empty() ? "" : ", ") + r[kColGroupName] + "/" + r[kColItemName];
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - runStart_)
                           .count();
  char seconds[32];
  // The milliseconds are padded to three digits: 61042 ms is written as "61.042 s".
  std::snprintf(seconds, sizeof seconds, "%lld.%03lld s", ms / 1000, ms % 1000);
  LogRun("ended after " + std::string(seconds) + ", " + std::to_string(items) + " Items, " +
         std::to_string(failed) + " failed" + (failedItems.empty() ? "" : ": " + failedItems));
}

void RunDriver::ResetAfterRun() {
  engine_.ResetQueueState();
  port_.RunEnded();
  port_.SetRunStatus("");
  port_.RunQueueChanged();
  port_.SetRunStatus("运行结束");
  port_.SetTrayPicture(RunPort::TrayPicture::Idle);
  // Cleared only after the resets, so a start waiting in WaitWhileEnding finds an empty queue when
  // it wakes.
  ending_ = false;
  ended_.notify_all();
}

// Takes the lock held and returns with it released, so the caller must not count on holding
// RunMutex afterwards.
void RunDriver::EndRun(std::unique_lock<OwnedMutex>& lock) {
  engine_.RequireRunMutex("EndRun");
  StopRunGroups();
  // Others may take RunMutex between the steps.
  lock.unlock();
  lock.lock();
  WaitForClientRuns(lock);
  // Every item worker has ended: their spool folders go too.
  RemoveFolderTree(spoolRoot_);
  // Counted before the clearing and so including the Groups of clients that joined later. The
  // clearing itself has to wait until the client Runs are over, as WaitClientRun works on pointers
  // to these RunGroups.
  int groups = engine_.RunGroupCount();
  engine_.ClearRunGroups();
  lock.unlock();
  lock.lock();
  WriteRunEnd(groups);
  // Given up only after the last lines of the log are written, so the folder stays marked as in
  // use until then.
  ReleaseWorkDirectory();
  ResetAfterRun();
  lock.unlock();
}

}  // namespace zel
