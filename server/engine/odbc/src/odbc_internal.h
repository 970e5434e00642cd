// Private to zel_odbc: the shared environment handle and diagnostics helpers.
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

// The process-wide environment handle (ODBC 3), made on first use. Throws
// DatabaseError when the driver manager cannot give one.
SQLHENV SharedEnvironment();

// Every diagnostic record of the handle.
std::vector<DiagnosticRecord> Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// Throws DatabaseError built from the handle's diagnostics, or from fallback
// when the handle has none.
[[noreturn]] void ThrowDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle,
                                   const std::string& fallback);

// Frees a statement handle, ignoring failures.
void FreeStatement(SQLHSTMT stmt) noexcept;

}  // namespace zel::odbc_detail
