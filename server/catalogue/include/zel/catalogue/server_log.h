// The server log: logs/log.txt under the home directory, one line per entry.
// Safe for concurrent use: ServerLogMutex is held around open, write and close
// only, and no other lock is taken while it is held.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "zel/catalogue/home.h"
#include "zel/mutex.h"

namespace zel {

class ServerLog {
 public:
  explicit ServerLog(Home home) : home_(std::move(home)) {}

  // 0, or -1 when the file cannot be opened (the entry is lost).
  int AddServerLog(const std::string& user, const std::string& message);

  // Every line from now on also goes to out (null: no longer), converted
  // from GBK to the locale's encoding: headless, standard error, so that the
  // journal has the log. The file keeps its bytes.
  void EchoTo(std::FILE* out) {
    MutexLock lock(ServerLogMutex);
    echo_ = out;
  }
  bool echoing() {
    MutexLock lock(ServerLogMutex);
    return echo_ != nullptr;
  }

  // "[%d-%02d-%02d %02d:%02d:%02d --% 15s]--  " + message + "\n" (LF; CR LF on disk).
  static std::string FormatLine(const std::tm& t, const std::string& user,
                                const std::string& message);

 private:
  Home home_;
  Mutex ServerLogMutex;  // one append at a time
  std::FILE* echo_ GUARDED_BY(ServerLogMutex) = nullptr;
};

}  // namespace zel
