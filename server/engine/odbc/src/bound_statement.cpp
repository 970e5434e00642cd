// Statements with bound parameters: see odbc_bound.h.
#include "zel/engine/odbc_bound.h"

#include <type_traits>
#include <utility>

#include "odbc_internal.h"
#include "wide_text.h"

namespace zel {

using namespace odbc_detail;

// The addresses of texts_ and lengths_ go straight to the driver as SQLWCHAR and SQLLEN buffers,
// so the element types must match exactly; on a platform where they differ, the build stops here.
static_assert(std::is_same_v<SQLLEN, long>, "length indicators are kept as long");
static_assert(std::is_same_v<SQLWCHAR, unsigned short>, "text buffers are kept as unsigned short");

// The driver keeps the address of each bound value and reads it only at SQLExecute. The three
// vectors therefore get their full size here and must not be resized while binding, as growth
// would move the elements.
BoundStatement::BoundStatement(Connection& connection, std::string_view sql,
                               std::vector<SqlParam> params)
    : texts_(params.size()), numbers_(params.size(), 0), lengths_(params.size(), 0) {
  if (!connection.IsOpen()) throw DatabaseError("the connection is not open", "08003");
  SQLHDBC dbc = static_cast<SQLHDBC>(connection.NativeHandle());
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
    ThrowDiagnostics(SQL_HANDLE_DBC, dbc, "cannot allocate a statement handle");
  stmt_ = stmt;
  try {
    WideText text(sql);
    if (!SQL_SUCCEEDED(SQLPrepareW(stmt, text.data(), static_cast<SQLINTEGER>(text.size()))))
      ThrowDiagnostics(SQL_HANDLE_STMT, stmt, "the statement cannot be prepared");
    for (std::size_t i = 0; i < params.size(); ++i) {
      const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
      SQLRETURN r;
      if (auto* s = std::get_if<std::string>(&params[i])) {
        WideText wide(*s);
        // The converted text dies with this loop pass, so it is copied, with its ending NUL, into
        // a member that lives until the execute.
        texts_[i].assign(wide.data(), wide.data() + wide.size() + 1);
        const std::size_t units = wide.size();
        // The length is in bytes but the column size in characters: "abc" gives 6 and 3.
        lengths_[i] = static_cast<SQLLEN>(units * sizeof(SQLWCHAR));
        // A column size of 0 is refused by some drivers, also for an empty text.
        SQLULEN size = units == 0 ? 1 : units;
        r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, size, 0,
                             texts_[i].data(), lengths_[i], &lengths_[i]);
      } else {
        numbers_[i] = std::get<long long>(params[i]);
        r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                             &numbers_[i], 0, &lengths_[i]);
      }
      if (!SQL_SUCCEEDED(r)) ThrowDiagnostics(SQL_HANDLE_STMT, stmt, "a parameter cannot be bound");
    }
    SQLRETURN r = SQLExecute(stmt);
    // SQL_NO_DATA: a searched update or delete that touched no row.
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA)
      ThrowDiagnostics(SQL_HANDLE_STMT, stmt, "the statement failed");
  } catch (...) {
    // A constructor that throws gets no destructor call, so the handle must be freed here.
    FreeStatement(stmt);
    stmt_ = nullptr;
    throw;
  }
}

BoundStatement::~BoundStatement() {
  if (stmt_ == nullptr) return;
  SQLHSTMT stmt = static_cast<SQLHSTMT>(stmt_);
  SQLFreeStmt(stmt, SQL_CLOSE);
  FreeStatement(stmt);
}

bool BoundStatement::Next() {
  SQLHSTMT stmt = static_cast<SQLHSTMT>(stmt_);
  SQLSMALLINT columns = 0;
  // An insert or update has no result columns, and fetching from it would be an error rather than
  // an end of data.
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) || columns == 0) return false;
  SQLRETURN r = SQLFetch(stmt);
  if (r == SQL_NO_DATA) return false;
  if (!SQL_SUCCEEDED(r)) ThrowDiagnostics(SQL_HANDLE_STMT, stmt, "a row cannot be read");
  return true;
}

// Reads the value in pieces of at most 255 units plus a NUL: 600 units arrive as 255, 255 and 90.
// Conversion waits until all are joined, so a surrogate pair split between two pieces stays whole.
std::string BoundStatement::Text(int column) {
  SQLHSTMT stmt = static_cast<SQLHSTMT>(stmt_);
  std::vector<SQLWCHAR> value;
  constexpr std::size_t kUnits = 256;
  SQLWCHAR buffer[kUnits];
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN r = SQLGetData(stmt, static_cast<SQLUSMALLINT>(column + 1), SQL_C_WCHAR, buffer,
                             sizeof buffer, &indicator);
    if (r == SQL_NO_DATA) break;  // the whole value has been read
    if (!SQL_SUCCEEDED(r)) ThrowDiagnostics(SQL_HANDLE_STMT, stmt, "a value cannot be read");
    if (indicator == SQL_NULL_DATA) return std::string();
    // The buffer holds a NUL-ended piece; a piece that filled it is followed
    // by more (SQL_SUCCESS_WITH_INFO, 01004).
    const bool more =
        r == SQL_SUCCESS_WITH_INFO &&
        (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer));
    std::size_t got = 0;
    // When more follows, the indicator tells what was left before this call, not what the buffer
    // holds, so the units are counted up to the NUL.
    if (more || indicator < 0) {
      while (got < kUnits - 1 && buffer[got] != 0) ++got;
    } else {
      got =
          std::min<std::size_t>(static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR), kUnits - 1);
    }
    value.insert(value.end(), buffer, buffer + got);
    if (!more) break;
  }
  return GbkText(value.data(), value.size());
}

void ExecuteBound(Connection& connection, std::string_view sql, std::vector<SqlParam> params) {
  // The constructor does the work; any result rows are dropped when the local is destroyed.
  BoundStatement statement(connection, sql, std::move(params));
}

}  // namespace zel
