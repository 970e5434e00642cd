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
//    the first unbound one), read with SQLGetData in column order. Through a
//    cursor read in blocks, the rows per fetch divide the block
//    (RowsPerFetchInBlocks).
//  - Each row is first copied out of the bound buffers as UTF-16 units (a
//    long value read whole beside them), and turned into GBK once, when it
//    becomes the current row.
//  - Read-ahead (FetchAhead): once a result has proved long, a thread of the
//    result set's own fetches and copies the rows in batches, a few batches
//    ahead of the caller, so that the driver's work on the next rows overlaps
//    the caller's on the current one. That thread is then the only user of
//    the statement, and of its connection, until it ends (at end of data, at
//    an error, or when Close stops it); the caller takes the batches in order.
#include "odbc_internal.h"
#include "wide_text.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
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
// Read-ahead: started after this many rows, batches of about this many rows,
// at most this many batches waiting for the caller.
constexpr std::int64_t kReadAheadAfter = 2048;
constexpr std::size_t kBatchRows = 512;
constexpr std::size_t kQueuedBatches = 8;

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

// Rows copied out of the bound buffers: every value as its UTF-16 units, or
// NULL. Cells are in row order, columns within a row.
struct RawRows {
  std::vector<SQLWCHAR> units;
  std::vector<std::size_t> start;  // per cell: its first unit
  std::vector<SQLLEN> length;      // per cell: its units, or -1 for NULL
  std::size_t rows = 0;
  void Clear() {
    units.clear();
    start.clear();
    length.clear();
    rows = 0;
  }
};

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
  std::size_t cursorBlock = 0;  // rows the driver reads through a cursor at a time, 0: none
  bool reread = false;          // the driver can read a bound value again
  std::vector<SQLWCHAR> piece;  // a value read whole, before it is copied

  // ---- The caller's side.
  std::size_t pos = 0;  // current row within the block (no read-ahead)
  bool eof = true;
  std::int64_t rowsSeen = 0;
  RawRows one;                       // the current row, without read-ahead
  const RawRows* current = nullptr;  // the batch of the current row
  std::size_t currentRow = 0;        // its row within that batch
  // The current row in GBK, and which of its values are NULL.
  std::vector<std::string> text;
  std::vector<char> null;
  std::size_t replaced = 0;  // characters written as "?" so far
  bool aheadWanted = false;  // FetchAhead was asked for

  // ---- Read-ahead. While the thread lives it alone uses the statement and
  // the fetch fields above (cols' buffers, rowStatus, rowsFetched, piece).
  struct Ahead {
    std::mutex mutex;
    // Below guarded by mutex.
    std::condition_variable changed;              // a batch given or taken, done, stop
    std::deque<std::unique_ptr<RawRows>> ready;   // fetched, in order
    std::vector<std::unique_ptr<RawRows>> spare;  // taken back, for reuse
    bool done = false;         // the thread has made its last call on the statement
    bool stop = false;         // Close asks the thread to end
    std::exception_ptr error;  // what ended the rows, given after the rows before it
    // The caller's.
    std::unique_ptr<RawRows> taken;
    std::thread thread;
  };
  std::unique_ptr<Ahead> ahead;

  void Free() noexcept {
    StopAhead();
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
    one.Clear();
    current = nullptr;
    currentRow = 0;
    replaced = 0;
    eof = true;
    rowsSeen = 0;
    pos = 0;
    rowsFetched = 0;
    rowsPerFetch = 1;
    cursorBlock = 0;
    aheadWanted = false;
  }

  [[noreturn]] void Throw(const std::string& fallback) {
    auto records = Diagnostics(SQL_HANDLE_STMT, stmt);
    throw DatabaseError(std::move(records), fallback);
  }

  void Plan(const Connection& connection);
  // The next block into the bound buffers; false at end of data.
  bool Fetch();
  // Row r of the block appended to out, long values read whole.
  void CopyRow(std::size_t r, RawRows& out);
  // Reads column c of the positioned row whole into piece; false for NULL.
  bool ReadWhole(std::size_t c);
  // The current row (current, currentRow) into text and null.
  void Convert();

  bool StartAhead();
  void AheadLoop();
  // Takes the next row from the read-ahead; false at end of data (or throws
  // what ended it).
  bool NextAhead();
  void StopAhead() noexcept;
};

