// The task store: see task_store.h.
#include "zel/tasks/task_store.h"

#include <cctype>
#include <cstdint>
#include <utility>

#include "zel/engine/odbc_bound.h"
#include "zel/engine/run_driver.h"
#include "zel/fs_name.h"
#include "zel/gbk.h"
#include "zel/protocol/codes.h"
#include "zel/timetext.h"

namespace zel {

namespace fs = std::filesystem;

namespace {

// Identifiers are quoted: user and groups are key words of some databases.
constexpr const char* kDuplicateCheck =
    "SELECT \"ID\" FROM tasks WHERE \"groups\" = ? AND \"varval\" = ? AND \"exectime\" = ? "
    "AND \"user\" = ?";
// Columns not named here, among them ID, execfd and getfd, get their values from the table
// definition; BespeakTask has to read the ID back afterwards.
constexpr const char* kInsert =
    "INSERT INTO tasks (\"user\", \"groups\", \"varval\", \"bespeaktime\", \"exectime\", "
    "\"taskdescription\") VALUES (?, ?, ?, ?, ?, ?)";
// The test on getfd keeps out tasks that were not run: they also have execfd 2, but getfd -1.
constexpr const char* kListFinished =
    "SELECT \"ID\", \"bespeaktime\", \"exectime\", \"taskdescription\" FROM tasks "
    "WHERE \"user\" = ? AND \"execfd\" = ? AND \"getfd\" = ?";
constexpr const char* kListWaiting =
    "SELECT \"ID\", \"bespeaktime\", \"exectime\", \"taskdescription\" FROM tasks "
    "WHERE \"user\" = ? AND \"execfd\" = ?";
constexpr const char* kResultPath = "SELECT \"path\" FROM tasks WHERE \"user\" = ? AND \"ID\" = ?";
constexpr const char* kMarkFetched = "UPDATE tasks SET \"getfd\" = ? WHERE \"ID\" = ?";
// The state is tested in the statement itself, not by a query before it, so a task that exectask
// has just marked running is not deleted.
constexpr const char* kDeleteWaiting =
    "DELETE FROM tasks WHERE \"ID\" = ? AND \"user\" = ? AND \"execfd\" = ?";
constexpr const char* kConsoleList =
    "SELECT \"ID\", \"user\", \"groups\", \"varval\", \"bespeaktime\", \"exectime\", "
    "\"taskdescription\", \"execfd\", \"getfd\", \"path\", \"log\" FROM tasks "
    "WHERE \"user\" = ? ORDER BY \"ID\"";
constexpr const char* kConsoleDelete = "DELETE FROM tasks WHERE \"ID\" = ?";
// exectime is compared as text, which is the order of time only while both sides have the same
// 14-digit form.
constexpr const char* kDuePoll =
    "SELECT \"ID\", \"user\", \"groups\", \"varval\" FROM tasks "
    "WHERE \"execfd\" = ? AND \"exectime\" <= ?";
constexpr const char* kMarkNotRun =
    "UPDATE tasks SET \"execfd\" = ?, \"getfd\" = ?, \"log\" = ? WHERE \"ID\" = ?";
constexpr const char* kMarkRunning = "UPDATE tasks SET \"execfd\" = ? WHERE \"ID\" = ?";
// The new number is the first parameter, the present one the second.
constexpr const char* kRenumber = "UPDATE tasks SET \"ID\" = ? WHERE \"ID\" = ?";
constexpr const char* kMarkDone = "UPDATE tasks SET \"execfd\" = ?, \"path\" = ? WHERE \"ID\" = ?";

// The values of execfd, then those of getfd, as struct Task lists them.
constexpr long long kWaiting = 0, kRunning = 1, kDone = 2;
constexpr long long kNotRun = -1, kUnfetched = 0, kFetched = 1;

// A booking's reply carries the number's low 16 bits in its status field:
// a number whose low 16 bits are 0 or a booking status would be taken for
// "not booked" or "duplicate".
bool NumberLooksLikeStatus(long long id) {
  // Only the low half counts: 65536 and 131072 both give 0 and are refused, although the numbers
  // themselves are valid.
  const auto low = static_cast<std::uint16_t>(id & 0xFFFF);
  return low == 0 || low == protocol::STATUS_BOOK_FAILED || low == protocol::STATUS_BOOK_DUPLICATE;
}

// A number as the database gives it back (an integer column read as text).
long long NumberOf(const std::string& text, long long fallback = 0) {
  long long n = 0;
  return ParseTaskNumber(text, &n) ? n : fallback;
}

// One entry of a task list.
void AppendEntry(std::string& list, const std::string& id, const std::string& booked,
                 const std::string& due, const std::string& description) {
  list += id + "'" + booked + "'" + due + "'" + description + ";";
}

}  // namespace

std::string EncodeTaskValues(const std::string& values) {
  std::string s = values;
  // One byte replaces one byte, so the length of the values does not change.
  GbkReplaceChar(s, '\'', '~');
  return s;
}

std::string DecodeTaskValues(const std::string& stored) {
  std::string s = stored;
  GbkReplaceChar(s, '~', '\'');
  return s;
}

bool ParseTaskNumber(const std::string& text, long long* number) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const std::size_t digits = text.size() - i;
  // A lone sign has no digits and is refused. At most 18 digits keep n below 10^18, so the sum in
  // the loop cannot overflow a long long. On every refusal *number is left as it was.
  if (digits == 0 || digits > 18) return false;
  long long n = 0;
  for (; i < text.size(); ++i) {
    // The cast matters for GBK text: isdigit is undefined for the negative values that bytes above
    // 127 have where char is signed.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isdigit(c)) return false;
    n = n * 10 + (c - '0');
  }
  *number = negative ? -n : n;
  return true;
}

