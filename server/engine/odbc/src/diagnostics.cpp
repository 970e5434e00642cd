// The shared environment handle, diagnostics and the database error.
#include "odbc_internal.h"

#include <algorithm>
#include <utility>

namespace zel {

DatabaseError::DatabaseError(std::string message, std::string sqlState, long nativeError)
    : std::runtime_error(std::move(message)), sqlState_(std::move(sqlState)),
      nativeError_(nativeError) {}

DatabaseError::DatabaseError(std::vector<DiagnosticRecord> records, std::string fallback)
    : std::runtime_error(records.empty() ? fallback : records.front().message),
      sqlState_(records.empty() ? std::string("HY000") : records.front().sqlState),
      nativeError_(records.empty() ? 0 : records.front().nativeError),
      records_(std::move(records)) {}

namespace odbc_detail {

namespace {

SQLHENV MakeEnvironment() {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw DatabaseError("cannot allocate an ODBC environment handle");
  SQLRETURN r = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                              reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(r)) {
    auto records = Diagnostics(SQL_HANDLE_ENV, env);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw DatabaseError(std::move(records), "cannot set ODBC version 3");
  }
  return env;
}

}  // namespace

SQLHENV SharedEnvironment() {
  // One handle for every connection: the driver manager keeps its driver list
  // per environment, so drivers are loaded once. Made once, thread-safely (a
  // failed attempt is retried by the next call), and deliberately never freed:
  // a thread still closing a connection while the process exits must not find
  // the environment gone.
  static const SQLHENV environment = MakeEnvironment();
  return environment;
}

std::vector<DiagnosticRecord> Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::vector<DiagnosticRecord> out;
  if (handle == SQL_NULL_HANDLE) return out;
  for (SQLSMALLINT i = 1; i < 50; ++i) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    std::string msg(512, '\0');
    SQLRETURN r = SQLGetDiagRec(handleType, handle, i, state, &native,
                                reinterpret_cast<SQLCHAR*>(msg.data()),
                                static_cast<SQLSMALLINT>(msg.size()), &len);
    if (r == SQL_NO_DATA || !SQL_SUCCEEDED(r)) break;
    if (len >= static_cast<SQLSMALLINT>(msg.size())) {
      // Too long for the first buffer: ask again with room for all of it.
      msg.assign(static_cast<std::size_t>(len) + 1, '\0');
      r = SQLGetDiagRec(handleType, handle, i, state, &native,
                        reinterpret_cast<SQLCHAR*>(msg.data()),
                        static_cast<SQLSMALLINT>(msg.size()), &len);
      if (!SQL_SUCCEEDED(r)) break;
    }
    msg.resize(std::min<std::size_t>(static_cast<std::size_t>(len), msg.size()));
    while (!msg.empty() && msg.back() == '\0') msg.pop_back();
    out.push_back({reinterpret_cast<const char*>(state), static_cast<long>(native), msg});
  }
  return out;
}

void ThrowDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& fallback) {
  throw DatabaseError(Diagnostics(handleType, handle), fallback);
}

void FreeStatement(SQLHSTMT stmt) noexcept {
  if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

}  // namespace odbc_detail
}  // namespace zel
