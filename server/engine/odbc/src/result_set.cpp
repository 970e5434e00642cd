// ResultSet: forward-only select results read as text through bound row arrays.
//
// Fetch plan, decided when the result set is opened:
//  - Every column gets a UTF-16 text buffer (SQL_C_WCHAR) sized from its
//    description (at least kMinBuffer, at most kMaxBuffer characters); the
//    buffers of all columns are laid out for `rowsPerFetch` rows (column-wise
//    binding).
//  - A column of a numeric type is bound as narrow text (SQL_C_CHAR) in the
//    same buffer instead, where the driver can read a value again: a number's
//    text is ASCII in every character set, and the driver's work for it is
//    less. A value that is not printable ASCII all through (SQLite lets a
//    numeric column hold any text) is read again whole as UTF-16, so every
//    value reads exactly as through the wide interface.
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
//  - The current row is turned into GBK straight from the bound buffers (a
//    long value read whole beside them) when it becomes the current row.
//  - Read-ahead (FetchAhead): once a result has proved long, a thread of the
//    result set's own fetches batches of rows, a few batches ahead of the
//    caller, so that the driver's work on the next rows overlaps the caller's
//    on the current one. A driver that fetches blocks fetches each batch into
//    buffers of its own (the columns are bound to each batch in turn); one
//    that fetches row by row has its rows copied into a batch. The long values
//    of a batch are read whole by the thread, beside it. That thread is then
//    the only user of the statement, and of its connection, until it ends (at
//    end of data, at an error, or when Close stops it); the caller takes the
//    batches in order.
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
constexpr SQLLEN kMinBuffer = 32;               // covers every number's text
constexpr SQLLEN kMaxBuffer = 256;              // longer values are read again whole
constexpr std::size_t kBlockBytes = 256 << 10;  // buffer space of one block
constexpr std::size_t kMaxRowsPerFetch = 512;
constexpr SQLLEN kFirstPiece = 1024;  // first SQLGetData piece of a long value
constexpr SQLLEN kMaxPiece = 1 << 19;
constexpr SQLLEN kUnit = sizeof(SQLWCHAR);
// Read-ahead: started after this many rows; a batch of a driver that fetches
// row by row holds this many rows; at most this many batches wait for the
// caller.
constexpr std::int64_t kReadAheadAfter = 2048;
constexpr std::size_t kBatchRows = 512;
constexpr std::size_t kQueuedBatches = 4;
// Through a cursor read in blocks the thread waits for the server at each
// block and then has the whole block at hand: it may then run up to half a
// block ahead (at most this many batches), so that the caller has rows to
// write while it waits again.
constexpr std::size_t kMaxQueuedBatches = 32;
// The caller, when it waits, is woken once this many batches are ready (or
// the rows have ended): it is the faster side, and each wake costs.
constexpr std::size_t kWakeAt = 2;

bool IsBinaryType(SQLSMALLINT t) {
  return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

bool IsWideType(SQLSMALLINT t) {
  return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

bool IsNumericType(SQLSMALLINT t) {
  switch (t) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_TINYINT:
    case SQL_BIGINT:
      return true;
    default:
      return false;
  }
}

// True when the n bytes at p are all printable ASCII.
bool IsPrintableAscii(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i] - 0x20) >= 0x5F) return false;
  return true;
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

// Rows in the column-wise layout of the bound buffers: column c's slots
// start at its offset times the capacity, its indicators at c times the
// capacity. Either the very buffers the driver fetched a block into, or rows
// copied into that layout. Values read whole by the read-ahead (the long
// ones, and those of unbound columns) follow in row and column order in
// `whole`.
struct Batch {
  std::size_t capacity = 0;  // row slots
  std::vector<SQLWCHAR> storage;
  std::vector<SQLLEN> indicators;  // bytes, as the driver counts them
  std::vector<SQLUSMALLINT> rowStatus;
  SQLULEN fetched = 0;       // written by the driver at a fetch into this batch
  std::size_t rows = 0;      // the rows for the caller
  std::exception_ptr error;  // what ended the rows, given after them
  std::vector<SQLWCHAR> whole;
  struct Whole {
    std::size_t start = 0;
    SQLLEN length = -1;  // units, or -1 for NULL
  };
  std::vector<Whole> wholes;

