// The RunQueue: one row of 14 text columns per queued Item of a Run, with the
// console's column headings and the status texts of column 4.
//
// Not safe for concurrent use on its own: the queue lives inside a RunEngine
// and every access goes through RunEngine::queue(), under RunMutex.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace zel {

inline constexpr int kRunQueueColumns = 14;

// Column numbers.
enum RunQueueColumn : int {
  kColNumber = 0,  // row ordinal (display only)
  kColItemName = 1,
  kColColumnCount = 2,  // result column count, decimal
  kColExecute = 3,      // "Yes" when the row is to be executed
  kColStatus = 4,       // status text, below
  kColDescription = 5,
  kColSql = 6,      // display only; workers take the SQL from the Catalogue
  kColConnect = 7,  // stored connection string
  kColGroupName = 8,
  kColType = 9,             // 1: group-by Item with fixed return rows
  kColIndex = 10,           // label column number (sql_index)
  kColRowsCount = 11,       // fixed return rows (sql_rowscount)
  kColRowValues = 12,       // return-row labels, each followed by ","
  kColRunGroupNumber = 13,  // run group number of the row's RunGroup (-1: none)
};

// Headings the console shows over the columns, in column order.
extern const std::array<const char*, kRunQueueColumns> kRunQueueHeadings;

// Column 3 of a row that is to be executed.
inline constexpr const char* kExecuteYes = "Yes";

// Status texts of column 4.
inline constexpr const char* kStatusWait = "Wait";
inline constexpr const char* kStatusRunning = "Running...";
inline constexpr const char* kStatusFinish = "Finish!";
inline constexpr const char* kStatusCannotConnect = "Can't connect database!";
inline constexpr const char* kStatusSyntaxError = "SQL syntax error!!";
inline constexpr const char* kStatusGetValuesError = "Get values error!";

// The most bytes of a driver's message that go into an "error: " status.
inline constexpr std::size_t kErrorMessageMax = 254;

// "error: " followed by at most 254 bytes of the driver's message. The cut
// never splits a double-byte character (it stops one byte earlier instead).
std::string ErrorStatus(const std::string& driverMessage);

// "Because Item's index[%d] in logiclink execute fail!" with the chain
// position of the failed link.
std::string ChainFailStatus(int chainPosition);

using RunQueueRow = std::array<std::string, kRunQueueColumns>;

class RunQueue {
 public:
  std::size_t RowCount() const { return rows_.size(); }
  // Appends a row and returns its index.
  int AppendRow(RunQueueRow row);
  // Removes every row.
  void Clear() { rows_.clear(); }

  // True when row names an existing row.
  bool HasRow(int row) const { return row >= 0 && static_cast<std::size_t>(row) < rows_.size(); }

  // The cell's text. A row (or column) that does not exist reads as the empty
  // text, so a lookup that found nothing (-1) can be read like any row.
  const std::string& Cell(int row, int column) const;
  // A decimal column read by its leading digits (as atoi does; "" reads 0).
  int CellInt(int row, int column) const;
  // Writes a cell; a row or column that does not exist is left alone.
  void SetCell(int row, int column, std::string text);

  const std::string& Status(int row) const { return Cell(row, kColStatus); }
  // Writes column 4; ignored for a row that does not exist.
  void SetStatus(int row, std::string text) { SetCell(row, kColStatus, std::move(text)); }

  // A copy of the whole row; every column empty for a row that does not exist.
  RunQueueRow Row(int row) const;

  // The first row whose Item name (column 1), Group name (column 8) and run
  // group number (column 13, read as a number) match; -1 when none does.
  int FindRow(const std::string& itemName, const std::string& groupName, int runGroupNumber) const;

  // Column 3 is "Yes" and column 4 is "Wait".
  bool IsWaiting(int row) const;
  // True when some row is waiting.
  bool HasWaitingRow() const;
  // True when some row with column 3 "Yes", column 4 "Wait" or "Running...",
  // carries this run group number: the RunGroup's fetch is not done yet.
  bool HasPendingRow(int runGroupNumber) const;
  // The run log's fail count: rows minus rows with column 3 "Yes" and
  // column 4 "Finish!".
  int FailedRowCount() const;

 private:
  std::vector<RunQueueRow> rows_;
};

}  // namespace zel
