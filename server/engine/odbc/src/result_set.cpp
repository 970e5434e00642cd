// ResultSet: forward-only select results read as text through bound row arrays.
//
// Fetch plan, decided when the result set is opened:
//  - Every column gets a text buffer sized from its description (at least
//    kMinBuffer, at most kMaxBuffer bytes); the buffers of all columns are laid
//    out for `rowsPerFetch` rows (column-wise binding).
//  - A value that does not fit its buffer (and a column left unbound) is read
//    again whole with SQLGetData, in pieces. Buffers are kept small on purpose:
//    some drivers pad the whole buffer on every fetch, so a large buffer costs
//    on every row while a re-read costs only on the rare long value.
//  - Several rows per fetch only when the driver can read a value of any row of
//    the block again (SQL_GD_BLOCK and SQL_GD_BOUND); otherwise one row per
//    fetch, where SQL_GD_BOUND suffices. A driver without SQL_GD_BOUND gets
//    long columns unbound (and, without SQL_GD_ANY_COLUMN, every column after
//    the first unbound one), read with SQLGetData in column order.
#include "odbc_internal.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zel {

using namespace odbc_detail;

namespace {

constexpr SQLLEN kMinBuffer = 32;          // covers every number's text
constexpr SQLLEN kMaxBuffer = 256;         // longer values are read again whole
constexpr std::size_t kBlockBytes = 1 << 20;  // buffer space of one block
constexpr std::size_t kMaxRowsPerFetch = 512;
constexpr SQLLEN kFirstPiece = 1024;       // first SQLGetData piece of a long value
constexpr SQLLEN kMaxPiece = 1 << 20;

bool IsBinaryType(SQLSMALLINT t) {
  return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

bool IsWideType(SQLSMALLINT t) {
  return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

// Bytes the text of a value of this column should take, 0 when not known.
SQLLEN EstimateTextBytes(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT type, SQLULEN size) {
  SQLLEN display = 0, octet = 0;
  SQLColAttribute(stmt, col, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display);
  SQLColAttribute(stmt, col, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octet);
  SQLLEN est = 0;
  SQLLEN sz = size > static_cast<SQLULEN>(1) << 30 ? 0 : static_cast<SQLLEN>(size);
  if (IsBinaryType(type)) {
    est = std::max(sz, octet) * 2;  // as hexadecimal text
  } else {
    est = std::max({display, octet, IsWideType(type) ? sz * 2 : sz});
  }
  return est > 0 ? est : 0;
}

}  // namespace

struct ResultSet::Impl {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  std::vector<std::string> names;

  struct Column {
    SQLLEN bufLen = 0;  // bytes per row slot, terminating NUL included; 0 = unbound
    char* buf = nullptr;
    SQLLEN* ind = nullptr;
  };
  std::vector<Column> cols;
  std::vector<char> storage;
  std::vector<SQLLEN> indicators;
  std::vector<SQLUSMALLINT> rowStatus;
  SQLULEN rowsFetched = 0;  // written by the driver at every fetch
  std::size_t rowsPerFetch = 1;
  bool reread = false;  // the driver can read a bound value again

  std::size_t pos = 0;  // current row within the block
  bool eof = true;
  std::int64_t rowsSeen = 0;

  // Values of the current row that were read whole with SQLGetData.
  enum : char { kFromBuffer = 0, kWhole = 1, kNull = 2 };
  std::vector<char> wholeState;
  std::vector<std::string> whole;
  bool anyWhole = false;

  void Free() noexcept {
    FreeStatement(stmt);
    stmt = SQL_NULL_HSTMT;
    names.clear();
    cols.clear();
    storage.clear();
    storage.shrink_to_fit();
    indicators.clear();
    rowStatus.clear();
    whole.clear();
    wholeState.clear();
    anyWhole = false;
    eof = true;
    rowsSeen = 0;
    pos = 0;
    rowsFetched = 0;
    rowsPerFetch = 1;
  }

  [[noreturn]] void Fail(const std::string& fallback) {
    auto records = Diagnostics(SQL_HANDLE_STMT, stmt);
    eof = true;
    throw DatabaseError(std::move(records), fallback);
  }

  void Plan(const Connection& connection);
  bool FetchBlock();
  void ResolveRow();
  void ReadWhole(std::size_t c);
};

void ResultSet::Impl::Plan(const Connection& connection) {
  SQLSMALLINT n = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &n))) Fail("cannot count the result columns");
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  names.resize(count);
  cols.assign(count, Column{});
  whole.assign(count, std::string());
  wholeState.assign(count, kFromBuffer);

  const unsigned gd = connection.GetDataExtensions();
  reread = (gd & SQL_GD_BOUND) != 0;
  const bool anyColumn = (gd & SQL_GD_ANY_COLUMN) != 0;

  bool unboundSeen = false;
  std::size_t rowBytes = 0;
  for (std::size_t c = 0; c < count; ++c) {
    const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(c + 1);
    std::string name(256, '\0');
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(stmt, col, reinterpret_cast<SQLCHAR*>(name.data()),
                                      static_cast<SQLSMALLINT>(name.size()), &nameLen, &type,
                                      &size, &digits, &nullable)))
      Fail("cannot describe a result column");
    if (nameLen >= static_cast<SQLSMALLINT>(name.size())) {
      name.assign(static_cast<std::size_t>(nameLen) + 1, '\0');
      SQLDescribeCol(stmt, col, reinterpret_cast<SQLCHAR*>(name.data()),
                     static_cast<SQLSMALLINT>(name.size()), &nameLen, &type, &size, &digits,
                     &nullable);
    }
    name.resize(std::min<std::size_t>(nameLen > 0 ? nameLen : 0, name.size()));
    names[c] = std::move(name);

    const SQLLEN est = EstimateTextBytes(stmt, col, type, size);
    const bool fits = est > 0 && est <= kMaxBuffer;
    SQLLEN bytes = 0;
    if (reread) {
      bytes = std::clamp(est > 0 ? est : kMaxBuffer, kMinBuffer, kMaxBuffer) + 1;
    } else if (fits && !(unboundSeen && !anyColumn)) {
      bytes = std::max(est, kMinBuffer) + 1;
    }
    if (bytes == 0) unboundSeen = true;
    cols[c].bufLen = bytes;
    rowBytes += static_cast<std::size_t>(bytes);
  }

  // Several rows per fetch only where any value of the block can be read again.
  bool allBound = !unboundSeen;
  if (reread && allBound && (gd & SQL_GD_BLOCK) != 0 && rowBytes > 0) {
    rowsPerFetch = std::clamp<std::size_t>(kBlockBytes / rowBytes, 1, kMaxRowsPerFetch);
  } else {
    rowsPerFetch = 1;
  }
  if (rowsPerFetch > 1) {
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                      reinterpret_cast<SQLPOINTER>(rowsPerFetch), 0))) {
      rowsPerFetch = 1;
    } else {
      // The driver may have chosen another size (01S02); use what it took.
      SQLULEN actual = 0;
      if (SQL_SUCCEEDED(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &actual, 0, nullptr)) &&
          actual >= 1 && actual <= rowsPerFetch)
        rowsPerFetch = actual;
    }
  }

  storage.assign(rowBytes * rowsPerFetch, '\0');
  indicators.assign(count * rowsPerFetch, 0);
  rowStatus.assign(rowsPerFetch, SQL_ROW_SUCCESS);
  SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, rowStatus.data(), 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched, 0);

  char* p = storage.data();
  for (std::size_t c = 0; c < count; ++c) {
    Column& col = cols[c];
    col.ind = indicators.data() + c * rowsPerFetch;
    if (col.bufLen == 0) continue;
    col.buf = p;
    p += static_cast<std::size_t>(col.bufLen) * rowsPerFetch;
    if (!SQL_SUCCEEDED(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, col.buf,
                                  col.bufLen, col.ind)))
      Fail("cannot bind a result column");
  }
}