  void Clear() {
    rows = 0;
    error = nullptr;
    whole.clear();
    wholes.clear();
  }
};

struct ResultSet::Impl {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  std::vector<std::string> names;

  struct Column {
    SQLLEN bufUnits = 0;     // UTF-16 units per row slot, ending NUL included; 0 = unbound
    std::size_t offset = 0;  // units of the columns before it in a row slot
    bool narrow = false;     // bound as SQL_C_CHAR: a numeric column
  };
  std::vector<Column> cols;
  std::size_t rowUnits = 0;  // units of a row slot of all columns
  std::size_t rowsPerFetch = 1;
  std::size_t cursorBlock = 0;  // rows the driver reads through a cursor at a time, 0: none
  std::size_t queuedBatches = kQueuedBatches;  // batches the read-ahead may keep waiting
  bool reread = false;                         // the driver can read a bound value again
  std::vector<SQLWCHAR> piece;                 // a value read whole, before it is copied
  std::vector<char> wholeRows;                 // per row of a block: a value of it is read whole
  Batch own;                                   // bound at open; the read-ahead may take it over

  // ---- The caller's side.
  bool eof = true;
  std::int64_t rowsSeen = 0;
  const Batch* current = nullptr;  // the batch of the current row
  std::size_t currentRow = 0;      // its row within that batch
  std::size_t nextWhole = 0;       // the first value of current->wholes not yet taken
  // The current row in GBK, and which of its values are NULL.
  std::vector<std::string> text;
  std::vector<char> null;
  std::size_t replaced = 0;  // characters written as "?" so far
  bool aheadWanted = false;  // FetchAhead was asked for

  // ---- Read-ahead. While the thread lives it alone uses the statement, own,
  // piece and wholeRows.
  struct Ahead {
    std::mutex mutex;
    // Below guarded by mutex.
    std::condition_variable changed;            // a batch given or taken, done, stop
    std::deque<std::unique_ptr<Batch>> ready;   // fetched, in order
    std::vector<std::unique_ptr<Batch>> spare;  // taken back, for reuse
    bool done = false;  // the thread has made its last call on the statement
    bool stop = false;  // Close asks the thread to end
    // The caller's.
    std::unique_ptr<Batch> taken;
    std::thread thread;
  };
  std::unique_ptr<Ahead> ahead;

  void Free() noexcept {
    StopAhead();
    FreeStatement(stmt);
    stmt = SQL_NULL_HSTMT;
    names.clear();
    cols.clear();
    own = Batch();
    text.clear();
    null.clear();
    piece.clear();
    piece.shrink_to_fit();
    current = nullptr;
    currentRow = 0;
    nextWhole = 0;
    replaced = 0;
    eof = true;
    rowsSeen = 0;
    rowUnits = 0;
    rowsPerFetch = 1;
    cursorBlock = 0;
    queuedBatches = kQueuedBatches;
    aheadWanted = false;
  }

  [[noreturn]] void Throw(const std::string& fallback) {
    auto records = Diagnostics(SQL_HANDLE_STMT, stmt);
    throw DatabaseError(std::move(records), fallback);
  }

