// The task data source: the user ODBC data source zel_tasks over the task
// database param/tasks.lst of the home, registered anew at every start-up and
// removed at shutdown, and the schema of its table `tasks`.
//
// The data source is written through the ODBC installer into the user data
// source file (ODBCINI when set, else ~/.odbc.ini) for the driver that
// setting taskdriver names (section global, default SQLite3), with the
// attributes Description=tasks, Database=<home>/param/tasks.lst and
// Timeout=<ms>, so that a writer meeting another connection's lock waits for
// it instead of failing.
//
// A database file that is missing or empty (0 bytes) is given the table from
// the schema at set-up, through the data source itself; an existing database
// is never altered.
//
// Thread safety: the installer calls take a lock of their own; call these
// from the console thread during start-up and shutdown.
#pragma once

#include <string>

#include "zel/catalogue/home.h"

namespace zel {

inline constexpr const char* kTaskDataSourceName = "zel_tasks";
inline constexpr const char* kTaskDataSourceDescription = "tasks";
inline constexpr const char* kTaskDatabaseFile = "tasks.lst";  // in param/
inline constexpr const char* kDefaultTaskDriver = "SQLite3";
inline constexpr int kDefaultTaskBusyTimeoutMs = 10000;

// Start-up step 4 shows this when SetupTaskDataSource fails, then ends with -1.
inline constexpr const char* kTaskStoreCannotStart = "任务预订模块不能启动!";

struct TaskDataSourceOptions {
  // Production keeps zel_tasks; a test may take another name so that two
  // servers in one process keep apart.
  std::string dataSource = kTaskDataSourceName;
  std::string driver = kDefaultTaskDriver;  // a driver name of odbcinst.ini
  int busyTimeoutMs = kDefaultTaskBusyTimeoutMs;
};

// The options of a home: setting taskdriver (text, section global; empty or
// missing gives SQLite3) and the defaults for the rest.
TaskDataSourceOptions ReadTaskDataSourceOptions(const Home& home);

// "DSN=" + the data source name: the connect text of every task connection.
std::string TaskConnectText(const TaskDataSourceOptions& options);

// The text of schema/tasks.sql, built into the library.
const std::string& TaskTableSchema();

// Removes the data source (a missing one is no error), adds it anew and, when
// the database file is missing or empty, creates the table from the schema.
// 0, or -1 when the data source cannot be added or the new database cannot
// be given its table; the reason goes to *error when error is not null.
int SetupTaskDataSource(const Home& home, const TaskDataSourceOptions& options = {},
                        std::string* error = nullptr);

// Removes the data source; the result may be ignored (shutdown does). 0 or -1.
int RemoveTaskDataSource(const TaskDataSourceOptions& options = {});

}  // namespace zel
