// Statements with bound parameters: see bound_statement.h.
#include "bound_statement.h"

#include <sql.h>
#include <sqlext.h>

#include <type_traits>
#include <utility>

namespace zel::tasks_detail {

// Runs one SQL statement through ODBC with its values bound as parameters. The constructor
// allocates the handle, prepares, binds and executes, so an object that exists has already run its
// statement; Next then steps to a row and Text reads one column of it. A failed ODBC call becomes
// a DatabaseError that carries the diagnostic records of the handle concerned. The values and
// their lengths live in members because ODBC reads them by address when the statement executes.
static_assert(std::is_same_v<SQLLEN, long>, "length indicators are kept as long");

namespace {

// Reads at most eight records, numbered from 1, and stops at the first number that has none. It
// has to run before the next call on the handle, which would clear them.
std::vector<DiagnosticRecord> Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<DiagnosticRecord> out;
  for (SQLSMALLINT i = 1; i <= 8; ++i) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {0};
    SQLSMALLINT length = 0;
    SQLRETURN r = SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length);
    if (!SQL_SUCCEEDED(r)) break;
    DiagnosticRecord rec;
    rec.sqlState = reinterpret_cast<const char*>(state);
    rec.nativeError = native;
    rec.message = reinterpret_cast<const char*>(message);
    out.push_back(std::move(rec));
  }
  return out;
}

[[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, const char* fallback) {
  throw DatabaseError(Diagnostics(type, handle), fallback);
}

}  // namespace

BoundStatement::BoundStatement(Connection& connection, std::string_view sql,
                               std::vector<SqlParam> params)
    : params_(std::move(params)), lengths_(params_.size(), 0) {
  if (!connection.IsOpen()) throw DatabaseError("the connection is not open", "08003");
  SQLHDBC dbc = static_cast<SQLHDBC>(connection.NativeHandle());
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
    Fail(SQL_HANDLE_DBC, dbc, "cannot allocate a statement handle");
  stmt_ = stmt;
  // A constructor that throws gets no destructor call, so the catch below frees the handle, after
  // Fail has read its diagnostics.
  try {
    std::string text(sql);
    if (!SQL_SUCCEEDED(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                                  static_cast<SQLINTEGER>(text.size()))))
      Fail(SQL_HANDLE_STMT, stmt, "the statement cannot be prepared");
    for (std::size_t i = 0; i < params_.size(); ++i) {
      const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
      SQLRETURN r;
      if (auto* s = std::get_if<std::string>(&params_[i])) {
        lengths_[i] = static_cast<SQLLEN>(s->size());
        // A column size of 0 is refused by some drivers, also for an empty text.
        SQLULEN size = s->empty() ? 1 : s->size();
        // ODBC keeps the addresses of the text and of its length until SQLExecute, so neither
        // vector may grow or change from here on.
        r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size, 0,
                             s->data(), static_cast<SQLLEN>(s->size()), &lengths_[i]);
      } else {
        long long& v = std::get<long long>(params_[i]);
        lengths_[i] = 0;
        r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &v,
                             0, &lengths_[i]);
      }
      if (!SQL_SUCCEEDED(r)) Fail(SQL_HANDLE_STMT, stmt, "a parameter cannot be bound");
    }
    SQLRETURN r = SQLExecute(stmt);
    // SQL_NO_DATA: a searched update or delete that touched no row.
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA)
      Fail(SQL_HANDLE_STMT, stmt, "the statement failed");
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt_ = nullptr;
    throw;
  }
}

BoundStatement::~BoundStatement() {
  if (stmt_ == nullptr) return;
  SQLHSTMT stmt = static_cast<SQLHSTMT>(stmt_);
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

bool BoundStatement::Next() {
  SQLHSTMT stmt = static_cast<SQLHSTMT>(stmt_);
  SQLSMALLINT columns = 0;
  // A statement without result columns, such as an insert, ends here as having no row; a fetch
  // from it would be an error.
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) || columns == 0) return false;
  SQLRETURN r = SQLFetch(stmt);
  if (r == SQL_NO_DATA) return false;
  if (!SQL_SUCCEEDED(r)) Fail(SQL_HANDLE_STMT, stmt, "a row cannot be read");
  return true;
}

std::string BoundStatement::Text(int column) {
  SQLHSTMT stmt = static_cast<SQLHSTMT>(stmt_);
  std::string value;
  char buffer[512];
  for (;;) {
    SQLLEN indicator = 0;
    // The indicator gives the bytes left before this call. A value of 1200 bytes comes as 511
    // (indicator 1200), 511 (689) and 178 (178); the last byte of a full buffer is the terminating
    // zero.
    SQLRETURN r = SQLGetData(stmt, static_cast<SQLUSMALLINT>(column + 1), SQL_C_CHAR, buffer,
                             sizeof buffer, &indicator);
    if (r == SQL_NO_DATA) break;  // the whole value has been read
    if (!SQL_SUCCEEDED(r)) Fail(SQL_HANDLE_STMT, stmt, "a value cannot be read");
    // The caller cannot tell NULL from an empty text.
    if (indicator == SQL_NULL_DATA) return std::string();
    // The buffer holds a zero-terminated piece; a piece that filled it is
    // followed by more (SQL_SUCCESS_WITH_INFO, 01004).
    const bool more = r == SQL_SUCCESS_WITH_INFO &&
                      (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer));
    if (more) {
      value.append(buffer, sizeof buffer - 1);
    } else {
      value.append(buffer, static_cast<std::size_t>(indicator));
      break;
    }
  }
  return value;
}

void ExecuteBound(Connection& connection, std::string_view sql, std::vector<SqlParam> params) {
  // The constructor runs the statement; the object lives on only to free its handle.
  BoundStatement statement(connection, sql, std::move(params));
}

}  // namespace zel::tasks_detail
