// The task data source: the task database param/tasks.lst of the home,
// reached through the ODBC driver that setting taskdriver names (section
// global, default SQLite3) with a connect text of its own, and the schema of
// its table `tasks`.
//
// No data source entry is written: the connect text names the driver and the
// attributes Database=<home>/param/tasks.lst and Timeout=<ms> (a writer
// meeting another connection's lock waits for it instead of failing). So
// every home has its own task database, and two servers under one OS user
// never share or remove each other's.
//
// A database file that is missing or empty (0 bytes) is given the table from
// the schema at set-up; an existing database is never altered.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "zel/catalogue/home.h"

namespace zel {

inline constexpr const char* kTaskDatabaseFile = "tasks.lst";  // in param/
inline constexpr const char* kDefaultTaskDriver = "SQLite3";
inline constexpr int kDefaultTaskBusyTimeoutMs = 10000;

// Start-up step 4 shows this when SetupTaskDataSource fails, then ends with -1.
inline constexpr const char* kTaskStoreCannotStart = "任务预订模块不能启动!";

struct TaskDataSourceOptions {
  std::string driver = kDefaultTaskDriver;  // a driver name of odbcinst.ini
  std::filesystem::path database;           // <home>/param/tasks.lst
  int busyTimeoutMs = kDefaultTaskBusyTimeoutMs;
};

// The options of a home: setting taskdriver (text, section global; empty or
// missing gives SQLite3), the home's task database and the defaults for the
// rest.
TaskDataSourceOptions ReadTaskDataSourceOptions(const Home& home);

// options with the home's task database when they name none.
TaskDataSourceOptions WithHomeDatabase(TaskDataSourceOptions options, const Home& home);

// "DRIVER={<driver>};Database=<database>;Timeout=<ms>": the connect text of
// every task connection. Empty when a value cannot stand in a connect text
// (a ";" or a brace in the path or the driver name).
std::string TaskConnectText(const TaskDataSourceOptions& options);

// The statements of an SQL script: "--" comment lines dropped, the rest cut
// at each ";" that ends a line.
std::vector<std::string> SplitSqlScript(const std::string& script);

// The text of schema/tasks.sql, built into the library.
const std::string& TaskTableSchema();

// Checks the connect text (an empty database in options means the home's)
// and, when the database file is missing or empty,
// creates the table from the schema. 0, or -1 when the task database cannot
// be reached or the new database cannot be given its table; the reason goes
// to *error when error is not null.
int SetupTaskDataSource(const Home& home, const TaskDataSourceOptions& options = {},
                        std::string* error = nullptr);

}  // namespace zel
