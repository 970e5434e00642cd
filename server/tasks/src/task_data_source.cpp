// The task data source and the table schema: see task_data_source.h.
#include "zel/tasks/task_data_source.h"

#include <filesystem>
#include <system_error>

#include "zel/engine/odbc.h"
#include "zel/gbk.h"
#include "zel/profile.h"
#include "task_schema.h"

namespace zel {

namespace fs = std::filesystem;

// Settles which database the tasks are kept in and how to connect to it, and makes a new SQLite
// database with its table. The driver comes from the settings file, WithHomeDatabase fills in the
// home's database path when none was given, and TaskConnectText joins both into the connect text,
// or gives an empty one when a value cannot stand in it. SetupTaskDataSource checks that text
// first and then, for a missing or empty SQLite file, executes one by one the statements that
// SplitSqlScript cuts from the schema.
std::vector<std::string> SplitSqlScript(const std::string& schema) {
  std::vector<std::string> out;
  std::string current;
  std::size_t pos = 0;
  while (pos < schema.size()) {
    std::size_t end = schema.find('\n', pos);
    if (end == std::string::npos) end = schema.size();
    std::string line = schema.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "--") == 0) continue;
    std::size_t last = line.find_last_not_of(" \t");
    // The lines "CREATE TABLE t (", "a INTEGER" and ");" give one statement without its semicolon;
    // a semicolon inside a line splits nothing.
    if (line[last] == ';') {
      current += line.substr(0, last);
      out.push_back(current);
      current.clear();
    } else {
      current += line + "\n";
    }
  }
  // A last statement needs no semicolon.
  if (current.find_first_not_of(" \t\n") != std::string::npos) out.push_back(current);
  return out;
}

namespace {

bool MissingOrEmpty(const fs::path& file) {
  std::error_code ec;
  // An exists call that fails returns false as well, so such a path counts as missing; a directory
  // does not.
  if (!fs::exists(file, ec)) return true;
  return fs::is_regular_file(file, ec) && fs::file_size(file, ec) == 0;
}

bool IsSqliteDriver(const std::string& driver) {
  return GbkAsciiLower(driver).find("sqlite") != std::string::npos;
}

int Report(std::string* error, const std::string& text) {
  if (error) *error = text;
  return -1;
}

}  // namespace

TaskDataSourceOptions ReadTaskDataSourceOptions(const Home& home) {
  TaskDataSourceOptions options;
  std::string driver =
      ReadProfileString(home.SettingsFile(), "global", "taskdriver", kDefaultTaskDriver, 100);
  if (!driver.empty()) options.driver = driver;
  return WithHomeDatabase(options, home);
}

std::string TaskConnectText(const TaskDataSourceOptions& options) {
  const std::string database = options.database.string();
  // A semicolon or brace in a value would end or open an item of the connect text, so the value is
  // refused with an empty result.
  for (const std::string* value : {&options.driver, &database})
    if (value->find_first_of(";{}") != std::string::npos) return {};
  return "DRIVER={" + options.driver + "};Database=" + database +
         ";Timeout=" + std::to_string(options.busyTimeoutMs);
}

const std::string& TaskTableSchema() {
  static const std::string schema(tasks_detail::kTaskSchemaText);
  return schema;
}

TaskDataSourceOptions WithHomeDatabase(TaskDataSourceOptions options, const Home& home) {
  // A path that is already set stays, so applying this twice changes nothing.
  if (options.database.empty()) options.database = home.Param(kTaskDatabaseFile);
  return options;
}

int SetupTaskDataSource(const Home& home, const TaskDataSourceOptions& given, std::string* error) {
  const TaskDataSourceOptions options = WithHomeDatabase(given, home);
  const fs::path& database = options.database;
  if (TaskConnectText(options).empty())
    return Report(error, "the task database " + database.string() + " with driver " +
                             options.driver + " cannot stand in a connect text (; { })");

  // Only an SQLite driver keeps the database in the file that Database= names.
  if (!IsSqliteDriver(options.driver) || !MissingOrEmpty(database)) return 0;
  // A new database: the driver makes the file on connecting; the table comes
  // from the schema. A half-made file is removed so that the next start tries
  // again instead of finding a database without its table.
  try {
    // On an exception c is destroyed, and so disconnected, before the handler below removes the
    // file.
    Connection c(TaskConnectText(options));
    for (const std::string& statement : SplitSqlScript(TaskTableSchema())) c.Execute(statement);
  } catch (const DatabaseError& e) {
    std::error_code ec;
    fs::remove(database, ec);
    return Report(error, "the task database " + database.string() + " cannot be made: " + e.what());
  }
  return 0;
}

}  // namespace zel
