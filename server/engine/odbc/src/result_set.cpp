// ResultSet: forward-only select results read as text through bound row arrays.
//
// Fetch plan, decided when the result set is opened:
//  - Every column gets a UTF-16 text buffer (SQL_C_WCHAR) sized from its
//    description (at least kMinBuffer, at most kMaxBuffer characters); the
//    buffers of all columns are laid out for `rowsPerFetch` rows (column-wise
//    binding).
//  - A value that does not fit its buffer (and a column left unbound) is read
//    again whole with SQLGetData, in pieces. Buffers are kept small on purpose:
//    some drivers pad the whole buffer on every fetch, so a large buffer costs
//    on every row while a re-read costs only on the rare long value.
//  - Several rows per fetch only when the driver can read a value of any row of
//    the block again (SQL_GD_BLOCK and SQL_GD_BOUND); otherwise one row per
//    fetch, where SQL_GD_BOUND suffices. A driver without SQL_GD_BOUND gets
//    long columns unbound (and, without SQL_GD_ANY_COLUMN, every column after
//    the first unbound one), read with SQLGetData in column order.
//  - Each row is turned into GBK once, when it becomes the current row.
#include "odbc_internal.h"
#include "wide_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zel {

using namespace odbc_detail;

namespace {

// Buffer sizes are in UTF-16 units (characters of the BMP).
constexpr SQLLEN kMinBuffer = 32;             // covers every number's text
constexpr SQLLEN kMaxBuffer = 256;            // longer values are read again whole
constexpr std::size_t kBlockBytes = 2 << 20;  // buffer space of one block
constexpr std::size_t kMaxRowsPerFetch = 512;
constexpr SQLLEN kFirstPiece = 1024;  // first SQLGetData piece of a long value
constexpr SQLLEN kMaxPiece = 1 << 19;
constexpr SQLLEN kUnit = sizeof(SQLWCHAR);

bool IsBinaryType(SQLSMALLINT t) {
  return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

bool IsWideType(SQLSMALLINT t) {
  return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

// Characters the text of a value of this column should take, 0 when not known.
SQLLEN EstimateTextChars(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT type, SQLULEN size) {
  SQLLEN display = 0, octet = 0;
  SQLColAttributeW(stmt, col, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display);
  SQLColAttributeW(stmt, col, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octet);
  SQLLEN est = 0;
  SQLLEN sz = size > static_cast<SQLULEN>(1) << 30 ? 0 : static_cast<SQLLEN>(size);
  if (IsBinaryType(type)) {
    est = std::max(sz, octet) * 2;  // as hexadecimal text
  } else if (display > 0 || sz > 0) {
    est = std::max(display, sz);  // both count characters
  } else {
    est = IsWideType(type) ? octet / kUnit : octet;
  }
  return est > 0 ? est : 0;
}

}  // namespace

struct ResultSet::Impl {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  std::vector<std::string> names;

  struct Column {
    SQLLEN bufUnits = 0;  // UTF-16 units per row slot, ending NUL included; 0 = unbound
    SQLWCHAR* buf = nullptr;
    SQLLEN* ind = nullptr;  // bytes, as the driver counts them
  };
  std::vector<Column> cols;
  std::vector<SQLWCHAR> storage;
  std::vector<SQLLEN> indicators;
  std::vector<SQLUSMALLINT> rowStatus;
  SQLULEN rowsFetched = 0;  // written by the driver at every fetch
  std::size_t rowsPerFetch = 1;
  bool reread = false;  // the driver can read a bound value again

  std::size_t pos = 0;  // current row within the block
  bool eof = true;
  std::int64_t rowsSeen = 0;

  // The current row in GBK, and which of its values are NULL.
  std::vector<std::string> text;
  std::vector<char> null;
  std::vector<SQLWCHAR> piece;  // a value read whole, before it is converted
  std::size_t replaced = 0;     // characters written as "?" so far

  void Free() noexcept {
    FreeStatement(stmt);
    stmt = SQL_NULL_HSTMT;
    names.clear();
    cols.clear();
    storage.clear();
    storage.shrink_to_fit();
    indicators.clear();
    rowStatus.clear();
    text.clear();
    null.clear();
    piece.clear();
    piece.shrink_to_fit();
    replaced = 0;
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
  text.assign(count, std::string());
  null.assign(count, 0);

  const unsigned gd = connection.GetDataExtensions();
  reread = (gd & SQL_GD_BOUND) != 0;
  const bool anyColumn = (gd & SQL_GD_ANY_COLUMN) != 0;

  bool unboundSeen = false;
  std::size_t rowUnits = 0;
  for (std::size_t c = 0; c < count; ++c) {
    const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(c + 1);
    std::vector<SQLWCHAR> name(256, 0);
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeColW(stmt, col, name.data(),
                                       static_cast<SQLSMALLINT>(name.size()), &nameLen, &type,
                                       &size, &digits, &nullable)))
      Fail("cannot describe a result column");
    if (nameLen >= static_cast<SQLSMALLINT>(name.size())) {
      name.assign(static_cast<std::size_t>(nameLen) + 1, 0);
      SQLDescribeColW(stmt, col, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLen,
                      &type, &size, &digits, &nullable);
    }
    // Up to the NUL: for a driver without the wide calls the driver manager
    // reports the length of the name before it converted it.
    const std::size_t limit = std::min<std::size_t>(nameLen > 0 ? nameLen : 0, name.size());
    std::size_t n = 0;
    while (n < limit && name[n] != 0) ++n;
    names[c] = GbkText(name.data(), n, &replaced);

    const SQLLEN est = EstimateTextChars(stmt, col, type, size);
    const bool fits = est > 0 && est <= kMaxBuffer;
    SQLLEN units = 0;
    if (reread) {
      units = std::clamp(est > 0 ? est : kMaxBuffer, kMinBuffer, kMaxBuffer) + 1;
    } else if (fits && !(unboundSeen && !anyColumn)) {
      units = std::max(est, kMinBuffer) + 1;
    }
    if (units == 0) unboundSeen = true;
    cols[c].bufUnits = units;
    rowUnits += static_cast<std::size_t>(units);
  }

  // Several rows per fetch only where any value of the block can be read again.
  bool allBound = !unboundSeen;
  if (reread && allBound && (gd & SQL_GD_BLOCK) != 0 && rowUnits > 0) {
    rowsPerFetch = std::clamp<std::size_t>(kBlockBytes / (rowUnits * kUnit), 1, kMaxRowsPerFetch);
  } else {
    rowsPerFetch = 1;
  }
  if (rowsPerFetch > 1) {
    if (!SQL_SUCCEEDED(SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                       reinterpret_cast<SQLPOINTER>(rowsPerFetch), 0))) {
      rowsPerFetch = 1;
    } else {
      // The driver may have chosen another size (01S02); use what it took.
      SQLULEN actual = 0;
      if (SQL_SUCCEEDED(SQLGetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &actual, 0, nullptr)) &&
          actual >= 1 && actual <= rowsPerFetch)
        rowsPerFetch = actual;
    }
  }

  storage.assign(rowUnits * rowsPerFetch, 0);
  indicators.assign(count * rowsPerFetch, 0);
  rowStatus.assign(rowsPerFetch, SQL_ROW_SUCCESS);
  SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN),
                  0);
  SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_STATUS_PTR, rowStatus.data(), 0);
  SQLSetStmtAttrW(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched, 0);

  SQLWCHAR* p = storage.data();
  for (std::size_t c = 0; c < count; ++c) {
    Column& col = cols[c];
    col.ind = indicators.data() + c * rowsPerFetch;
    if (col.bufUnits == 0) continue;
    col.buf = p;
    p += static_cast<std::size_t>(col.bufUnits) * rowsPerFetch;
    if (!SQL_SUCCEEDED(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_WCHAR, col.buf,
                                  col.bufUnits * kUnit, col.ind)))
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
  piece.clear();
  const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(c + 1);
  SQLLEN units = kFirstPiece;
  while (true) {
    const std::size_t old = piece.size();
    piece.resize(old + static_cast<std::size_t>(units));
    SQLWCHAR* at = piece.data() + old;
    SQLLEN ind = 0;
    SQLRETURN r = SQLGetData(stmt, col, SQL_C_WCHAR, at, units * kUnit, &ind);
    if (r == SQL_NO_DATA) {  // every piece has been read
      piece.resize(old);
      break;
    }
    if (!SQL_SUCCEEDED(r)) Fail("cannot read a column value");
    if (ind == SQL_NULL_DATA) {
      text[c].clear();
      null[c] = 1;
      return;
    }
    const bool truncated =
        r == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind >= units * kUnit);
    if (!truncated) {
      std::size_t got =
          ind >= 0 ? std::min<std::size_t>(static_cast<std::size_t>(ind / kUnit),
                                           static_cast<std::size_t>(units - 1))
                   : std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(at));
      piece.resize(old + got);
      break;
    }
    // A piece ends at its NUL: a driver may stop short of a character pair.
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(units - 1) && at[got] != 0) ++got;
    piece.resize(old + got);
    // Ask for exactly the rest when the driver said how much there is.
    if (ind != SQL_NO_TOTAL)
      units = std::min<SQLLEN>((ind - static_cast<SQLLEN>(got) * kUnit) / kUnit + 1, kMaxPiece);
    else
      units = std::min<SQLLEN>(units * 2, kMaxPiece);
    if (units < 2) units = 2;
  }
  text[c].clear();
  replaced += AppendGbk(piece.data(), piece.size(), text[c]);
}

