// Repeating Tasks: see task_repeat.h.
#include "zel/tasks/task_repeat.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "zel/fd.h"
#include "zel/tasks/task_store.h"
#include "zel/textfile.h"

namespace zel {

namespace {

// The lock has a file of its own because Save replaces the list whole: a lock taken on the list
// itself would stay with the replaced file, and two writers could then each hold a lock.
const char kRepeatFile[] = "taskrepeat.lst";
const char kRepeatLock[] = "taskrepeat.lock";

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : days[m - 1];
}

struct Moment {
  int y, mo, d, h, mi, s;
};

// The length and digit checks come first, so stoi only sees short runs of digits and cannot throw.
// The calendar check then refuses 20230229120000, since DaysIn(2023, 2) is 28, and accepts
// 20240229120000.
std::optional<Moment> Parse(const std::string& t) {
  if (t.size() != 14 || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  auto n = [&](std::size_t at, std::size_t len) { return std::stoi(t.substr(at, len)); };
  Moment m{n(0, 4), n(4, 2), n(6, 2), n(8, 2), n(10, 2), n(12, 2)};
  if (m.y < 1 || m.mo < 1 || m.mo > 12 || m.d < 1 || m.d > DaysIn(m.y, m.mo) || m.h > 23 ||
      m.mi > 59 || m.s > 59)
    return std::nullopt;
  return m;
}

std::string Text(const Moment& m) {
  // 14 digits and the terminating null fit the 16 bytes; the modulo keeps the year at four digits.
  char b[16];
  std::snprintf(b, sizeof b, "%04d%02d%02d%02d%02d%02d", m.y % 10000, m.mo, m.d, m.h, m.mi, m.s);
  return b;
}

// The whole file under its lock, read and (when change is given) rewritten.
class RepeatFile {
 public:
  explicit RepeatFile(const Home& home) : path_(home.Param(kRepeatFile)) {
    // Each RepeatFile opens the lock file anew, so the flock also keeps two threads of one process
    // apart. For the same reason a thread that still has a RepeatFile must not call Of or Set: the
    // second flock would wait for the first forever.
    lock_.Reset(::open(home.Param(kRepeatLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock_.valid()) ::flock(lock_.get(), LOCK_EX);
    std::string text;
    ReadWholeFile(path_, text);
    std::istringstream in(text);
    long long id;
    std::string every;
    int day;
    // An entry whose EVERY word is unknown gets no row; of two entries with the same ID the later
    // one counts.
    while (in >> id >> every >> day)
      if (auto e = TaskEveryFromName(every)) rows_[id] = TaskRepeat{*e, day};
  }
  std::map<long long, TaskRepeat>& rows() { return rows_; }
  bool Save() {
    std::string text;
    for (const auto& [id, r] : rows_)
      text +=
          std::to_string(id) + " " + TaskEveryName(r.every) + " " + std::to_string(r.day) + "\n";
    return ReplaceFileAtomically(path_, text);
  }

 private:
  std::filesystem::path path_;
  UniqueFd lock_;  // closing releases the flock
  std::map<long long, TaskRepeat> rows_;
};

}  // namespace

const char* TaskEveryName(TaskEvery every) {
  switch (every) {
    case TaskEvery::kDay:
      return "day";
    case TaskEvery::kWeek:
      return "week";
    case TaskEvery::kMonth:
      return "month";
  }
  return "day";
}

std::optional<TaskEvery> TaskEveryFromName(const std::string& name) {
  for (TaskEvery e : {TaskEvery::kDay, TaskEvery::kWeek, TaskEvery::kMonth})
    if (name == TaskEveryName(e)) return e;
  return std::nullopt;
}

bool IsTaskTime(const std::string& time) { return Parse(time).has_value(); }

std::string NextTaskTime(const std::string& time, TaskEvery every, int day) {
  std::optional<Moment> p = Parse(time);
  // A text that names no real moment comes back unchanged, so a caller that loops until the time
  // advances needs a bound of its own.
  if (!p) return time;
  Moment m = *p;
  if (every == TaskEvery::kMonth) {
    if (++m.mo > 12) {
      m.mo = 1;
      ++m.y;
    }
    // The day is taken from the repetition, not from the previous occurrence, so a short month
    // does not shift the later ones: with day 31, 20240131 gives 20240229 and then 20240331.
    m.d = std::min(day, DaysIn(m.y, m.mo));
    return Text(m);
  }
  m.d += every == TaskEvery::kWeek ? 7 : 1;
  // Carries surplus days into the next month and year: a week after 20241228 is day 35 of
  // December, which becomes 20250104.
  while (m.d > DaysIn(m.y, m.mo)) {
    m.d -= DaysIn(m.y, m.mo);
    if (++m.mo > 12) {
      m.mo = 1;
      ++m.y;
    }
  }
  return Text(m);
}

std::optional<TaskRepeat> TaskRepeats::Of(long long id) const {
  RepeatFile f(home_);
  auto it = f.rows().find(id);
  if (it == f.rows().end()) return std::nullopt;
  return it->second;
}

bool TaskRepeats::Set(long long id, std::optional<TaskRepeat> repeat) {
  RepeatFile f(home_);
  if (repeat)
    f.rows()[id] = *repeat;
  else
    f.rows().erase(id);
  return f.Save();
}

long long TaskRepeats::BookNext(TaskStore& store, const DueTask& task, const std::string& now) {
  // Lives until the return, so the booking and the move of the line happen under one flock, and a
  // second caller for the same row finds it gone and gets 0. TaskDbMutex is taken inside this
  // lock, so no code may take the two in the opposite order.
  RepeatFile f(home_);
  auto it = f.rows().find(task.id);
  if (it == f.rows().end()) return 0;
  // A copy, because the entry it comes from is erased before the new one is written.
  const TaskRepeat repeat = it->second;
  std::vector<Task> rows;
  // DueTask carries neither exectime nor the description, so the full row is looked up among the
  // user's rows.
  if (store.ListUserTasks(task.user, rows) != 0) return -1;
  const Task* row = nullptr;
  for (const Task& r : rows)
    if (r.id == task.id) row = &r;
  if (!row) return -1;
  // A server that was down skips the occurrences it missed.
  std::string next = NextTaskTime(row->exectime, repeat.every, repeat.day);
  // Times of 14 digits compare as text in the order of time. A daily row of 20240110080000 that
  // comes due at 20240113090000 steps over the 11th, 12th and 13th and is booked for
  // 20240114080000.
  for (int guard = 0; next <= now && guard < 100000; ++guard)
    next = NextTaskTime(next, repeat.every, repeat.day);
  const long long id = store.BespeakTask(row->groups, DecodeTaskValues(row->varval), next,
                                         row->user, row->taskdescription);
  // A refused booking, a duplicate included, leaves the line with the old row.
  if (id <= 0) return -1;
  f.rows().erase(task.id);
  f.rows()[id] = repeat;
  f.Save();
  return id;
}

}  // namespace zel
