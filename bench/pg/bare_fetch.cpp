// The driver alone: connects with the given text through unixODBC's wide
// calls, runs the select, binds every column as text in column-wise arrays of
// 500 rows (a divisor of the driver's blocks of 10000 rows), numbers as narrow
// text (SQL_C_CHAR) and the rest as UTF-16 (SQL_C_WCHAR), as a Run's result
// set does, and fetches every row without looking at the values. Prints
//   rows=<n> seconds=<s> peak_rss_kb=<k>
// The time counts the connect, the select and the fetch.
// Usage: zel_bench_pg_bare CONNECT_TEXT SELECT
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr SQLULEN kRows = 500;      // rows per fetch, a divisor of the block
constexpr SQLLEN kUnits = 256 + 1;  // UTF-16 units per value, its NUL included

// ASCII text as UTF-16 (the connect text and the select of the benchmark).
std::vector<SQLWCHAR> Wide(std::string_view text) {
  std::vector<SQLWCHAR> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

bool IsNumber(SQLSMALLINT type) {
  for (SQLSMALLINT t : {SQL_NUMERIC, SQL_DECIMAL, SQL_INTEGER, SQL_SMALLINT, SQL_FLOAT, SQL_REAL,
                        SQL_DOUBLE, SQL_TINYINT, SQL_BIGINT})
    if (type == t) return true;
  return false;
}

int Fail(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  SQLCHAR state[6] = {0}, message[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  std::fprintf(stderr, "error: %s: %s %s\n", what, state, message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CONNECT_TEXT SELECT\n", argv[0]);
    return 2;
  }
  const double start = Now();
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::vector<SQLWCHAR> connect = Wide(argv[1]);
  if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, connect.data(), SQL_NTS, nullptr, 0, nullptr,
                                       SQL_DRIVER_NOPROMPT)))
    return Fail(SQL_HANDLE_DBC, dbc, "connect");
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  std::vector<SQLWCHAR> select = Wide(argv[2]);
  if (!SQL_SUCCEEDED(SQLExecDirectW(stmt, select.data(), SQL_NTS)))
    return Fail(SQL_HANDLE_STMT, stmt, "select");
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  const std::size_t n = columns > 0 ? static_cast<std::size_t>(columns) : 0;
  std::vector<SQLWCHAR> values(n * kRows * static_cast<std::size_t>(kUnits));
  std::vector<SQLLEN> lengths(n * kRows);
  SQLULEN fetched = 0;
  SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN),
                  0);
  SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0);
  SQLSetStmtAttrW(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  for (std::size_t c = 0; c < n; ++c) {
    SQLLEN type = 0;
    SQLColAttributeW(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_DESC_CONCISE_TYPE, nullptr, 0,
                     nullptr, &type);
    SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1),
               IsNumber(static_cast<SQLSMALLINT>(type)) ? SQL_C_CHAR : SQL_C_WCHAR,
               values.data() + c * kRows * static_cast<std::size_t>(kUnits),
               kUnits * static_cast<SQLLEN>(sizeof(SQLWCHAR)), lengths.data() + c * kRows);
  }
  long long rows = 0;
  while (true) {
    const SQLRETURN r = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
    if (r == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(r)) return Fail(SQL_HANDLE_STMT, stmt, "fetch");
    rows += static_cast<long long>(fetched);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  const double seconds = Now() - start;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("rows=%lld seconds=%.3f peak_rss_kb=%ld\n", rows, seconds, ru.ru_maxrss);
  return 0;
}