bool ResultSet::Impl::FetchBlock() {
  rowsFetched = 0;
  SQLRETURN r = rowsPerFetch > 1 ? SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0) : SQLFetch(stmt);
  if (r == SQL_NO_DATA) {
    eof = true;
    return false;
  }
  if (!SQL_SUCCEEDED(r)) Fail("cannot fetch a row");
  if (rowsFetched == 0) rowsFetched = 1;  // a driver that ignores the count pointer
  pos = 0;
  return true;
}

void ResultSet::Impl::ReadWhole(std::size_t c) {
  std::string& out = whole[c];
  out.clear();
  const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(c + 1);
  SQLLEN piece = kFirstPiece;
  while (true) {
    const std::size_t old = out.size();
    out.resize(old + static_cast<std::size_t>(piece));
    SQLLEN ind = 0;
    SQLRETURN r = SQLGetData(stmt, col, SQL_C_CHAR, out.data() + old, piece, &ind);
    if (r == SQL_NO_DATA) {  // every piece has been read
      out.resize(old);
      break;
    }
    if (!SQL_SUCCEEDED(r)) {
      out.clear();
      Fail("cannot read a column value");
    }
    if (ind == SQL_NULL_DATA) {
      out.clear();
      wholeState[c] = kNull;
      return;
    }
    const bool truncated = r == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind >= piece);
    if (!truncated) {
      std::size_t got = ind >= 0 ? std::min<std::size_t>(static_cast<std::size_t>(ind),
                                                         static_cast<std::size_t>(piece - 1))
                                 : std::strlen(out.data() + old);
      out.resize(old + got);
      break;
    }
    out.resize(old + static_cast<std::size_t>(piece - 1));
    // Ask for exactly the rest when the driver said how much there is.
    if (ind != SQL_NO_TOTAL)
      piece = std::min<SQLLEN>(ind - (piece - 1) + 1, kMaxPiece);
    else
      piece = std::min<SQLLEN>(piece * 2, kMaxPiece);
    if (piece < 2) piece = 2;
  }
  wholeState[c] = kWhole;
}

