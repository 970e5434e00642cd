// Item execution outside the worker loop: the statement executor, the
// connect text of a stored connection string, the preparation of an Item's
// SQL text, and the console's interactive SQL test. The ItemWorker threads
// themselves belong to the RunDriver (run_driver.h).
//
// The functions keep no state; each Connection is used by one thread at a time.
#pragma once

#include <string>
#include <vector>

namespace zel {

class Connection;
class ConsolePort;
class RunPort;
class SqlTestView;
class VariableList;

// Where ExecuteStatement's error goes: into the Item's status (a Run), or in
// front of the user (the console's SQL test).
enum class StatementErrors : int { kToStatus = 0, kShown = 1 };

// Executes a statement that returns no rows. 0, or -1 when the data source
// raised an error: with kToStatus message receives "error: " and at most 254
// bytes of the driver's text; with kShown the console shows "错误: " and the
// text through port (message gets the same text).
int ExecuteStatement(Connection& connection, const std::string& statement, StatementErrors errors,
                     std::string& message, ConsolePort* port = nullptr);

// The connect text of a stored connection string ("ODBC;DSN=d;UID=u;PWD=" and
// the scrambled password): the text up to and including ";PWD=" followed by
// the unscrambled password (at most 99 characters of it are read). A stored
// text without ";PWD=" is used as it is (a data source without a password).
std::string BuildConnectString(const std::string& stored, int connectFactor);

// The text handed to the driver: the connect text without its "ODBC;" prefix.
std::string DriverConnectText(const std::string& connectText);

// The preparation of an Item's stored SQL text (line breaks as "~"): line
// breaks back, comments stripped, trimmed, one line with single spaces, ";"
// at the end, "{" "}" back to quotes, then the statement check. 0 with the
// prepared text in out, or -1 for a syntax error (an empty text or a
// negative CheckSql). fromStored: the text still has "~" for line breaks
// (an Item); false for editor text with real line breaks (the SQL test).
int PrepareItemSql(const std::string& text, std::string& out, bool fromStored = true);

// The statements of a prepared text: the pieces between ";", trimmed, the
// empty ones left out.
std::vector<std::string> SplitStatements(const std::string& text);

// True when the statement is a select (its first six characters, lowered).
bool IsSelectStatement(const std::string& statement);

// The console's Variable values for an SQL text: the Variables it refers to
// are asked through port (RunPort::EnterVariableValues, which keeps them as
// the Variables' current values), then put into the text. Undefined
// Variables are reported before anything is asked; no dialog when the text
// uses none. kCancelled when the user cancelled the entry (a null port
// counts as cancelled).
enum class EnteredValues : int {
  kSubstituted = 0,          // kSubstituted to kUndefinedVariables as SubstituteResult
  kBadText = -1,             // unbalanced quotes, or the names cannot be extracted
  kUndefinedVariables = -2,  // message holds the names, each followed by "\n"
  kCancelled = -3,
};
EnteredValues SubstituteEnteredValues(std::string& text, VariableList& variables, RunPort* port,
                                      std::string& message);

// What TestSql came to.
enum class SqlTestResult : int {
  kOk = 0,
  kNoConnection = -1,        // "不能连接数据库!"
  kSyntaxError = -2,         // "SQL语法错误!"
  kCancelled = -3,           // the value entry was cancelled
  kUndefinedVariables = -4,  // the dialog "没有定义的变量"
  kIllegalStatement = -5,    // "非法语句!"
  kStatementFailed = -6,     // "错误: " + the driver's text
  kValuesError = -7,         // "取值错误!"
};

// The console's "执行SQL": connects with the connect text (already
// "DSN=...;UID=...;PWD=" plain password), prepares the editor's SQL text,
// asks the Variables' values through port, runs each statement and appends
// every select's rows as a text table to the SQL editor view. Messages and
// dialogs go through port.
SqlTestResult TestSql(const std::string& connectText, const std::string& sql, RunPort& port,
                      VariableList& variables, SqlTestView& view);

// The text table of one select for the SQL test: a separator (CR LF, 71 "-",
// CR LF), the column names each right-aligned in 15 characters, the
// separator, then per row its values so aligned and CR LF; an empty name or
// value shows as "0".
std::string SqlTestSeparator();
std::string SqlTestCells(const std::vector<std::string>& cells);

}  // namespace zel