// With "\nab\ncdef" (8 bytes) and max 6, the last "\n" at or before position 6 is at 3, and "\nab"
// is returned. Max 3 gives the same, because an entry that ends exactly at the limit still fits.
// If the first name alone is too long, the cut falls at 0 and the result is empty.
std::string FitTaskFileList(const std::string& list, std::size_t max) {
  if (list.size() <= max) return list;
  // The entry that crosses the limit starts at the last "\n" at or before it.
  std::size_t cut = list.rfind('\n', max);
  return cut == std::string::npos ? std::string() : list.substr(0, cut);
}

// The members are initialised in the order of their declaration, and connectText_ is built from
// home_ and options_ because the parameters have been moved from by then. It must stay declared
// after both.
TaskStore::TaskStore(Home home, TaskStoreOptions options)
    : home_(std::move(home)),
      options_(std::move(options)),
      connectText_(TaskConnectText(WithHomeDatabase(options_.dataSource, home_))) {}

std::string TaskStore::Now() const { return options_.clock ? options_.clock() : TimeTextNow(); }

int TaskStore::OpenTaskDatabase(Connection& connection) const {
  // Closing first lets the task threads use this call to replace a connection that was lost. A
  // failed Open is not reported by its exception but by IsOpen below.
  connection.Close();
  try {
    connection.Open(connectText_);
  } catch (const DatabaseError&) {
  }
  return connection.IsOpen() ? 0 : -1;
}