void ResultSet::Impl::ResolveRow() {
  if (rowsPerFetch > 1 && rowStatus[pos] == SQL_ROW_ERROR) Fail("cannot fetch a row");
  if (anyWhole) {
    std::fill(wholeState.begin(), wholeState.end(), kFromBuffer);
    anyWhole = false;
  }
  bool positioned = rowsPerFetch == 1;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const Column& col = cols[c];
    if (col.bufLen != 0) {
      const SQLLEN n = col.ind[pos];
      if (n == SQL_NULL_DATA || (n >= 0 && n < col.bufLen)) continue;
      if (!reread) {
        eof = true;
        throw DatabaseError("value of column " + names[c] + " is longer than " +
                                std::to_string(col.bufLen - 1) +
                                " bytes and the driver cannot read it again",
                            "01004");
      }
    }
    if (!positioned) {
      if (!SQL_SUCCEEDED(SQLSetPos(stmt, static_cast<SQLSETPOSIROW>(pos + 1), SQL_POSITION,
                                   SQL_LOCK_NO_CHANGE)))
        Fail("cannot position on a row");
      positioned = true;
    }
    ReadWhole(c);
    anyWhole = true;
  }
}

ResultSet::ResultSet() noexcept = default;

ResultSet::ResultSet(Connection& connection, std::string_view select) { Open(connection, select); }

ResultSet::~ResultSet() { Close(); }

ResultSet::ResultSet(ResultSet&& other) noexcept = default;

