// Repeating Tasks. Each occurrence is an ordinary row of table `tasks`, so
// the columns and the clients' lists stay as they are; which rows repeat, and
// how often, is kept beside the database in param/taskrepeat.lst, one line
// "ID EVERY DAY" per repeating row (EVERY: day, week or month; DAY: the day
// of the month the repetition keeps to). When a repeating row comes due, its
// next occurrence is booked as a new row and the line moves to it.
//
// The file is replaced whole under an flock of param/taskrepeat.lock; safe
// for concurrent use by the task threads and the ZEL task command.
#pragma once

#include <optional>
#include <string>

#include "zel/catalogue/home.h"

namespace zel {

class TaskStore;
struct DueTask;

enum class TaskEvery { kDay, kWeek, kMonth };

// "day", "week", "month".
const char* TaskEveryName(TaskEvery every);
std::optional<TaskEvery> TaskEveryFromName(const std::string& name);

// True for 14 digits YYYYMMDDhhmmss that name a real moment of the calendar.
bool IsTaskTime(const std::string& time);

// The next occurrence after time (14 digits): one day, one week, or the next
// month on day `day` (the month's last day when it is shorter).
std::string NextTaskTime(const std::string& time, TaskEvery every, int day);

struct TaskRepeat {
  TaskEvery every = TaskEvery::kDay;
  int day = 1;  // the day of the month of the first occurrence
};

class TaskRepeats {
 public:
  explicit TaskRepeats(Home home) : home_(std::move(home)) {}

  std::optional<TaskRepeat> Of(long long id) const;
  // Records (or, with nullopt, removes) the repetition of row id. False when
  // the file cannot be written.
  bool Set(long long id, std::optional<TaskRepeat> repeat);

  // For a due row: when it repeats, books its next occurrence after now (the
  // first one later than now), moves the repetition to the new row and
  // returns its ID; 0 when the row does not repeat, -1 when the booking failed.
  long long BookNext(TaskStore& store, const DueTask& task, const std::string& now);

 private:
  Home home_;
};

}  // namespace zel
