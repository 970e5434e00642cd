// ODBC access: connections, forward-only result sets read as text, and the
// database error that carries the driver's diagnostic. Everything the system
// does with a database goes through these types (catalog access and the user
// data source installer are in odbc_catalog.h and odbc_installer.h).
//
// Threading rules:
//  - The driver manager's environment handle is shared by the whole process. It
//    is made on first use (thread-safe) and lives until the process ends; it
//    holds no state of ours, so several servers in one process share it freely.
//    Set ODBCINI/ODBCSYSINI before the first connection of the process.
//  - A Connection, and every ResultSet opened on it, is used by one thread at a
//    time. Different connections may be used by different threads at once.
//  - A ResultSet must be closed (or destroyed) before its Connection is closed,
//    reopened or destroyed.
//
// Texts are GBK on this side and UTF-16 on the driver's: every call goes
// through the wide interface (statement texts, connection texts, column names,
// values as SQL_C_WCHAR, diagnostics) and is converted here, in one place. A
// character GBK cannot hold arrives as "?"; result sets count them. ASCII,
// numbers and NULLs read as they always have.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// One diagnostic record of the driver manager or driver.
struct DiagnosticRecord {
  std::string sqlState;  // five characters, e.g. "42S02"
  long nativeError = 0;
  std::string message;
};

// Thrown by every failing database operation. what() is the message text of
// the first diagnostic record (the one the caller shows or stores).
class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(std::string message, std::string sqlState = "HY000", long nativeError = 0);
  DatabaseError(std::vector<DiagnosticRecord> records, std::string fallback);

  const std::string& SqlState() const noexcept { return sqlState_; }
  long NativeError() const noexcept { return nativeError_; }
  // Every record the driver gave, first one first (may be empty when the error
  // was raised by this layer itself).
  const std::vector<DiagnosticRecord>& Records() const noexcept { return records_; }

 private:
  std::string sqlState_;
  long nativeError_ = 0;
  std::vector<DiagnosticRecord> records_;
};

// The connection text as it is handed to the driver: the UID and PWD
// attributes with an empty value are left out, so that a data source that
// names its own user keeps it ("DSN=d;UID=;PWD=" becomes "DSN=d"). A non-empty
// password runs to the end of the text, as it is stored, and is kept whole.
std::string WithoutEmptyCredentials(std::string_view connectText);

// psqlODBC reads a whole result into memory before the first row unless it is
// told to read through a cursor, in blocks. A connection to it therefore gets
// its options UseDeclareFetch=1 and Fetch=kPgFetchRows set once it is open,
// unless the user has chosen: an option named in the connection text (by its
// name or its short form, or the compact "CX" flags), in the data source's
// entry or in the driver's entry of odbcinst.ini is left as it is. Fetch is
// only set along with UseDeclareFetch.
inline constexpr int kPgFetchRows = 10000;

// Rows per fetch for a result read through a cursor `blockRows` rows at a time
// (0: not through a cursor), where `planned` rows were planned. An array of
// rows that straddles two blocks costs psqlODBC a round trip to the server for
// the rest of the array, so the array divides the block: the block itself when
// it is not larger than planned, else its largest divisor up to planned, unless
// that is less than half of planned (planned is then kept).
std::size_t RowsPerFetchInBlocks(std::size_t planned, std::size_t blockRows);

// Which of the two options are left to this layer for a connection text (as
// WithoutEmptyCredentials gives it; a password runs to its end), where
// `configured(key)` tells the value the data source or the driver entry gives
// the option `key` ("UseDeclareFetch", "Fetch"), empty when none.
struct PgCursorOptions {
  bool declareFetch = false;
  bool fetch = false;
};
PgCursorOptions PgCursorOptionsLeftOpen(
    std::string_view connectText, const std::function<std::string(std::string_view)>& configured);

// True for the name of a psqlODBC library (psqlodbcw.so, psqlodbca.so and the
// like), which is also the driver name it reports.
bool IsPsqlOdbcLibrary(std::string_view name);

// True when PostgreSQL may refuse to read the statement through a cursor: a
// select that makes a table (INTO) and a statement holding a data-modifying
// one (INSERT, UPDATE, DELETE, MERGE), as words outside quotes and comments.
// Such a statement is read whole, as without the cursor option; a harmless
// statement that merely names these words is read whole too.
bool RefusesCursor(std::string_view statement);