// Checks for an equal booking and inserts under one lock, then finds the number of the new row by
// the same four values. Gives -1 without a connection, -2 when the check fails, -3 for a
// duplicate, -4 when the insert fails, and 0 when the row was stored but its number could not be
// read back.
long long TaskStore::BespeakTask(const std::string& groups, const std::string& values,
                                 const std::string& execTime, const std::string& user,
                                 const std::string& description) {
  Connection c;
  if (OpenTaskDatabase(c) != 0) return -1;
  const std::string varval = EncodeTaskValues(values);
  // In the order of the placeholders of kDuplicateCheck, which differs from that of kInsert.
  // varval must be the encoded form, since that is what the table holds.
  const std::vector<SqlParam> key = {groups, varval, execTime, user};
  {
    MutexLock lock(TaskDbMutex);
    try {
      BoundStatement check(c, kDuplicateCheck, key);
      // The check does not look at execfd, so a task that has already run also blocks an equal
      // booking while its row exists.
      if (check.Next()) return -3;
    } catch (const DatabaseError&) {
      return -2;
    }
    try {
      ExecuteBound(c, kInsert, {user, groups, varval, Now(), execTime, description});
    } catch (const DatabaseError&) {
      return -4;
    }
  }
  long long id = 0;
  try {
    // The check above let no second row with these values in, so the row found here is the one
    // just inserted.
    BoundStatement check(c, kDuplicateCheck, key);
    if (check.Next()) id = NumberOf(check.Text(0));
  } catch (const DatabaseError&) {
  }
  if (id > 0 && NumberLooksLikeStatus(id)) {
    // The new row has the highest number: the next ones are free. Later
    // bookings count on from the number it gets.
    long long next = id + 1;
    while (NumberLooksLikeStatus(next)) ++next;
    MutexLock lock(TaskDbMutex);
    try {
      ExecuteBound(c, kRenumber, {next, id});
      // Reached only when the update succeeded; after a failure the row keeps its number and that
      // number is returned.
      id = next;
    } catch (const DatabaseError&) {
    }
  }
  return id;
}

int TaskStore::ListTasks(const std::string& user, int execfd, bool unfetchedOnly,
                         std::string& list) {
  Connection c;
  if (OpenTaskDatabase(c) != 0) return -1;
  // Collected apart from list, so a query that fails halfway leaves the caller's text untouched.
  std::string entries;
  try {
    std::vector<SqlParam> params = {user, static_cast<long long>(execfd)};
    // Only kListFinished has a third placeholder.
    if (unfetchedOnly) params.emplace_back(kUnfetched);
    BoundStatement rows(c, unfetchedOnly ? kListFinished : kListWaiting, std::move(params));
    while (rows.Next()) {
      // Read into variables first, so the columns are fetched from left to right; as arguments of
      // one call they could be evaluated in any order.
      std::string id = rows.Text(0), booked = rows.Text(1), due = rows.Text(2);
      AppendEntry(entries, id, booked, due, rows.Text(3));
    }
  } catch (const DatabaseError&) {
    return -2;
  }
  list += entries;
  return 0;
}

int TaskStore::GetUserFinishedTasks(const std::string& user, std::string& list) {
  return ListTasks(user, kDone, true, list);
}

int TaskStore::GetUserWaitTasks(const std::string& user, std::string& list) {
  return ListTasks(user, kWaiting, false, list);
}

int TaskStore::GetTaskResult(const std::string& user, const std::string& number, std::string& path,
                             std::string& files) {
  Connection c;
  if (OpenTaskDatabase(c) != 0) return -1;
  long long id = 0;
  // Tested after the connection is opened, so a missing database gives -1 even for a malformed
  // number.
  if (!ParseTaskNumber(number, &id)) return -2;  // no task has such a number
  std::string location;
  try {
    BoundStatement row(c, kResultPath, {user, id});
    if (!row.Next()) return -2;
    location = row.Text(0);
  } catch (const DatabaseError&) {
    return -1;
  }
  // No path is stored until MarkTaskDone writes one, so a task that waits, runs or was not run
  // ends here. path and files are untouched on each of the failure returns.
  if (location.empty()) return -3;
  // The stored location keeps the wire form "<WorkDirectory>\<client number>".
  std::string relative = location;
  // The replacement must step over double-byte characters: the second byte of a GBK character can
  // be a backslash, and a plain replacement would break the folder name. A location "w\7" becomes
  // "w/7" under the work folder.
  GbkReplaceChar(relative, '\\', '/');
  std::string list;
  ListResultFiles(home_.Work() / FsPath(relative), list);
  files = FitTaskFileList(list, kTaskResultFilesMax);
  // Only the copy for the client is cut; the folder above was found with the full location.
  path = location.substr(0, kTaskResultPathMax);
  try {
    MutexLock lock(TaskDbMutex);
    // kMarkFetched names the row by ID alone; the query above has already made sure that it
    // belongs to the user.
    ExecuteBound(c, kMarkFetched, {kFetched, id});
  } catch (const DatabaseError&) {
    // The location has been handed out; a later fetch finds it again.
  }
  return 0;
}

