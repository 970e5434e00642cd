// The server log: logs/log.txt under the home directory, one line per entry.
// Safe for concurrent use: ServerLogMutex is held around open, write and close
// only, and no other lock is taken while it is held.
#pragma once

#include <ctime>
#include <mutex>
#include <string>

#include "zel/catalogue/home.h"

namespace zel {

class ServerLog {
 public:
  explicit ServerLog(Home home) : home_(std::move(home)) {}

  // 0, or -1 when the file cannot be opened (the entry is lost).
  int AddServerLog(const std::string& user, const std::string& message);

  // "[%d-%02d-%02d %02d:%02d:%02d --% 15s]--  " + message + "\n" (LF; CR LF on disk).
  static std::string FormatLine(const std::tm& t, const std::string& user,
                                const std::string& message);

 private:
  Home home_;
  std::mutex ServerLogMutex;  // one append at a time
};

}  // namespace zel