void ResultSet::Impl::Plan(const Connection& connection) {
  SQLSMALLINT n = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &n))) Throw("cannot count the result columns");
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
      Throw("cannot describe a result column");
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
    rowsPerFetch = RowsPerFetchInBlocks(
        std::clamp<std::size_t>(kBlockBytes / (rowUnits * kUnit), 1, kMaxRowsPerFetch),
        cursorBlock);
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
      Throw("cannot bind a result column");
  }
}

bool ResultSet::Impl::Fetch() {
  rowsFetched = 0;
  SQLRETURN r = rowsPerFetch > 1 ? SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0) : SQLFetch(stmt);
  if (r == SQL_NO_DATA) return false;
  if (!SQL_SUCCEEDED(r)) Throw("cannot fetch a row");
  if (rowsFetched == 0) rowsFetched = 1;  // a driver that ignores the count pointer
  return true;
}

bool ResultSet::Impl::ReadWhole(std::size_t c) {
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
      return true;
    }
    if (!SQL_SUCCEEDED(r)) Throw("cannot read a column value");
    if (ind == SQL_NULL_DATA) return false;
    const bool truncated =
        r == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind >= units * kUnit);
    if (!truncated) {
      std::size_t got =
          ind >= 0 ? std::min<std::size_t>(static_cast<std::size_t>(ind / kUnit),
                                           static_cast<std::size_t>(units - 1))
                   : std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(at));
      piece.resize(old + got);
      return true;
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
}

void ResultSet::Impl::CopyRow(std::size_t r, RawRows& out) {
  if (rowsPerFetch > 1 && rowStatus[r] == SQL_ROW_ERROR) Throw("cannot fetch a row");
  const std::size_t cellsBefore = out.start.size();
  const std::size_t unitsBefore = out.units.size();
  bool positioned = rowsPerFetch == 1;
  try {
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const Column& col = cols[c];
      out.start.push_back(out.units.size());
      if (col.bufUnits != 0) {
        const SQLLEN n = col.ind[r];
        if (n == SQL_NULL_DATA) {
          out.length.push_back(-1);
          continue;
        }
        if (n >= 0 && n < col.bufUnits * kUnit) {
          const SQLWCHAR* v = col.buf + r * static_cast<std::size_t>(col.bufUnits);
          out.units.insert(out.units.end(), v, v + n / kUnit);
          out.length.push_back(n / kUnit);
          continue;
        }
        if (!reread)
          throw DatabaseError("value of column " + names[c] + " is longer than " +
                                  std::to_string(col.bufUnits - 1) +
                                  " characters and the driver cannot read it again",
                              "01004");
      }
      if (!positioned) {
        if (!SQL_SUCCEEDED(SQLSetPos(stmt, static_cast<SQLSETPOSIROW>(r + 1), SQL_POSITION,
                                     SQL_LOCK_NO_CHANGE)))
          Throw("cannot position on a row");
        positioned = true;
      }
      if (!ReadWhole(c)) {
        out.length.push_back(-1);
        continue;
      }
      out.units.insert(out.units.end(), piece.begin(), piece.end());
      out.length.push_back(static_cast<SQLLEN>(piece.size()));
    }
  } catch (...) {
    // No half row: the rows before this one stay whole.
    out.start.resize(cellsBefore);
    out.length.resize(cellsBefore);
    out.units.resize(unitsBefore);
    throw;
  }
  ++out.rows;
}

void ResultSet::Impl::Convert() {
  const std::size_t first = currentRow * cols.size();
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const SQLLEN n = current->length[first + c];
    text[c].clear();
    null[c] = n < 0;
    if (n > 0)
      replaced += AppendGbk(current->units.data() + current->start[first + c],
                            static_cast<std::size_t>(n), text[c]);
  }
}