int TaskStore::DeleteUserTask(const std::string& user, const std::string& number) {
  Connection c;
  if (OpenTaskDatabase(c) != 0) return -1;
  long long id = 0;
  if (!ParseTaskNumber(number, &id)) return 0;  // a failed statement changes nothing
  try {
    MutexLock lock(TaskDbMutex);
    ExecuteBound(c, kDeleteWaiting, {id, user, kWaiting});
  } catch (const DatabaseError&) {
  }
  return 0;
}

int TaskStore::ListUserTasks(const std::string& user, std::vector<Task>& rows) {
  // Cleared before anything can fail and filled only after the last row was read, so the caller
  // never sees a partial list.
  rows.clear();
  Connection c;
  if (OpenTaskDatabase(c) != 0) return -1;
  std::vector<Task> out;
  try {
    BoundStatement q(c, kConsoleList, {user});
    while (q.Next()) {
      Task t;
      // The column positions follow the select list of kConsoleList; a change there must be made
      // here too.
      t.id = NumberOf(q.Text(0));
      t.user = q.Text(1);
      t.groups = q.Text(2);
      t.varval = q.Text(3);
      t.bespeaktime = q.Text(4);
      t.exectime = q.Text(5);
      t.taskdescription = q.Text(6);
      t.execfd = static_cast<int>(NumberOf(q.Text(7)));
      t.getfd = static_cast<int>(NumberOf(q.Text(8)));
      t.path = q.Text(9);
      t.log = q.Text(10);
      out.push_back(std::move(t));
    }
  } catch (const DatabaseError&) {
    return -2;
  }
  rows = std::move(out);
  return 0;
}

int TaskStore::DeleteTask(long long id) {
  Connection c;
  if (OpenTaskDatabase(c) != 0) return -1;
  return Update(c, kConsoleDelete, {id});
}

int TaskStore::SelectDueTasks(Connection& connection, const std::string& now,
                              std::vector<DueTask>& rows) {
  rows.clear();
  std::vector<DueTask> out;
  try {
    // kWaiting makes the poll pass over rows already marked running or done, so a task is not
    // picked up again once its state has been updated.
    BoundStatement q(connection, kDuePoll, {kWaiting, now});
    while (q.Next()) {
      DueTask t;
      t.id = NumberOf(q.Text(0));
      t.user = q.Text(1);
      t.groups = q.Text(2);
      t.varval = q.Text(3);
      out.push_back(std::move(t));
    }
  } catch (const DatabaseError&) {
    return -2;
  }
  rows = std::move(out);
  return 0;
}

// The common path of DeleteTask and the Mark methods. It takes TaskDbMutex itself, so a caller
// must not hold it already.
int TaskStore::Update(Connection& connection, const char* sql, std::vector<SqlParam> params) {
  MutexLock lock(TaskDbMutex);
  try {
    ExecuteBound(connection, sql, std::move(params));
  } catch (const DatabaseError&) {
    return -2;
  }
  return 0;
}

int TaskStore::MarkTaskNotRun(Connection& connection, long long id, const std::string& reason) {
  // execfd 2 takes the row out of the poll and the waiting list, and getfd -1 keeps it out of the
  // finished list, so the reason in log is seen only through ListUserTasks.
  return Update(connection, kMarkNotRun, {kDone, kNotRun, reason, id});
}

int TaskStore::MarkTaskRunning(Connection& connection, long long id) {
  // From here on the owner can no longer delete the task, since kDeleteWaiting asks for execfd 0.
  return Update(connection, kMarkRunning, {kRunning, id});
}

int TaskStore::MarkTaskDone(Connection& connection, long long id, const std::string& path) {
  // State and path are written in one statement, so a row never shows as done before its location
  // is there. getfd is left alone.
  return Update(connection, kMarkDone, {kDone, path, id});
}

}  // namespace zel
