// Catalog access: tables and columns, each call with its own handles.
#include "zel/engine/odbc_catalog.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "odbc_internal.h"
#include "wide_text.h"

namespace zel {

using namespace odbc_detail;

namespace {

// Environment, connection and statement of one catalog action, all freed when
// the action ends, whatever way it ends.
class CatalogSession {
 public:
  // Builds the handles in the order ODBC demands: environment, connection, login, then statement.
  // The statement is ready for one catalogue call once this returns.
  CatalogSession(std::string_view dataSource, std::string_view user, std::string_view password) {
    env_ = NewEnvironment();
    dbc_ = AllocConnection(env_);
    if (dbc_ == SQL_NULL_HDBC)
      ThrowDiagnostics(SQL_HANDLE_ENV, env_, "cannot allocate a connection handle");
    // The time-out acts only on a login still to come, so it is set before SQLConnectW. The 5 is
    // the number itself passed in the pointer argument, not an address. The result is ignored, so
    // a driver that refuses the attribute can still connect.
    SQLSetConnectAttrW(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
    WideText dsn(dataSource), uid(user), pwd(password);
    // An empty user or password is passed as none, so that the data source's
    // own Username (and password) stay in force.
    Utf8Locale utf8;  // see AllocConnection
    SQLRETURN r =
        SQLConnectW(dbc_, dsn.data(), static_cast<SQLSMALLINT>(dsn.size()),
                    uid.size() ? uid.data() : nullptr, static_cast<SQLSMALLINT>(uid.size()),
                    pwd.size() ? pwd.data() : nullptr, static_cast<SQLSMALLINT>(pwd.size()));
    if (!SQL_SUCCEEDED(r))
      ThrowDiagnostics(SQL_HANDLE_DBC, dbc_, "cannot connect to the data source");
    connected_ = true;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_)))
      ThrowDiagnostics(SQL_HANDLE_DBC, dbc_, "cannot allocate a statement handle");
  }
  // Frees in reverse order of creation, since a connection handle cannot be freed while it is
  // still connected.
  ~CatalogSession() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    if (connected_) SQLDisconnect(dbc_);
    if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    FreeEnvironment(env_);
  }
  CatalogSession(const CatalogSession&) = delete;
  CatalogSession& operator=(const CatalogSession&) = delete;

  SQLHSTMT stmt() const { return stmt_; }
  // Reads the diagnostics held by the statement handle, so call it right after the failing call,
  // before another call on that handle replaces them.
  [[noreturn]] void Fail(const std::string& fallback) const {
    ThrowDiagnostics(SQL_HANDLE_STMT, stmt_, fallback);
  }

  // Fetches every row, one after another, calling row() after each.
  void FetchAll(const std::function<void()>& row) const {
    // Each fetch overwrites the bound buffers, so row() must copy what it wants to keep. Columns
    // have to be bound before this starts.
    while (true) {
      SQLRETURN r = SQLFetch(stmt_);
      if (r == SQL_NO_DATA) return;
      if (!SQL_SUCCEEDED(r)) Fail("cannot fetch a catalogue row");
      row();
    }
  }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool connected_ = false;
};

// A bound text column of a catalogue result.
struct TextColumn {
  static constexpr std::size_t kUnits = 1024;
  SQLWCHAR buf[kUnits] = {0};
  SQLLEN ind = 0;  // bytes
  // The driver keeps the addresses of buf and ind and writes to them on each fetch, so the object
  // must neither move nor die before the last fetch.
  void Bind(const CatalogSession& s, SQLUSMALLINT col) {
    if (!SQL_SUCCEEDED(SQLBindCol(s.stmt(), col, SQL_C_WCHAR, buf, sizeof buf, &ind)))
      s.Fail("cannot bind a catalogue column");
  }
  // A negative indicator other than NULL gives no length, so the text is taken up to its NUL.
  // Otherwise bytes become units, capped at what the buffer can hold: 20 bytes give 10 units, 3000
  // bytes give 1023.
  std::string Text() const {
    if (ind == SQL_NULL_DATA) return {};
    if (ind < 0) return GbkTextZ(buf, kUnits);
    return GbkText(
        buf, std::min<std::size_t>(static_cast<std::size_t>(ind) / sizeof(SQLWCHAR), kUnits - 1));
  }
};

// Check IsNull() before using value: on a NULL the driver sets only the indicator, and value may
// still hold an earlier row's number.
struct NumberColumn {
  SQLINTEGER value = 0;
  SQLLEN ind = 0;
  void Bind(const CatalogSession& s, SQLUSMALLINT col) {
    if (!SQL_SUCCEEDED(SQLBindCol(s.stmt(), col, SQL_C_SLONG, &value, sizeof value, &ind)))
      s.Fail("cannot bind a catalogue column");
  }
  bool IsNull() const { return ind == SQL_NULL_DATA; }
};

}  // namespace

std::vector<CatalogTable> ListTables(std::string_view dataSource, std::string_view user,
                                     std::string_view password) {
  CatalogSession s(dataSource, user, password);
  // Null arguments set no restriction on catalogue, schema, table name or type.
  if (!SQL_SUCCEEDED(SQLTablesW(s.stmt(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)))
    s.Fail("the tables catalogue failed");
  TextColumn name, type;
  // Positions 3 and 4 are fixed by ODBC for this result: TABLE_NAME and TABLE_TYPE.
  name.Bind(s, 3);
  type.Bind(s, 4);
  std::vector<CatalogTable> out;
  s.FetchAll([&] { out.push_back({name.Text(), type.Text()}); });
  return out;
}

std::vector<CatalogColumn> ListColumns(std::string_view dataSource, std::string_view user,
                                       std::string_view password, std::string_view table) {
  CatalogSession s(dataSource, user, password);
  WideText t(table);
  if (!SQL_SUCCEEDED(SQLColumnsW(s.stmt(), nullptr, 0, nullptr, 0, t.data(),
                                 static_cast<SQLSMALLINT>(t.size()), nullptr, 0)))
    s.Fail("the columns catalogue failed");
  TextColumn name, typeName;
  NumberColumn dataType, size, nullable;
  // The numbers are the ODBC positions of COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE and
  // NULLABLE.
  name.Bind(s, 4);
  dataType.Bind(s, 5);
  typeName.Bind(s, 6);
  size.Bind(s, 7);
  nullable.Bind(s, 11);
  std::vector<CatalogColumn> out;
  s.FetchAll([&] {
    CatalogColumn c;
    c.name = name.Text();
    c.dataType = dataType.IsNull() ? 0 : dataType.value;
    c.typeName = typeName.Text();
    c.length = size.IsNull() ? 0 : size.value;
    // Only a definite SQL_NO_NULLS makes this false; a NULL or SQL_NULLABLE_UNKNOWN counts as
    // nullable.
    c.nullable = nullable.IsNull() || nullable.value != SQL_NO_NULLS;
    out.push_back(std::move(c));
  });
  return out;
}

// The 0 that ListColumns stores for a NULL DATA_TYPE matches none of these codes, so such a column
// is not a character column.
bool IsCharacterType(int t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR ||
         t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

}  // namespace zel
