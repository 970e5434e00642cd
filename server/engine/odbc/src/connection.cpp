// Connection: open from a connection text without prompts, execute no-rows statements.
#include "odbc_internal.h"
#include "wide_text.h"
#include "zel/engine/odbc_installer.h"
#include "zel/gbk.h"

#include <initializer_list>
#include <iterator>
#include <utility>

namespace zel {

using namespace odbc_detail;

std::string WithoutEmptyCredentials(std::string_view connectText) {
  std::string out;
  std::size_t pos = 0;
  while (pos <= connectText.size()) {
    std::size_t end = connectText.find(';', pos);
    if (end == std::string_view::npos) end = connectText.size();
    const std::string_view attribute = connectText.substr(pos, end - pos);
    const std::size_t eq = attribute.find('=');
    const std::string_view key = Trim(attribute.substr(0, eq));
    const bool credential =
        eq != std::string_view::npos && (AsciiIEquals(key, "UID") || AsciiIEquals(key, "PWD"));
    if (credential && AsciiIEquals(key, "PWD") && eq + 1 < attribute.size()) {
      // A password runs to the end of the text and may itself hold ";".
      if (!out.empty()) out += ';';
      out.append(connectText.substr(pos));
      return out;
    }
    const bool empty = credential && Trim(attribute.substr(eq + 1)).empty();
    if (!attribute.empty() && !empty) {
      if (!out.empty()) out += ';';
      out.append(attribute);
    }
    pos = end + 1;
  }
  return out;
}

namespace {

// Calls visit(key, value) for each attribute of a connection text up to a
// non-empty password (which runs to the end of the text) until it returns
// false. A value in braces is given without them.
template <typename Visit>
void ForEachAttribute(std::string_view text, Visit visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(';', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view attribute = text.substr(pos, end - pos);
    const std::size_t eq = attribute.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view key = Trim(attribute.substr(0, eq));
      std::string_view value = Trim(attribute.substr(eq + 1));
      if (AsciiIEquals(key, "PWD") && !value.empty()) {
        visit(key, value);
        return;
      }
      if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
        value = value.substr(1, value.size() - 2);
      if (!visit(key, value)) return;
    }
    pos = end + 1;
  }
}

std::string AttributeValue(std::string_view text, std::string_view key) {
  std::string out;
  ForEachAttribute(text, [&](std::string_view k, std::string_view v) {
    if (!AsciiIEquals(k, key)) return true;
    out = std::string(v);
    return false;
  });
  return out;
}

bool NamesAny(std::string_view text, std::initializer_list<std::string_view> keys) {
  bool found = false;
  ForEachAttribute(text, [&](std::string_view k, std::string_view) {
    for (std::string_view key : keys)
      if (AsciiIEquals(k, key)) found = true;
    return !found;
  });
  return found;
}

}  // namespace

PgCursorOptions PgCursorOptionsLeftOpen(
    std::string_view connectText, const std::function<std::string(std::string_view)>& configured) {
  PgCursorOptions open;
  // psqlODBC's short names: B6 for UseDeclareFetch, A7 for Fetch; the compact
  // CX flags hold UseDeclareFetch among others.
  open.declareFetch = !NamesAny(connectText, {"UseDeclareFetch", "B6", "CX"}) &&
                      configured("UseDeclareFetch").empty();
  open.fetch =
      open.declareFetch && !NamesAny(connectText, {"Fetch", "A7"}) && configured("Fetch").empty();
  return open;
}

std::size_t RowsPerFetchInBlocks(std::size_t planned, std::size_t blockRows) {
  if (planned <= 1 || blockRows == 0) return planned;
  if (blockRows <= planned) return blockRows;
  for (std::size_t rows = planned; rows * 2 >= planned; --rows)
    if (blockRows % rows == 0) return rows;
  return planned;
}

bool IsPsqlOdbcLibrary(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return GbkAsciiLower(name).find("psqlodbc") != std::string::npos;
}

