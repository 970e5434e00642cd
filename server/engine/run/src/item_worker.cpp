// The item workers of a Run and the statement-level operations they use:
// see run_driver.h and item_worker.h.
#include "zel/engine/item_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/scramble.h"
#include "zel/catalogue/settings.h"
#include "zel/engine/odbc.h"
#include "zel/engine/result_files.h"
#include "zel/engine/run_driver.h"
#include "zel/engine/run_port.h"
#include "zel/engine/scramble_factor.h"
#include "zel/engine/sqltext.h"
#include "zel/fd.h"
#include "zel/fields.h"
#include "zel/gbk.h"

namespace fs = std::filesystem;

namespace zel {

namespace {

constexpr const char* kWhiteSpace = " \t\r\n\v\f";
constexpr std::size_t kScrambledMax = 99;

// Lone line feeds become CR LF, so that texts with either line end prepare alike.
std::string NormaliseLineEnds(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out.push_back('\r');
    out.push_back(s[i]);
  }
  return out;
}

// A driver's text as one line of the run log: line breaks become spaces.
std::string OneLine(std::string_view text) {
  std::string out(Trim(text, kWhiteSpace));
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// Copies the n bytes of from (from its start) into to at offset at; true
// when every byte went. Read and written through a buffer: on ext4 this took
// less time than copy_file_range, which goes page by page.
bool CopyInto(int from, int to, std::uint64_t at, std::uint64_t n) {
  constexpr std::size_t kBuffer = 256 << 10;
  std::vector<char> buf(static_cast<std::size_t>(std::min<std::uint64_t>(n, kBuffer)));
  off_t in = 0;
  off_t out = static_cast<off_t>(at);
  while (n > 0) {
    const ssize_t done = ::pread(from, buf.data(), std::min<std::uint64_t>(n, buf.size()), in);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;  // an error, or the source ended early
    for (ssize_t put = 0; put < done;) {
      const ssize_t w = ::pwrite(to, buf.data() + put, static_cast<std::size_t>(done - put), out);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      put += w;
      out += w;
    }
    in += done;
    n -= static_cast<std::uint64_t>(done);
  }
  return true;
}

// Size of a file, or -1 when it does not exist (or cannot be examined).
long long FileSize(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

// ---- Statement-level operations -----------------------------------------------

int ExecuteStatement(Connection& connection, const std::string& statement, StatementErrors errors,
                     std::string& message, ConsolePort* port) {
  std::string error;
  try {
    connection.Execute(statement);
    return 0;
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (errors == StatementErrors::kShown) {
    message = "错误: " + error;
    if (port) port->ShowMessage(message);
  } else {
    message = ErrorStatus(error);
  }
  return -1;
}

std::string BuildConnectString(const std::string& stored, int connectFactor) {
  std::size_t pwd = GbkFindStr(stored, ";PWD=");
  if (pwd == npos) return stored;
  std::size_t start = pwd + 5;
  std::string scrambled = stored.substr(start, kScrambledMax);
  return stored.substr(0, start) + UnscramblePassword(scrambled, connectFactor);
}

std::string DriverConnectText(const std::string& connectText) {
  if (connectText.size() >= 5 && AsciiIEquals(std::string_view(connectText).substr(0, 5), "ODBC;"))
    return connectText.substr(5);
  return connectText;
}

int PrepareItemSql(const std::string& text, std::string& out, bool fromStored) {
  std::string s = fromStored ? GbkReplaceAll(text, "~", "\r\n") : text;
  s = NormaliseLineEnds(s);
  StripSqlComments(s);
  s = std::string(Trim(s, kWhiteSpace));
  if (s.empty()) return -1;
  s = GbkReplaceAll(s, "\r\n", "~");
  if (s.back() != ';') s.push_back(';');
  GbkReplaceChar(s, '~', ' ');
  while (s.find("  ") != std::string::npos) s = GbkReplaceAll(s, "  ", " ");
  GbkReplaceChar(s, '{', '\'');
  GbkReplaceChar(s, '}', '\'');
  if (CheckSql(s) < 0) return -1;
  out = std::move(s);
  return 0;
}

std::vector<std::string> SplitStatements(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& piece : GbkSplit(text, ';', true)) {
    std::string_view t = Trim(piece, kWhiteSpace);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

bool IsSelectStatement(const std::string& statement) {
  return GbkAsciiLower(std::string_view(statement).substr(0, 6)) == "select";
}

std::string SqlTestSeparator() { return "\r\n" + std::string(71, '-') + "\r\n"; }

std::string SqlTestCells(const std::vector<std::string>& cells) {
  std::string out;
  for (const std::string& c : cells) {
    const std::string& v = c.empty() ? std::string("0") : c;
    if (v.size() < 15) out.append(15 - v.size(), ' ');
    out += v;
  }
  return out;
}

EnteredValues SubstituteEnteredValues(std::string& text, VariableList& variables, RunPort* port,
                                      std::string& message) {
  std::vector<std::string> names;
  SubstituteResult found = ReferencedVariables(text, variables, names, message);
  if (found != SubstituteResult::kDone) return static_cast<EnteredValues>(found);
  std::vector<Variable*> asked;
  for (const std::string& name : names) asked.push_back(variables.Find(name));
  if (!asked.empty() && (!port || !port->EnterVariableValues(asked)))
    return EnteredValues::kCancelled;
  return static_cast<EnteredValues>(SubstituteCurrentValues(text, names, variables));
}

namespace {

// A connection to the SQL test's data source; closed when it cannot be made.
void OpenTestConnection(Connection& connection, const std::string& connectText) {
  try {
    connection.Open(connectText);
  } catch (const std::exception&) {
  }
}

// One select of the SQL test, its rows as a text table appended to the
// editor view (at most about 10000 characters). SqlTestResult::kOk, or the failure
// code after its message was shown.
SqlTestResult ShowSelectRows(Connection& connection, const std::string& statement, RunPort& port,
                             SqlTestView& view) {
  constexpr std::size_t kDisplayMax = 10000;
  SqlTestResult failure = SqlTestResult::kOk;
  std::string shown;
  try {
    ResultSet rs(connection, statement);
    std::string t = SqlTestSeparator();
    std::vector<std::string> cells;
    for (int c = 0; c < rs.ColumnCount(); ++c) cells.push_back(rs.ColumnName(c));
    t += SqlTestCells(cells) + SqlTestSeparator();
    while (!rs.IsEof()) {
      cells.clear();
      for (int c = 0; c < rs.ColumnCount(); ++c) cells.push_back(rs.Value(c));
      t += SqlTestCells(cells) + "\r\n";
      rs.Step();
      if (t.size() > kDisplayMax) {
        port.ShowMessage("内存溢出!");
        break;
      }
    }
    view.AppendEditorText(t);
  } catch (const DatabaseError& e) {
    failure = SqlTestResult::kStatementFailed;
    shown = std::string("错误: ") + e.what();
  } catch (const std::exception&) {
    failure = SqlTestResult::kValuesError;
    shown = "取值错误!";
  }
  if (failure != SqlTestResult::kOk) port.ShowMessage(shown);
  return failure;
}

// Every statement of the prepared text in turn, under the wait cursor; the
// first failure ends it.
SqlTestResult RunTestStatements(Connection& connection, const std::string& text, RunPort& port,
                                SqlTestView& view) {
  view.SetWaitCursor(true);
  SqlTestResult rc = SqlTestResult::kOk;
  for (const std::string& statement : SplitStatements(text)) {
    if (IsSelectStatement(statement)) {
      rc = ShowSelectRows(connection, statement, port, view);
    } else {
      std::string m;
      if (ExecuteStatement(connection, statement, StatementErrors::kShown, m, &port) != 0)
        rc = SqlTestResult::kStatementFailed;
    }
    if (rc != SqlTestResult::kOk) break;
  }
  view.SetWaitCursor(false);
  return rc;
}

}  // namespace

SqlTestResult TestSql(const std::string& connectText, const std::string& sql, RunPort& port,
                      VariableList& variables, SqlTestView& view) {
  Connection connection;
  OpenTestConnection(connection, connectText);
  if (!connection.IsOpen()) {
    port.ShowMessage("不能连接数据库!");
    return SqlTestResult::kNoConnection;
  }
  std::string text;
  if (PrepareItemSql(sql, text, false) != 0) {
    port.ShowMessage("SQL语法错误!");
    return SqlTestResult::kSyntaxError;
  }
  std::string message;
  EnteredValues rc = SubstituteEnteredValues(text, variables, &port, message);
  if (rc == EnteredValues::kCancelled) return SqlTestResult::kCancelled;
  if (rc == EnteredValues::kUndefinedVariables) {
    port.ShowUndefinedVariables(message);
    return SqlTestResult::kUndefinedVariables;
  }
  if (rc == EnteredValues::kBadText) {
    port.ShowMessage("非法语句!");
    return SqlTestResult::kIllegalStatement;
  }
  return RunTestStatements(connection, text, port, view);
}

// ---- The ItemWorker thread --------------------------------------------------------

struct RunDriver::ItemJob {
  int row = -1;
  std::string item;
  std::string columnCount;
  std::string description;
  std::string connect;
  std::string group;
  int type = 0;
  int index = 0;
  int rowsCount = 0;
  std::string rowValues;
  int number = -1;
  std::string sql;
  bool soleItem = false;  // the only row of its RunGroup
};

struct RunDriver::WorkerState {
  Connection connection;
  // The worker's own folder for the records of one select (below), and the
  // uncontended mutex the writers take for files only this worker writes.
  fs::path spool;
  std::mutex ownMutex;
  int last = -1;  // run group number of the last Item taken
  bool chainMode = false;
  bool chainFailed = false;
  RunGroup* chainGroup = nullptr;
  int chainPosition = 0;  // chain links started
};

void RunDriver::CompletionCheck(int runGroupNumber) {
  if (runGroupNumber < 0) return;
  if (engine_.queue().HasPendingRow(runGroupNumber)) return;
  RunGroup* g = engine_.FindRunGroup(runGroupNumber);
  if (!g || g->fetchDone() || g->formulasDone()) return;
  g->SetFetchDone();
  engine_.ReleaseGroupReadySignal();
}

RunDriver::ChainMembership RunDriver::MembershipTest(int row) {
  const RunQueue& q = engine_.queue();
  RunGroup* g =
      engine_.FindRunGroup(q.Cell(row, kColGroupName), q.CellInt(row, kColRunGroupNumber));
  if (!g) return ChainMembership::kNoRunGroup;
  if (!ChainHasEntry(g->chainText(), q.Cell(row, kColItemName)))
    return ChainMembership::kNotInChain;
  return g->chainRunning() ? ChainMembership::kChainRunning : ChainMembership::kInChain;
}

RunDriver::ItemJob RunDriver::ReadJob(int row) {
  const RunQueue& q = engine_.queue();
  ItemJob j;
  j.row = row;
  j.item = q.Cell(row, kColItemName);
  j.columnCount = q.Cell(row, kColColumnCount);
  j.description = q.Cell(row, kColDescription);
  j.connect = q.Cell(row, kColConnect);
  j.group = q.Cell(row, kColGroupName);
  j.type = q.CellInt(row, kColType);
  j.index = q.CellInt(row, kColIndex);
  j.rowsCount = q.CellInt(row, kColRowsCount);
  j.rowValues = q.Cell(row, kColRowValues);
  j.number = q.CellInt(row, kColRunGroupNumber);
  if (const Item* it = catalogue_.items().Find(j.group, j.item)) j.sql = it->sql;
  // A RunGroup's rows are all made at once (start or join, under RunMutex),
  // so a count made now is final.
  int rows = 0;
  for (int r = 0; r < static_cast<int>(q.RowCount()) && rows < 2; ++r)
    rows += q.CellInt(r, kColRunGroupNumber) == j.number;
  j.soleItem = j.number >= 0 && rows == 1;
  return j;
}

void RunDriver::LogItemLine(const std::string& group, int number, const std::string& item,
                            const std::string& message) {
  WriteRunLog("[" + group + "(" + std::to_string(number) + "):" + item + "] " + message);
}

void RunDriver::FailItem(const ItemJob& job, WorkerState& w, const std::string& status,
                         const std::string& message, const std::string& reason) {
  std::lock_guard<OwnedMutex> lock(engine_.RunMutex);
  engine_.queue().SetStatus(job.row, status);
  LogItemLine(job.group, job.number, job.item, message);
  if (!reason.empty()) WriteRunLog(reason);
  engine_.AppendFailedItem(job.number, job.item);
  if (w.chainMode) w.chainFailed = true;
  port_.RunQueueChanged();
}

void RunDriver::LogReplacedCharacters(const ItemJob& job, std::size_t replaced) {
  if (replaced == 0) return;
  LogItemLine(job.group, job.number, job.item,
              std::to_string(replaced) + " characters not in GBK replaced by '?'");
}

RunDriver::Pick RunDriver::NextChainLink(WorkerState& w, ItemJob& job) {
  RunGroup* g = w.chainGroup;
  std::string name;
  if (!g->TakeNextChainEntry(name)) {
    w.chainMode = false;
    w.chainGroup = nullptr;
    engine_.state().NextRowCursor = 0;
    return Pick::kNothing;
  }
  w.last = g->number();
  int row = engine_.queue().FindRow(name, g->groupName(), g->number());
  if (w.chainFailed) {
    // The links after a failed one do not run.
    std::string status = ChainFailStatus(w.chainPosition);
    engine_.queue().SetStatus(row, status);
    LogItemLine(g->groupName(), g->number(), name, status);
    engine_.AppendFailedItem(g->number(), name);
    port_.RunQueueChanged();
    return Pick::kNothing;
  }
  w.chainPosition += 1;
  if (row < 0) {
    // A link without a row cannot run: it fails, and with it the chain.
    w.chainFailed = true;
    LogItemLine(g->groupName(), g->number(), name, "Item not in the run queue!");
    engine_.AppendFailedItem(g->number(), name);
    return Pick::kNothing;
  }
  job = ReadJob(row);
  engine_.queue().SetStatus(row, kStatusRunning);
  return Pick::kJob;
}

RunDriver::Pick RunDriver::ChooseRow(WorkerState& w, ItemJob& job) {
  w.chainPosition = 0;
  w.chainFailed = false;
  RunState& st = engine_.state();
  RunQueue& q = engine_.queue();
  while (true) {
    int r = st.NextRowCursor;
    ChainMembership member = q.IsWaiting(r) ? MembershipTest(r) : ChainMembership::kNotInChain;
    if (!q.IsWaiting(r) || member == ChainMembership::kChainRunning) {
      if (r + 1 > static_cast<int>(q.RowCount())) return Pick::kEnd;
      st.NextRowCursor += 1;
      continue;
    }
    if (member == ChainMembership::kInChain) {
      RunGroup* g =
          engine_.FindRunGroup(q.Cell(r, kColGroupName), q.CellInt(r, kColRunGroupNumber));
      g->SetChainRunning();
      w.chainMode = true;
      w.chainGroup = g;
      return Pick::kNothing;
    }
    job = ReadJob(r);
    q.SetStatus(r, kStatusRunning);
    st.NextRowCursor += 1;
    w.last = job.number;
    return Pick::kJob;
  }
}

void RunDriver::EndItemWorker(WorkerState& w) {
  w.connection.Close();
  engine_.state().LiveWorkerCount -= 1;
  engine_.ReleaseGroupReadySignal();
}

void RunDriver::ItemWorker() {
  WorkerState w;
  std::unique_lock<OwnedMutex> lock(engine_.RunMutex);
  while (true) {
    CompletionCheck(w.last);
    ItemJob job;
    const Pick pick = w.chainMode ? NextChainLink(w, job) : ChooseRow(w, job);
    if (pick == Pick::kEnd) break;
    if (pick == Pick::kNothing) continue;
    port_.RunQueueChanged();
    lock.unlock();
    ExecuteItem(job, w);
    lock.lock();
  }
  EndItemWorker(w);
  lock.unlock();
}

// The records of one select are fetched into the worker's spool folder, with
// nobody waiting for it, and then given their place in the RunGroup's two
// files (DataFilePlaces, run_group.h): the files get exactly the writers'
// bytes, the records of a select stay contiguous, and the selects of several
// workers are fetched, and copied into place, side by side. The only Item of
// a RunGroup has nobody to share the files with and writes them directly.
bool RunDriver::WriteSelect(ResultSet& rs, const SelectResultItem& item, RunGroup& g, bool soleItem,
                            WorkerState& w) {
  if (!soleItem && w.spool.empty()) {
    std::error_code ec;
    fs::path spool = spoolRoot_ / ("w" + std::to_string(spoolSerial_.fetch_add(1)));
    if (fs::create_directories(spool, ec) || fs::is_directory(spool, ec)) w.spool = spool;
  }
  if (soleItem || w.spool.empty()) {
    // Into the RunGroup's files, after any copy in flight.
    DataFilePlaces& places = g.dataFilePlaces();
    std::unique_lock<std::mutex> lock(places.DataFileMutex);
    places.copiesDone.wait(lock, [&] { return places.copiesInFlight == 0; });
    places.endsKnown = false;
    try {
      WriteSelectResult(rs, item, g.resultFolder(), w.ownMutex);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  bool ok = true;
  try {
    WriteSelectResult(rs, item, w.spool, w.ownMutex);
  } catch (const std::exception&) {
    ok = false;  // the records written before the failure still go in
  }
  return PlaceBlock(g, item.groupName, w.spool) && ok;
}

bool RunDriver::PlaceBlock(RunGroup& g, std::string_view groupName, const fs::path& spool) {
  struct Piece {
    fs::path from, to;
    long long size = 0;
    std::uint64_t at = 0;
    bool copy = false;
  } pieces[2] = {
      {DataFilePath(spool, groupName), DataFilePath(g.resultFolder(), groupName)},
      {CompanionFilePath(spool, groupName), CompanionFilePath(g.resultFolder(), groupName)}};
  for (Piece& p : pieces) p.size = FileSize(p.from);
  if (pieces[0].size < 0) return true;  // the writer could not open its files: nothing to place
  if (pieces[1].size < 0) pieces[1].size = 0;

  DataFilePlaces& places = g.dataFilePlaces();
  bool copies = false;
  {
    std::lock_guard<std::mutex> lock(places.DataFileMutex);
    if (!places.endsKnown) {
      places.dataEnd = static_cast<std::uint64_t>(std::max(0LL, FileSize(pieces[0].to)));
      places.companionEnd = static_cast<std::uint64_t>(std::max(0LL, FileSize(pieces[1].to)));
      places.endsKnown = true;
    }
    std::uint64_t* ends[2] = {&places.dataEnd, &places.companionEnd};
    for (int i = 0; i < 2; ++i) {
      Piece& p = pieces[i];
      std::uint64_t& end = *ends[i];
      // A file with no block yet: the spool file becomes it. Renames over it
      // are atomic, and nobody else has its place.
      if (end == 0 && ::rename(p.from.c_str(), p.to.c_str()) == 0) {
        end = static_cast<std::uint64_t>(p.size);
        continue;
      }
      p.at = end;
      end += static_cast<std::uint64_t>(p.size);
      p.copy = true;
      copies = true;
    }
    if (copies) ++places.copiesInFlight;
  }
  bool ok = true;
  for (Piece& p : pieces) {
    if (!p.copy) continue;
    UniqueFd in(::open(p.from.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd out(::open(p.to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!in.valid() || !out.valid() ||
        !CopyInto(in.get(), out.get(), p.at, static_cast<std::uint64_t>(p.size)))
      ok = false;
    if (out.Close() != 0) ok = false;
    in.Reset();
    std::error_code ec;
    fs::remove(p.from, ec);
  }
  if (copies) {
    std::lock_guard<std::mutex> lock(places.DataFileMutex);
    if (--places.copiesInFlight == 0) places.copiesDone.notify_all();
  }
  return ok;
}

bool RunDriver::ConnectItem(const ItemJob& job, WorkerState& w) {
  std::string connect = DriverConnectText(BuildConnectString(job.connect, connectFactor_.load()));
  w.connection.Close();
  std::string reason;
  try {
    w.connection.Open(connect);
  } catch (const std::exception& e) {
    reason = OneLine(e.what());
  }
  if (w.connection.IsOpen()) return true;
  FailItem(job, w, kStatusCannotConnect, "Can not connect database!", reason);
  return false;
}

bool RunDriver::RunItemStatements(const ItemJob& job, WorkerState& w, const std::string& sql,
                                  std::size_t& replaced) {
  auto fail = [&](const std::string& status, const std::string& message) {
    if (replaced != 0) {
      std::lock_guard<OwnedMutex> lock(engine_.RunMutex);
      LogReplacedCharacters(job, replaced);
    }
    FailItem(job, w, status, message);
    return false;
  };
  for (const std::string& statement : SplitStatements(sql)) {
    if (!IsSelectStatement(statement)) {
      std::string m;
      if (ExecuteStatement(w.connection, statement, StatementErrors::kToStatus, m) != 0)
        return fail(m, m);
      continue;
    }
    ResultSet rs;
    try {
      rs.Open(w.connection, statement);
    } catch (const std::exception& e) {
      std::string m = ErrorStatus(e.what());
      return fail(m, m);
    }
    // A long result is fetched by a thread of the result set's own while
    // this one writes, when the cores can take a second thread per channel;
    // with more channels the channels themselves keep the cores busy.
    if (readAheadChannels_ > 0 && settings_.threadcount <= readAheadChannels_) rs.FetchAhead();
    // A row whose RunGroup is missing runs, but its results are not written.
    RunGroup* g = engine_.FindRunGroup(job.number);
    if (g) {
      SelectResultItem item;
      item.itemName = job.item;
      item.description = job.description;
      item.groupName = job.group;
      item.type = job.type;
      item.labelColumn = job.index;
      item.returnRowCount = job.rowsCount;
      item.rowLabels = job.rowValues;
      const bool written = WriteSelect(rs, item, *g, job.soleItem, w);
      replaced += rs.ReplacedCharacters();
      if (!written) return fail(kStatusGetValuesError, kStatusGetValuesError);
    }
    rs.Close();
  }
  return true;
}

void RunDriver::FinishItem(const ItemJob& job, std::size_t replaced) {
  std::lock_guard<OwnedMutex> lock(engine_.RunMutex);
  LogReplacedCharacters(job, replaced);
  engine_.queue().SetStatus(job.row, kStatusFinish);
  port_.RunQueueChanged();
}

void RunDriver::ExecuteItem(const ItemJob& job, WorkerState& w) {
  if (!ConnectItem(job, w)) return;
  std::string sql;
  if (PrepareItemSql(job.sql, sql) != 0) {
    FailItem(job, w, kStatusSyntaxError, "SQL syntax error!");
    return;
  }
  // On a failure the statements run as the substitution left them.
  std::string message;
  const RunGroup* group = engine_.FindRunGroup(job.number);
  SubstituteVariables(sql, group ? group->variableValues() : std::string(), variables_, message);
  std::size_t replaced = 0;  // characters of the results that GBK cannot hold
  if (RunItemStatements(job, w, sql, replaced)) FinishItem(job, replaced);
}

}  // namespace zel