ResultSet& ResultSet::operator=(ResultSet&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

void ResultSet::Open(Connection& connection, std::string_view select) {
  Close();
  if (!impl_) impl_ = std::make_unique<Impl>();
  if (!connection.IsOpen()) throw DatabaseError("the connection is not open", "08003");
  SQLHDBC dbc = static_cast<SQLHDBC>(connection.NativeHandle());
  Impl& m = *impl_;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m.stmt))) {
    m.stmt = SQL_NULL_HSTMT;
    ThrowDiagnostics(SQL_HANDLE_DBC, dbc, "cannot allocate a statement handle");
  }
  try {
    SQLSetStmtAttr(m.stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLSetStmtAttr(m.stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
    std::string text(select);
    SQLRETURN r = SQLExecDirect(m.stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                                static_cast<SQLINTEGER>(text.size()));
    if (r == SQL_NO_DATA) {  // a statement without a result set
      m.eof = true;
      return;
    }
    if (!SQL_SUCCEEDED(r)) m.Fail("the select failed");
    m.Plan(connection);
    m.eof = m.cols.empty();
    if (!m.eof && m.FetchBlock()) {
      m.rowsSeen = 1;
      m.ResolveRow();
    }
  } catch (...) {
    m.Free();
    throw;
  }
}

bool ResultSet::IsOpen() const noexcept { return impl_ && impl_->stmt != SQL_NULL_HSTMT; }

void ResultSet::Close() noexcept {
  if (impl_) impl_->Free();
}

void ResultSet::Step() {
  if (!impl_ || impl_->eof || impl_->stmt == SQL_NULL_HSTMT) return;
  Impl& m = *impl_;
  if (m.pos + 1 < m.rowsFetched) {
    ++m.pos;
  } else if (!m.FetchBlock()) {
    return;
  }
  ++m.rowsSeen;
  m.ResolveRow();
}

bool ResultSet::IsEof() const noexcept { return !impl_ || impl_->eof; }

int ResultSet::ColumnCount() const noexcept {
  return impl_ ? static_cast<int>(impl_->cols.size()) : 0;
}

const std::string& ResultSet::ColumnName(int column) const {
  if (!impl_ || column < 0 || static_cast<std::size_t>(column) >= impl_->names.size())
    throw std::out_of_range("result column out of range");
  return impl_->names[static_cast<std::size_t>(column)];
}

std::string_view ResultSet::ValueView(int column) const {
  if (!impl_ || column < 0 || static_cast<std::size_t>(column) >= impl_->cols.size())
    throw std::out_of_range("result column out of range");
  const Impl& m = *impl_;
  if (m.eof) return {};
  const std::size_t c = static_cast<std::size_t>(column);
  if (m.anyWhole && m.wholeState[c] != Impl::kFromBuffer)
    return m.wholeState[c] == Impl::kWhole ? std::string_view(m.whole[c]) : std::string_view();
  const Impl::Column& col = m.cols[c];
  const SQLLEN n = col.ind[m.pos];
  if (n == SQL_NULL_DATA) return {};
  return std::string_view(col.buf + m.pos * static_cast<std::size_t>(col.bufLen),
                          static_cast<std::size_t>(n));
}

bool ResultSet::IsNull(int column) const {
  if (!impl_ || column < 0 || static_cast<std::size_t>(column) >= impl_->cols.size())
    throw std::out_of_range("result column out of range");
  const Impl& m = *impl_;
  if (m.eof) return false;
  const std::size_t c = static_cast<std::size_t>(column);
  if (m.anyWhole && m.wholeState[c] != Impl::kFromBuffer) return m.wholeState[c] == Impl::kNull;
  return m.cols[c].ind[m.pos] == SQL_NULL_DATA;
}

std::int64_t ResultSet::RowsSeen() const noexcept { return impl_ ? impl_->rowsSeen : 0; }

std::size_t ResultSet::RowsPerFetch() const noexcept { return impl_ ? impl_->rowsPerFetch : 1; }

}  // namespace zel
