// Private to zel_odbc: environment handles and diagnostics helpers.
#pragma once

#ifndef ZEL_ODBC_INTERNAL
#error "odbc_internal.h is private to the zel_odbc library"
#endif

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "zel/engine/odbc.h"

namespace zel::odbc_detail {

// A new environment handle (ODBC 3), for the caller to free. Throws
// DatabaseError when the driver manager cannot give one.
SQLHENV NewEnvironment();
// Frees an environment of NewEnvironment (nothing for SQL_NULL_HENV).
void FreeEnvironment(SQLHENV env) noexcept;

// A connection handle of env, or SQL_NULL_HDBC when the driver manager gives
// none. Texts to and from a driver without the wide calls are converted by the
// driver manager with a converter it picks, from the thread's locale, when the
// handle is made and when it connects; UTF8Locale keeps that converter UTF-8
// (every such driver on Linux speaks UTF-8) whatever the process locale is.
SQLHDBC AllocConnection(SQLHENV env);

// While alive, the calling thread's character type locale is a UTF-8 one; the
// previous one comes back at the end. Other threads are not affected.
class Utf8Locale {
 public:
  Utf8Locale() noexcept;
  ~Utf8Locale();
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  void* previous_ = nullptr;
};

// Every diagnostic record of the handle.
std::vector<DiagnosticRecord> Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// Throws DatabaseError built from the handle's diagnostics, or from fallback
// when the handle has none.
[[noreturn]] void ThrowDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle,
                                   const std::string& fallback);

// Frees a statement handle, ignoring failures.
void FreeStatement(SQLHSTMT stmt) noexcept;

}  // namespace zel::odbc_detail