void ResultSet::Impl::ResolveRow() {
  if (rowsPerFetch > 1 && rowStatus[pos] == SQL_ROW_ERROR) Fail("cannot fetch a row");
  bool positioned = rowsPerFetch == 1;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const Column& col = cols[c];
    null[c] = 0;
    if (col.bufUnits != 0) {
      const SQLLEN n = col.ind[pos];
      if (n == SQL_NULL_DATA) {
        text[c].clear();
        null[c] = 1;
        continue;
      }
      if (n >= 0 && n < col.bufUnits * kUnit) {
        text[c].clear();
        replaced += AppendGbk(col.buf + pos * static_cast<std::size_t>(col.bufUnits),
                              static_cast<std::size_t>(n / kUnit), text[c]);
        continue;
      }
      if (!reread) {
        eof = true;
        throw DatabaseError("value of column " + names[c] + " is longer than " +
                                std::to_string(col.bufUnits - 1) +
                                " characters and the driver cannot read it again",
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
    SQLSetStmtAttrW(m.stmt, SQL_ATTR_CURSOR_TYPE,
                    reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLSetStmtAttrW(m.stmt, SQL_ATTR_CONCURRENCY,
                    reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
    WideText text(select);
    // Read whole what PostgreSQL would not read through a cursor.
    const bool whole = connection.ReadsThroughCursor() && RefusesCursor(select);
    if (whole) connection.SetCursorReads(false);
    SQLRETURN r = SQLExecDirectW(m.stmt, text.data(), static_cast<SQLINTEGER>(text.size()));
    if (whole) connection.SetCursorReads(true);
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
  if (impl_->eof) return {};
  return impl_->text[static_cast<std::size_t>(column)];
}

bool ResultSet::IsNull(int column) const {
  if (!impl_ || column < 0 || static_cast<std::size_t>(column) >= impl_->cols.size())
    throw std::out_of_range("result column out of range");
  if (impl_->eof) return false;
  return impl_->null[static_cast<std::size_t>(column)] != 0;
}

std::int64_t ResultSet::RowsSeen() const noexcept { return impl_ ? impl_->rowsSeen : 0; }

std::size_t ResultSet::RowsPerFetch() const noexcept { return impl_ ? impl_->rowsPerFetch : 1; }

std::size_t ResultSet::ReplacedCharacters() const noexcept { return impl_ ? impl_->replaced : 0; }

}  // namespace zel