  void Plan(const Connection& connection);
  void Allocate(Batch& b, std::size_t capacity) const;
  // The columns bound to b's buffers, and the driver's row status and count
  // pointed at b.
  void Bind(Batch& b);
  // The next block into b's buffers (bound to them); false at end of data.
  bool Fetch(Batch& b);
  SQLWCHAR* Slot(Batch& b, std::size_t r, std::size_t c) const {
    return b.storage.data() + cols[c].offset * b.capacity +
           r * static_cast<std::size_t>(cols[c].bufUnits);
  }
  const SQLWCHAR* Slot(const Batch& b, std::size_t r, std::size_t c) const {
    return b.storage.data() + cols[c].offset * b.capacity +
           r * static_cast<std::size_t>(cols[c].bufUnits);
  }
  SQLLEN Indicator(const Batch& b, std::size_t r, std::size_t c) const {
    return b.indicators[c * b.capacity + r];
  }
  // True when the value of row r, column c of b is not (whole) in its slot,
  // or, in a narrow column, not all printable ASCII.
  bool ReadsWhole(const Batch& b, std::size_t r, std::size_t c) const {
    const Column& col = cols[c];
    if (col.bufUnits == 0) return true;
    const SQLLEN n = Indicator(b, r, c);
    if (n == SQL_NULL_DATA) return false;
    if (n < 0 || n >= col.bufUnits * kUnit) return true;
    return col.narrow && !IsPrintableAscii(reinterpret_cast<const char*>(Slot(b, r, c)),
                                           static_cast<std::size_t>(n));
  }
  // Throws for a row the driver could not fetch and for a long value that
  // cannot be read again.
  void CheckRow(const Batch& b, std::size_t r);
  // Positions the statement on row r of the block fetched last.
  void Position(std::size_t r);
  // Reads column c of the positioned row whole into piece; false for NULL.
  bool ReadWhole(std::size_t c);
  // Row r of b, fetched last, into the current row (text and null): long
  // values read whole when `fetchedLast`, else taken from b's wholes.
  void Convert(const Batch& b, std::size_t r, bool fetchedLast);

  // Onto the next row, converted; false at end of data.
  bool Advance();
  bool NextOwn();
  bool StartAhead();
  void AheadLoop();
  // Fills batch with the next rows (the rows before a failure, and the
  // failure); false when no more follow.
  bool FillBatch(Batch& batch);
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
  rowUnits = 0;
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
    cols[c].offset = rowUnits;
    cols[c].narrow = reread && units > 0 && IsNumericType(type);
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

  const std::size_t batchRows = rowsPerFetch > 1 ? rowsPerFetch : kBatchRows;
  queuedBatches = std::clamp(cursorBlock / (2 * batchRows), kQueuedBatches, kMaxQueuedBatches);

  SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN),
                  0);
  Allocate(own, rowsPerFetch);
  Bind(own);
}

void ResultSet::Impl::Allocate(Batch& b, std::size_t capacity) const {
  b.capacity = capacity;
  b.storage.assign(rowUnits * capacity, 0);
  b.indicators.assign(cols.size() * capacity, 0);
  b.rowStatus.assign(capacity, SQL_ROW_SUCCESS);
  b.Clear();
}

void ResultSet::Impl::Bind(Batch& b) {
  for (std::size_t c = 0; c < cols.size(); ++c) {
    if (cols[c].bufUnits == 0) continue;
    if (!SQL_SUCCEEDED(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1),
                                  cols[c].narrow ? SQL_C_CHAR : SQL_C_WCHAR, Slot(b, 0, c),
                                  cols[c].bufUnits * kUnit, b.indicators.data() + c * b.capacity)))
      Throw("cannot bind a result column");
  }
  SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_STATUS_PTR, b.rowStatus.data(), 0);
  SQLSetStmtAttrW(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &b.fetched, 0);
}

bool ResultSet::Impl::Fetch(Batch& b) {
  b.fetched = 0;
  SQLRETURN r = rowsPerFetch > 1 ? SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0) : SQLFetch(stmt);
  if (r == SQL_NO_DATA) return false;
  if (!SQL_SUCCEEDED(r)) Throw("cannot fetch a row");
  if (b.fetched == 0) b.fetched = 1;  // a driver that ignores the count pointer
  return true;
}

