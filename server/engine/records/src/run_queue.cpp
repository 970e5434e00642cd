// The RunQueue rows and status texts: see run_queue.h.
#include "zel/engine/run_queue.h"

#include <cstdio>

#include "zel/fields.h"
#include "zel/gbk.h"

namespace zel {

const std::array<const char*, kRunQueueColumns> kRunQueueHeadings = {
    "编号",   "项目名", "返回列", "是否执行", "状态",   "项目说明", "SQL语句",
    "数据源", "组名",   "类型",   "索引",     "返回行", "行值",     "运行组编号"};

std::string ErrorStatus(const std::string& driverMessage) {
  std::size_t end = 0;
  while (end < driverMessage.size()) {
    std::size_t n = GbkCharLen(driverMessage, end);
    // With 253 bytes taken, a double-byte character would reach 255, so the cut stays at 253.
    if (end + n > kErrorMessageMax) break;
    end += n;
  }
  // The limit covers the driver's text alone; the 7-byte prefix comes on top, for at most 261
  // bytes.
  return "error: " + driverMessage.substr(0, end);
}

std::string ChainFailStatus(int chainPosition) {
  // The fixed text is 49 bytes and an int needs at most 11, so the message fits with its NUL.
  char buf[80];
  std::snprintf(buf, sizeof buf, "Because Item's index[%d] in logiclink execute fail!",
                chainPosition);
  return buf;
}

namespace {
// Cell returns a reference, so a missing cell needs an object that outlives the call.
const std::string kEmpty;
}

int RunQueue::AppendRow(RunQueueRow row) {
  rows_.push_back(std::move(row));
  // Rows are only appended or all cleared, so this index stays good until Clear.
  return static_cast<int>(rows_.size()) - 1;
}

const std::string& RunQueue::Cell(int row, int column) const {
  if (!HasRow(row) || column < 0 || column >= kRunQueueColumns) return kEmpty;
  // The reference points into the row itself: AppendRow may move the rows and Clear destroys them,
  // so copy the text if it must outlast either.
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

int RunQueue::CellInt(int row, int column) const { return LeadingInt(Cell(row, column)); }

void RunQueue::SetCell(int row, int column, std::string text) {
  if (!HasRow(row) || column < 0 || column >= kRunQueueColumns) return;
  rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = std::move(text);
}

RunQueueRow RunQueue::Row(int row) const {
  if (!HasRow(row)) return RunQueueRow{};
  return rows_[static_cast<std::size_t>(row)];
}

int RunQueue::FindRow(const std::string& itemName, const std::string& groupName,
                      int runGroupNumber) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const RunQueueRow& r = rows_[i];
    // The lowest index wins among duplicates. The group number is compared as a number, so an
    // empty cell reads as 0 and matches group 0.
    if (r[kColItemName] == itemName && r[kColGroupName] == groupName &&
        LeadingInt(r[kColRunGroupNumber]) == runGroupNumber)
      return static_cast<int>(i);
  }
  return -1;
}

bool RunQueue::IsWaiting(int row) const {
  // A missing row reads as empty text in both cells and so is not waiting.
  return Cell(row, kColExecute) == kExecuteYes && Cell(row, kColStatus) == kStatusWait;
}

bool RunQueue::HasWaitingRow() const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (IsWaiting(static_cast<int>(i))) return true;
  return false;
}

bool RunQueue::HasPendingRow(int runGroupNumber) const {
  for (const RunQueueRow& r : rows_) {
    if (r[kColExecute] != kExecuteYes) continue;
    // Any other status, whether finished or an error, means the row no longer holds its group
    // back.
    if (r[kColStatus] != kStatusWait && r[kColStatus] != kStatusRunning) continue;
    if (LeadingInt(r[kColRunGroupNumber]) == runGroupNumber) return true;
  }
  return false;
}

int RunQueue::FailedRowCount() const {
  int finished = 0;
  for (const RunQueueRow& r : rows_)
    if (r[kColExecute] == kExecuteYes && r[kColStatus] == kStatusFinish) ++finished;
  // Rows not marked for execution count as failed too: 5 rows with 3 finished and 1 never selected
  // give 2.
  return static_cast<int>(rows_.size()) - finished;
}

}  // namespace zel