bool RefusesCursor(std::string_view statement) {
  const std::string text = GbkAsciiLower(statement);
  const auto isWord = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  int depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\'' || c == '"') {  // a literal or a quoted name ('' and "" stay inside)
      const std::size_t close = text.find(static_cast<char>(c), i + 1);
      i = close == std::string::npos ? text.size() : close + 1;
    } else if (text.compare(i, 2, "--") == 0) {
      const std::size_t eol = text.find('\n', i);
      i = eol == std::string::npos ? text.size() : eol + 1;
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t close = text.find("*/", i + 2);
      i = close == std::string::npos ? text.size() : close + 2;
    } else if (c == '$' && (i == 0 || !isWord(static_cast<unsigned char>(text[i - 1])))) {
      // A dollar-quoted literal: $$...$$ or $tag$...$tag$.
      std::size_t j = i + 1;
      while (j < text.size() && isWord(static_cast<unsigned char>(text[j])) && text[j] != '$') ++j;
      if (j < text.size() && text[j] == '$') {
        const std::string tag = text.substr(i, j - i + 1);
        const std::size_t close = text.find(tag, j + 1);
        i = close == std::string::npos ? text.size() : close + tag.size();
      } else {
        i = j;
      }
    } else if (GbkCharLen(text, i) == 2) {
      i += 2;  // a double-byte character, whose second byte may look like a letter
    } else if (isWord(c)) {
      std::size_t j = i;
      while (j < text.size() && isWord(static_cast<unsigned char>(text[j]))) ++j;
      const std::string_view word(text.data() + i, j - i);
      if ((word == "into" && depth == 0) || word == "insert" || word == "update" ||
          word == "delete" || word == "merge")
        return true;
      i = j;
    } else {
      if (c == '(') ++depth;
      if (c == ')' && depth > 0) --depth;
      ++i;
    }
  }
  return false;
}

namespace {

// psqlODBC's own connection attributes for its UseDeclareFetch and Fetch options.
constexpr SQLINTEGER kPgUseDeclareFetch = 65539;
constexpr SQLINTEGER kPgFetch = 65541;

// The driver a connection text names, as the driver manager picks it.
std::string DriverName(std::string_view connectText) {
  std::string driver = AttributeValue(connectText, "DRIVER");
  if (!driver.empty() || !AttributeValue(connectText, "FILEDSN").empty()) return driver;
  const std::string dsn = AttributeValue(connectText, "DSN");
  return DataSourceAttribute(dsn.empty() ? "Default" : dsn, "Driver");
}

bool IsPsqlOdbc(SQLHDBC dbc) {
  SQLWCHAR name[128] = {0};
  SQLSMALLINT bytes = 0;
  if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DRIVER_NAME, name, sizeof name, &bytes))) return false;
  std::string ascii;
  for (std::size_t i = 0; i < std::size(name) && name[i] != 0; ++i)
    ascii += name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
  return IsPsqlOdbcLibrary(ascii);
}

// Sets psqlODBC's cursor options the user has left open; true when the
// connection then reads through a cursor.
bool SetPgCursorOptions(SQLHDBC dbc, std::string_view connectText) {
  const std::string dsn = AttributeValue(connectText, "DSN");
  const std::string driver = DriverName(connectText);
  const PgCursorOptions open = PgCursorOptionsLeftOpen(connectText, [&](std::string_view key) {
    std::string value = dsn.empty() ? std::string() : DataSourceAttribute(dsn, key);
    return value.empty() && !driver.empty() ? DriverAttribute(driver, key) : value;
  });
  if (open.declareFetch) {
    if (open.fetch)
      SQLSetConnectAttrW(dbc, kPgFetch,
                         reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(kPgFetchRows)), 0);
    SQLSetConnectAttrW(dbc, kPgUseDeclareFetch, reinterpret_cast<SQLPOINTER>(1), 0);
  }
  SQLINTEGER on = 0;
  return SQL_SUCCEEDED(SQLGetConnectAttrW(dbc, kPgUseDeclareFetch, &on, sizeof on, nullptr)) &&
         on != 0;
}

}  // namespace

Connection::Connection(std::string_view connectText, int loginTimeoutSeconds) {
  Open(connectText, loginTimeoutSeconds);
}

Connection::~Connection() { Close(); }

Connection::Connection(Connection&& other) noexcept
    : dbc_(std::exchange(other.dbc_, nullptr)),
      env_(std::exchange(other.env_, nullptr)),
      getDataExtensions_(std::exchange(other.getDataExtensions_, -1)),
      cursorReads_(std::exchange(other.cursorReads_, false)),
      cursorBlockRows_(std::exchange(other.cursorBlockRows_, 0)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Close();
    dbc_ = std::exchange(other.dbc_, nullptr);
    env_ = std::exchange(other.env_, nullptr);
    getDataExtensions_ = std::exchange(other.getDataExtensions_, -1);
    cursorReads_ = std::exchange(other.cursorReads_, false);
    cursorBlockRows_ = std::exchange(other.cursorBlockRows_, 0);
  }
  return *this;
}

