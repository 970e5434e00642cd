// Connection: open from a connection text without prompts, execute no-rows statements.
#include "odbc_internal.h"
#include "wide_text.h"
#include "zel/gbk.h"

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

Connection::Connection(std::string_view connectText, int loginTimeoutSeconds) {
  Open(connectText, loginTimeoutSeconds);
}

Connection::~Connection() { Close(); }

Connection::Connection(Connection&& other) noexcept
    : dbc_(std::exchange(other.dbc_, nullptr)),
      env_(std::exchange(other.env_, nullptr)),
      getDataExtensions_(std::exchange(other.getDataExtensions_, -1)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Close();
    dbc_ = std::exchange(other.dbc_, nullptr);
    env_ = std::exchange(other.env_, nullptr);
    getDataExtensions_ = std::exchange(other.getDataExtensions_, -1);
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
  WideText text(WithoutEmptyCredentials(connectText));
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
}

void Connection::Close() noexcept {
  if (dbc_ == nullptr) return;
  SQLHDBC dbc = static_cast<SQLHDBC>(dbc_);
  dbc_ = nullptr;
  getDataExtensions_ = -1;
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
  SQLRETURN r = SQLExecDirectW(stmt, text.data(), static_cast<SQLINTEGER>(text.size()));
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