bool ResultSet::Impl::StartAhead() {
  ahead = std::make_unique<Ahead>();
  try {
    ahead->thread = std::thread([this] { AheadLoop(); });
  } catch (const std::exception&) {
    ahead.reset();  // no thread: the caller goes on fetching itself
    return false;
  }
  return true;
}

void ResultSet::Impl::AheadLoop() {
  Ahead& a = *ahead;
  while (true) {
    std::unique_ptr<RawRows> batch;
    {
      std::unique_lock<std::mutex> lock(a.mutex);
      a.changed.wait(lock, [&] { return a.stop || a.ready.size() < kQueuedBatches; });
      if (a.stop) {
        a.done = true;
        a.changed.notify_all();
        return;
      }
      if (!a.spare.empty()) {
        batch = std::move(a.spare.back());
        a.spare.pop_back();
      }
    }
    if (!batch) batch = std::make_unique<RawRows>();
    batch->Clear();
    bool end = false;
    std::exception_ptr error;
    try {
      while (batch->rows < kBatchRows) {
        if (!Fetch()) {
          end = true;
          break;
        }
        for (std::size_t r = 0; r < rowsFetched; ++r) CopyRow(r, *batch);
      }
    } catch (...) {
      error = std::current_exception();
      end = true;
    }
    std::lock_guard<std::mutex> lock(a.mutex);
    if (batch->rows > 0) a.ready.push_back(std::move(batch));
    if (end) {
      a.done = true;
      a.error = error;
    }
    a.changed.notify_all();
    if (end) return;
  }
}

bool ResultSet::Impl::NextAhead() {
  Ahead& a = *ahead;
  if (a.taken && currentRow + 1 < a.taken->rows) {
    ++currentRow;
    return true;
  }
  std::unique_lock<std::mutex> lock(a.mutex);
  if (a.taken) a.spare.push_back(std::move(a.taken));
  a.changed.wait(lock, [&] { return !a.ready.empty() || a.done; });
  if (a.ready.empty()) {
    eof = true;
    current = nullptr;
    if (a.error) std::rethrow_exception(std::exchange(a.error, nullptr));
    return false;
  }
  a.taken = std::move(a.ready.front());
  a.ready.pop_front();
  a.changed.notify_all();  // room for one more batch
  current = a.taken.get();
  currentRow = 0;
  return true;
}

void ResultSet::Impl::StopAhead() noexcept {
  if (!ahead) return;
  {
    std::lock_guard<std::mutex> lock(ahead->mutex);
    ahead->stop = true;
    ahead->changed.notify_all();
  }
  if (ahead->thread.joinable()) ahead->thread.join();
  ahead.reset();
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
    if (!SQL_SUCCEEDED(r)) m.Throw("the select failed");
    m.cursorBlock = whole ? 0 : connection.CursorBlockRows();
    m.Plan(connection);
    m.eof = m.cols.empty();
    if (!m.eof) {
      if (!m.Fetch()) {
        m.eof = true;
      } else {
        m.pos = 0;
        m.one.Clear();
        m.CopyRow(0, m.one);
        m.current = &m.one;
        m.currentRow = 0;
        m.rowsSeen = 1;
        m.Convert();
      }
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
  try {
    // The fetch fields are the read-ahead thread's while it lives: looked
    // at only without it.
    if (!m.ahead && m.aheadWanted && m.rowsSeen >= kReadAheadAfter && m.pos + 1 >= m.rowsFetched)
      m.StartAhead();
    if (m.ahead) {
      if (!m.NextAhead()) return;
    } else {
      if (m.pos + 1 < m.rowsFetched) {
        ++m.pos;
      } else if (!m.Fetch()) {
        m.eof = true;
        return;
      } else {
        m.pos = 0;
      }
      m.one.Clear();
      m.CopyRow(m.pos, m.one);
      m.current = &m.one;
      m.currentRow = 0;
    }
    ++m.rowsSeen;
    m.Convert();
  } catch (...) {
    m.eof = true;
    throw;
  }
}

void ResultSet::FetchAhead() noexcept {
  if (impl_) impl_->aheadWanted = true;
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
