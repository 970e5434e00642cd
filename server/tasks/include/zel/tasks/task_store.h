// The task store: the operations on table `tasks` of the home's task
// database. The network handlers call the five client operations (through
// TaskStorePort) for the user of a Session, the console lists and deletes
// tasks, and the task threads select due tasks and record their progress on
// connections of their own.
//
// Every operation opens its own connection and closes it before it returns;
// the task threads pass the connection they keep. Every value is a bound
// parameter. A task number that comes as text is taken as a decimal integer
// (an optional sign and digits, nothing else); any other text makes the
// statement count as failed.
//
// The values of a booking are stored with every apostrophe replaced by a
// tilde; the duplicate check compares the stored form, and the task threads
// turn tildes back into apostrophes before the task runs. Both replacements
// step over GBK double-byte characters, so a Chinese character whose second
// byte is a tilde is kept whole.
//
// Locks: TaskDbMutex is held around every statement that changes the table,
// in any thread, and released right after it, also when it fails;
// BespeakTask holds it from its duplicate check to the end of its insert, so
// two equal bookings at the same moment store one row. Reads take no lock.
// No caller may hold RunMutex while it calls into the store.
//
// Thread safety: safe for concurrent use; a Connection passed in belongs to
// the calling thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zel/catalogue/home.h"
#include "zel/engine/odbc.h"
#include "zel/engine/odbc_bound.h"
#include "zel/net/task_store_port.h"
#include "zel/mutex.h"
#include "zel/tasks/task_data_source.h"

namespace zel {

// One row of table `tasks`.
struct Task {
  long long id = 0;
  std::string user;
  std::string groups;
  std::string varval;  // as stored: apostrophes as tildes
  std::string bespeaktime;
  std::string exectime;
  std::string taskdescription;
  int execfd = 0;  // 0 waiting, 1 running, 2 done (or not run)
  int getfd = 0;   // -1 not run, 0 result not fetched, 1 fetched
  std::string path;
  std::string log;
};

// A due task as the poll of the task threads reads it (varval as stored).
struct DueTask {
  long long id = 0;
  std::string user;
  std::string groups;
  std::string varval;
};

// The reasons a due task was not run (column log).
inline constexpr const char* kTaskCheckFailed = "groups or vars or varval fail!";
inline constexpr const char* kTaskStartFailed = "add groups fail!";

// The console's messages for the task dialog.
inline constexpr const char* kTaskConnectFailedMessage = "连接任务列表失败!";
inline constexpr const char* kTaskQueryFailedMessage = "查询任务失败!";
inline constexpr const char* kTaskDeleteFailedMessage = "任务删除失败!";

// Room of the result file list of GetTaskResult (characters) and of its path.
inline constexpr std::size_t kTaskResultFilesMax = 499;
inline constexpr std::size_t kTaskResultPathMax = 49;

// "'" to "~" (booking) and back (running), stepping over double-byte characters.
std::string EncodeTaskValues(const std::string& values);
std::string DecodeTaskValues(const std::string& stored);

// A task number text as a decimal integer: an optional sign and 1 to 18
// digits. False for anything else (spaces included).
bool ParseTaskNumber(const std::string& text, long long* number);

// The file list cut to at most max bytes at the end of its last whole entry
// ("\n" and a name): a name is never cut.
std::string FitTaskFileList(const std::string& list, std::size_t max);

struct TaskStoreOptions {
  TaskDataSourceOptions dataSource;
  // The 14-digit time text of now (booking times); empty: the local clock.
  std::function<std::string()> clock;
};

class TaskStore final : public TaskStorePort {
 public:
  // home: the program folder; result folders lie under its work/.
  explicit TaskStore(Home home, TaskStoreOptions options = {});
  TaskStore(const TaskStore&) = delete;
  TaskStore& operator=(const TaskStore&) = delete;

  const Home& home() const { return home_; }
  // The time text of now, from the clock of the options.
  std::string Now() const;

  // Closes the connection if it is open, then opens it with the task
  // connect text (TaskConnectText) and no prompt. 0 when it is open, else -1.
  int OpenTaskDatabase(Connection& connection) const;

  // ---- Client operations (TaskStorePort; the codes are listed there).
  long long BespeakTask(const std::string& groups, const std::string& values,
                        const std::string& execTime, const std::string& user,
                        const std::string& description) override;
  // One entry "%s'%s'%s'%s;" (ID, bespeaktime, exectime, taskdescription)
  // per row in the order the database returns them, appended only when the
  // whole query succeeded.
  int GetUserFinishedTasks(const std::string& user, std::string& list) override;
  int GetUserWaitTasks(const std::string& user, std::string& list) override;
  // path receives the stored location (WorkDirectory name "\" client number,
  // at most 49 bytes), files the names of the plain files of that result
  // folder under the home's work folder, each preceded by "\n", cut at the
  // last whole name within 499 characters. The result then counts as fetched (getfd 1; a
  // failure of that update is ignored) and may be fetched again.
  int GetTaskResult(const std::string& user, const std::string& number, std::string& path,
                    std::string& files) override;
  // Deletes the row when it is the user's and waiting. 0 also when nothing
  // matched or the statement failed; -1 when no connection can be opened.
  int DeleteUserTask(const std::string& user, const std::string& number) override;

  // ---- Console access (the task dialog).
  // Every column of the user's rows (exact match), ordered by ID, replacing
  // rows. 0; -1 no connection ("连接任务列表失败!", and then the query fails
  // too: "查询任务失败!"); -2 the query failed ("查询任务失败!").
  int ListUserTasks(const std::string& user, std::vector<Task>& rows);
  // Deletes the row whatever its state and user. 0 (also when no row had
  // that ID); -1 no connection; -2 the delete failed ("任务删除失败!").
  int DeleteTask(long long id);

  // ---- The task threads, each on the connection it keeps.
  // The rows with execfd 0 and exectime <= now (text comparison), read whole
  // before the caller goes on, so the poll holds no lock on the database while
  // tasks start. 0, or -2 when the query failed (rows then empty).
  int SelectDueTasks(Connection& connection, const std::string& now, std::vector<DueTask>& rows);
  // The state updates, each under TaskDbMutex: not run (execfd 2, getfd -1,
  // log reason), running (execfd 1), done (execfd 2, path). 0, or -2 when the
  // statement failed (the callers ignore it).
  int MarkTaskNotRun(Connection& connection, long long id, const std::string& reason);
  int MarkTaskRunning(Connection& connection, long long id);
  int MarkTaskDone(Connection& connection, long long id, const std::string& path);

  // Guards every statement that changes table `tasks` (see the file comment).
  Mutex TaskDbMutex;

 private:
  int ListTasks(const std::string& user, int execfd, bool unfetchedOnly, std::string& list);
  int Update(Connection& connection, const char* sql, std::vector<SqlParam> params);

  const Home home_;
  const TaskStoreOptions options_;
  const std::string connectText_;
};

}  // namespace zel
