// Environment handles, diagnostics and the database error.
#include "odbc_internal.h"
#include "wide_text.h"
#include "zel/mutex.h"

#include <locale.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace zel {

DatabaseError::DatabaseError(std::string message, std::string sqlState, long nativeError)
    : std::runtime_error(message), sqlState_(std::move(sqlState)), nativeError_(nativeError) {}

DatabaseError::DatabaseError(std::vector<DiagnosticRecord> records, std::string fallback)
    : std::runtime_error(records.empty() ? fallback : records.front().message),
      sqlState_(records.empty() ? std::string("HY000") : records.front().sqlState),
      nativeError_(records.empty() ? 0 : records.front().nativeError),
      records_(std::move(records)) {}

namespace odbc_detail {

namespace {

// The driver manager reads its settings into static buffers when it makes
// an environment: environments are made and freed one at a time.
Mutex& EnvironmentMutex() {
  static Mutex m;
  return m;
}

}  // namespace

SQLHENV NewEnvironment() {
  MutexLock lock(EnvironmentMutex());
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw DatabaseError("cannot allocate an ODBC environment handle");
  SQLRETURN r =
      SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(r)) {
    auto records = Diagnostics(SQL_HANDLE_ENV, env);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw DatabaseError(std::move(records), "cannot set ODBC version 3");
  }
  return env;
}

void FreeEnvironment(SQLHENV env) noexcept {
  if (env == SQL_NULL_HENV) return;
  MutexLock lock(EnvironmentMutex());
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

namespace {

// One UTF-8 character type locale for the process, made on first use; null
// when the system has none (the thread's locale is then left alone).
locale_t Utf8CtypeLocale() {
  static const locale_t utf8 = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    }
    return static_cast<locale_t>(nullptr);
  }();
  return utf8;
}

}  // namespace

Utf8Locale::Utf8Locale() noexcept {
  if (locale_t utf8 = Utf8CtypeLocale()) previous_ = uselocale(utf8);
}

Utf8Locale::~Utf8Locale() {
  if (previous_) uselocale(static_cast<locale_t>(previous_));
}

SQLHDBC AllocConnection(SQLHENV env) {
  Utf8Locale utf8;
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) return SQL_NULL_HDBC;
  return dbc;
}

std::vector<DiagnosticRecord> Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::vector<DiagnosticRecord> out;
  if (handle == SQL_NULL_HANDLE) return out;
  for (SQLSMALLINT i = 1; i < 50; ++i) {
    SQLWCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;  // in characters
    std::vector<SQLWCHAR> msg(512, 0);
    SQLRETURN r = SQLGetDiagRecW(handleType, handle, i, state, &native, msg.data(),
                                 static_cast<SQLSMALLINT>(msg.size()), &len);
    if (r == SQL_NO_DATA || !SQL_SUCCEEDED(r)) break;
    if (len >= static_cast<SQLSMALLINT>(msg.size())) {
      // Too long for the first buffer: ask again with room for all of it.
      msg.assign(static_cast<std::size_t>(len) + 1, 0);
      r = SQLGetDiagRecW(handleType, handle, i, state, &native, msg.data(),
                         static_cast<SQLSMALLINT>(msg.size()), &len);
      if (!SQL_SUCCEEDED(r)) break;
    }
    const std::size_t n =
        std::min<std::size_t>(len > 0 ? static_cast<std::size_t>(len) : 0, msg.size());
    out.push_back({GbkTextZ(state, 5), static_cast<long>(native), GbkTextZ(msg.data(), n)});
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