void Connection::Open(std::string_view connectText, int loginTimeoutSeconds) {
  Close();
  // Every connection has an environment of its own. Some drivers keep the
  // connections of an environment in a list that their connect and
  // disconnect change without a lock (the SQLite3 driver does): threads that
  // connect or disconnect at once on one environment break it, and a thread
  // then loops in the driver for ever or crashes. A lock around those calls
  // is no cure, since a connect may wait for a database lock held by a thread
  // that is about to disconnect.
  const SQLHENV env = NewEnvironment();
  SQLHDBC dbc = AllocConnection(env);
  if (dbc == SQL_NULL_HDBC) {
    auto records = Diagnostics(SQL_HANDLE_ENV, env);
    FreeEnvironment(env);
    throw DatabaseError(std::move(records), "cannot allocate a connection handle");
  }
  if (loginTimeoutSeconds > 0) {
    SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
  }
  const std::string connect = WithoutEmptyCredentials(connectText);
  WideText text(connect);
  SQLRETURN r;
  {
    Utf8Locale utf8;  // see AllocConnection
    r = SQLDriverConnectW(dbc, nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()), nullptr,
                          0, nullptr, SQL_DRIVER_NOPROMPT);
  }
  if (!SQL_SUCCEEDED(r)) {
    auto records = Diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    FreeEnvironment(env);
    throw DatabaseError(std::move(records), "cannot connect to the data source");
  }
  dbc_ = dbc;
  env_ = env;
  getDataExtensions_ = -1;
  cursorReads_ = IsPsqlOdbc(dbc) && SetPgCursorOptions(dbc, connect);
  cursorBlockRows_ = 0;
  SQLINTEGER fetch = 0;
  if (cursorReads_ &&
      SQL_SUCCEEDED(SQLGetConnectAttrW(dbc, kPgFetch, &fetch, sizeof fetch, nullptr)) && fetch > 0)
    cursorBlockRows_ = static_cast<std::size_t>(fetch);
}

void Connection::SetCursorReads(bool on) const noexcept {
  if (!cursorReads_ || dbc_ == nullptr) return;
  SQLSetConnectAttrW(static_cast<SQLHDBC>(dbc_), kPgUseDeclareFetch,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(on ? 1 : 0)), 0);
}

void Connection::Close() noexcept {
  if (dbc_ == nullptr) return;
  SQLHDBC dbc = static_cast<SQLHDBC>(dbc_);
  dbc_ = nullptr;
  getDataExtensions_ = -1;
  cursorReads_ = false;
  cursorBlockRows_ = 0;
  if (!SQL_SUCCEEDED(SQLDisconnect(dbc))) {
    // An open transaction keeps some drivers from disconnecting: roll it back.
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  FreeEnvironment(static_cast<SQLHENV>(std::exchange(env_, nullptr)));
}

void Connection::Execute(std::string_view statement) {
  if (dbc_ == nullptr) throw DatabaseError("the connection is not open", "08003");
  SQLHDBC dbc = static_cast<SQLHDBC>(dbc_);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
    ThrowDiagnostics(SQL_HANDLE_DBC, dbc, "cannot allocate a statement handle");
  WideText text(statement);
  const bool whole = cursorReads_ && RefusesCursor(statement);
  if (whole) SetCursorReads(false);
  SQLRETURN r = SQLExecDirectW(stmt, text.data(), static_cast<SQLINTEGER>(text.size()));
  if (whole) SetCursorReads(true);
  // SQL_NO_DATA: a searched update or delete that touched no row.
  if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) {
    auto records = Diagnostics(SQL_HANDLE_STMT, stmt);
    FreeStatement(stmt);
    throw DatabaseError(std::move(records), "the statement failed");
  }
  FreeStatement(stmt);
}

unsigned Connection::GetDataExtensions() const {
  if (dbc_ == nullptr) return 0;
  if (getDataExtensions_ < 0) {
    SQLUINTEGER bits = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(static_cast<SQLHDBC>(dbc_), SQL_GETDATA_EXTENSIONS, &bits,
                                   sizeof bits, nullptr)))
      bits = 0;
    getDataExtensions_ = static_cast<long>(bits);
  }
  return static_cast<unsigned>(getDataExtensions_);
}

}  // namespace zel