void ResultSet::Impl::CheckRow(const Batch& b, std::size_t r) {
  if (rowsPerFetch > 1 && b.rowStatus[r] == SQL_ROW_ERROR) Throw("cannot fetch a row");
  if (reread) return;
  for (std::size_t c = 0; c < cols.size(); ++c)
    if (cols[c].bufUnits != 0 && ReadsWhole(b, r, c))
      throw DatabaseError("value of column " + names[c] + " is longer than " +
                              std::to_string(cols[c].bufUnits - 1) +
                              " characters and the driver cannot read it again",
                          "01004");
}

void ResultSet::Impl::Position(std::size_t r) {
  if (rowsPerFetch == 1) return;  // the row just fetched
  if (!SQL_SUCCEEDED(
          SQLSetPos(stmt, static_cast<SQLSETPOSIROW>(r + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)))
    Throw("cannot position on a row");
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

void ResultSet::Impl::Convert(const Batch& b, std::size_t r, bool fetchedLast) {
  if (fetchedLast) CheckRow(b, r);
  bool positioned = false;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    std::string& out = text[c];
    out.clear();
    const SQLWCHAR* units = nullptr;
    SQLLEN n = -1;  // units of the value, -1 for NULL
    if (!ReadsWhole(b, r, c)) {
      n = Indicator(b, r, c);
      if (cols[c].narrow) {  // printable ASCII: the same bytes in GBK
        null[c] = n == SQL_NULL_DATA;
        if (n > 0)
          out.append(reinterpret_cast<const char*>(Slot(b, r, c)), static_cast<std::size_t>(n));
        continue;
      }
      if (n != SQL_NULL_DATA) n /= kUnit;
      units = Slot(b, r, c);
    } else if (fetchedLast) {
      if (!positioned) Position(r);
      positioned = true;
      if (ReadWhole(c)) n = static_cast<SQLLEN>(piece.size());
      units = piece.data();
    } else {
      const Batch::Whole& w = b.wholes[nextWhole++];
      n = w.length;
      units = b.whole.data() + w.start;
    }
    null[c] = n < 0;
    if (n > 0) replaced += AppendGbk(units, static_cast<std::size_t>(n), out);
  }
}

bool ResultSet::Impl::Advance() {
  // The fetch fields are the read-ahead thread's while it lives: looked at
  // only without it. The thread starts once the caller has converted the
  // last row of its block, so that it may fetch into own at once.
  if (!ahead && aheadWanted && rowsSeen >= kReadAheadAfter && currentRow + 1 >= own.rows)
    StartAhead();
  if (!(ahead ? NextAhead() : NextOwn())) return false;
  ++rowsSeen;
  return true;
}

bool ResultSet::Impl::NextOwn() {
  if (current == &own && currentRow + 1 < own.rows) {
    ++currentRow;
  } else {
    if (!Fetch(own)) return false;
    own.rows = own.fetched;
    current = &own;
    currentRow = 0;
  }
  Convert(own, currentRow, true);
  return true;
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

bool ResultSet::Impl::FillBatch(Batch& batch) {
  try {
    if (rowsPerFetch > 1) {
      // Fetched into the batch itself.
      Bind(batch);
      if (!Fetch(batch)) return false;
      // The rows with a value to read whole, found column by column.
      const std::size_t rows = batch.fetched;
      wholeRows.assign(rows, 0);
      for (std::size_t c = 0; c < cols.size(); ++c)
        for (std::size_t r = 0; r < rows; ++r) wholeRows[r] |= ReadsWhole(batch, r, c);
      for (std::size_t r = 0; r < rows; ++r) {
        CheckRow(batch, r);
        if (!wholeRows[r]) {
          ++batch.rows;
          continue;
        }
        bool positioned = false;
        for (std::size_t c = 0; c < cols.size(); ++c) {
          if (!ReadsWhole(batch, r, c)) continue;
          if (!positioned) Position(r);
          positioned = true;
          Batch::Whole w{batch.whole.size(), -1};
          if (ReadWhole(c)) {
            batch.whole.insert(batch.whole.end(), piece.begin(), piece.end());
            w.length = static_cast<SQLLEN>(piece.size());
          }
          batch.wholes.push_back(w);
        }
        ++batch.rows;
      }
      return true;
    }
    // Row by row into own, copied into the batch.
    while (batch.rows < batch.capacity) {
      if (!Fetch(own)) return false;
      CheckRow(own, 0);
      const std::size_t r = batch.rows;
      const std::size_t wholesBefore = batch.wholes.size();
      const std::size_t unitsBefore = batch.whole.size();
      try {
        for (std::size_t c = 0; c < cols.size(); ++c) {
          if (cols[c].bufUnits != 0) {
            const SQLLEN n = Indicator(own, 0, c);
            batch.indicators[c * batch.capacity + r] = n;
            if (n >= 0 && n < cols[c].bufUnits * kUnit)
              std::memcpy(Slot(batch, r, c), Slot(own, 0, c), static_cast<std::size_t>(n));
          }
          if (!ReadsWhole(own, 0, c)) continue;
          Batch::Whole w{batch.whole.size(), -1};
          if (ReadWhole(c)) {
            batch.whole.insert(batch.whole.end(), piece.begin(), piece.end());
            w.length = static_cast<SQLLEN>(piece.size());
          }
          batch.wholes.push_back(w);
        }
      } catch (...) {
        batch.wholes.resize(wholesBefore);
        batch.whole.resize(unitsBefore);
        throw;
      }
      ++batch.rows;
    }
    return true;
  } catch (...) {
    batch.error = std::current_exception();
    return false;
  }
}

void ResultSet::Impl::AheadLoop() {
  Ahead& a = *ahead;
  while (true) {
    std::unique_ptr<Batch> batch;
    {
      std::unique_lock<std::mutex> lock(a.mutex);
      a.changed.wait(lock, [&] { return a.stop || a.ready.size() < queuedBatches; });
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
    if (!batch) {
      batch = std::make_unique<Batch>();
      Allocate(*batch, rowsPerFetch > 1 ? rowsPerFetch : kBatchRows);
    }
    batch->Clear();
    const bool more = FillBatch(*batch);
    std::lock_guard<std::mutex> lock(a.mutex);
    if (batch->rows > 0 || batch->error) a.ready.push_back(std::move(batch));
    if (!more) a.done = true;
    if (!more || a.ready.size() >= kWakeAt) a.changed.notify_all();
    if (!more) return;
  }
}

bool ResultSet::Impl::NextAhead() {
  Ahead& a = *ahead;
  if (a.taken && currentRow + 1 < a.taken->rows) {
    ++currentRow;
    Convert(*a.taken, currentRow, false);
    return true;
  }
  if (a.taken && a.taken->error) {
    current = nullptr;
    std::rethrow_exception(std::exchange(a.taken->error, nullptr));
  }
  {
    std::unique_lock<std::mutex> lock(a.mutex);
    if (a.taken) a.spare.push_back(std::move(a.taken));
    if (a.ready.empty()) a.changed.wait(lock, [&] { return a.ready.size() >= kWakeAt || a.done; });
    if (a.ready.empty()) {
      current = nullptr;
      return false;
    }
    a.taken = std::move(a.ready.front());
    a.ready.pop_front();
    a.changed.notify_all();  // room for one more batch
  }
  current = a.taken.get();
  currentRow = 0;
  nextWhole = 0;
  if (a.taken->rows == 0) {  // only the failure that ended the rows
    current = nullptr;
    std::rethrow_exception(std::exchange(a.taken->error, nullptr));
  }
  Convert(*a.taken, 0, false);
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
    m.eof = m.cols.empty() || !m.Advance();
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
    if (!m.Advance()) m.eof = true;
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