// A database connection opened from a connection text, driver prompts off.
// Not safe for concurrent use; see the threading rules above.
class Connection {
 public:
  Connection() noexcept = default;
  // Opens at once; throws DatabaseError when that fails.
  explicit Connection(std::string_view connectText, int loginTimeoutSeconds = 0);
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the connection with SQL_DRIVER_NOPROMPT ("DSN=x;UID=u;PWD=p" and the
  // like, empty credentials left out). An open connection is closed first. A login time-out of 0
  // leaves the driver's default. Throws DatabaseError when the connection cannot be made; the
  // connection is then closed.
  void Open(std::string_view connectText, int loginTimeoutSeconds = 0);
  bool IsOpen() const noexcept { return dbc_ != nullptr; }
  // Disconnects and frees the handle. Safe to call when closed.
  void Close() noexcept;

  // Executes a statement that returns no rows (any rows it does return are
  // discarded). Throws DatabaseError on failure or when the connection is closed.
  void Execute(std::string_view statement);

  // The SQLGETDATA_EXTENSIONS bits of the driver, asked once per opening.
  unsigned GetDataExtensions() const;

  // True when the driver reads selects through a cursor (psqlODBC's
  // UseDeclareFetch, set by this layer or by the user).
  bool ReadsThroughCursor() const noexcept { return cursorReads_; }
  // Turns that off (false) and back on (true) for the statements in between;
  // nothing when the connection does not read through a cursor.
  void SetCursorReads(bool on) const noexcept;
  // Rows the driver reads through the cursor at a time (psqlODBC's Fetch), 0
  // when it does not read through a cursor or does not tell.
  std::size_t CursorBlockRows() const noexcept { return cursorBlockRows_; }

  // The SQLHDBC, for calls this layer does not wrap; nullptr when closed.
  void* NativeHandle() const noexcept { return dbc_; }

 private:
  void* dbc_ = nullptr;
  void* env_ = nullptr;                  // the connection's own environment
  mutable long getDataExtensions_ = -1;  // -1 until asked
  bool cursorReads_ = false;
  std::size_t cursorBlockRows_ = 0;
};

// A forward-only, read-only result set of one select statement, read as text.
//
// Rows are fetched in blocks into bound column buffers (an array of rows per
// fetch) where the driver lets a value that did not fit be read again; else one
// row per fetch. A value longer than its buffer, and a column the driver gives
// no bounded size for, is read whole with SQLGetData, so no value is ever cut.
// Columns are numbered from 0. Not safe for concurrent use (the read-ahead
// thread of FetchAhead is the result set's own business).
class ResultSet {
 public:
  ResultSet() noexcept;
  // Opens at once; see Open.
  ResultSet(Connection& connection, std::string_view select);
  ~ResultSet();
  ResultSet(ResultSet&& other) noexcept;
  ResultSet& operator=(ResultSet&& other) noexcept;
  ResultSet(const ResultSet&) = delete;
  ResultSet& operator=(const ResultSet&) = delete;

  // Executes the select on the open connection and positions on the first row,
  // or sets the end-of-data flag when there is none. An open result set is
  // closed first. Throws DatabaseError (the result set is then closed).
  void Open(Connection& connection, std::string_view select);
  bool IsOpen() const noexcept;
  void Close() noexcept;

  // Steps to the next row; past the last row the end-of-data flag is set.
  // Does nothing at end of data. Throws DatabaseError when reading fails.
  void Step();
  // Lets the result set fetch rows ahead of the caller on a thread of its
  // own once the result has proved long (a few thousand rows), so that the
  // driver's work and the caller's overlap. Rows, values and errors come as
  // without it, each error at the row where it happened. Until the result set
  // is at its end or closed, the connection must not be used otherwise (the
  // thread uses it). For callers that read the whole result in one go.
  void FetchAhead() noexcept;
  bool IsEof() const noexcept;

  int ColumnCount() const noexcept;
  // The column's name as the driver reports it. Throws std::out_of_range.
  const std::string& ColumnName(int column) const;

  // The value of the column in the current row as text; a database NULL reads
  // as the empty text, and so does every column at end of data. The view stays
  // valid until the next Step, Open or Close. Throws std::out_of_range for a
  // column outside 0..ColumnCount()-1.
  std::string_view ValueView(int column) const;
  std::string Value(int column) const { return std::string(ValueView(column)); }
  bool IsNull(int column) const;

  // Rows seen so far: 1 on the first row, one more with every step onto a
  // further row, unchanged by the step past the last row; 0 for an empty result.
  std::int64_t RowsSeen() const noexcept;

  // Rows per fetch chosen for this result (1 when fetching row by row).
  std::size_t RowsPerFetch() const noexcept;

  // Characters of the column names and of the rows read so far that GBK cannot
  // hold and that were therefore given as "?". Back to 0 on Open and Close.
  std::size_t ReplacedCharacters() const noexcept;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zel
