// The server log: see server_log.h.
#include "zel/catalogue/server_log.h"

#include <cstdio>

#include "zel/encoding.h"
#include "zel/textfile.h"

namespace zel {

std::string ServerLog::FormatLine(const std::tm& t, const std::string& user,
                                  const std::string& message) {
  // "%15s" right-aligns the name in 15 characters and writes a longer one whole.
  std::string head(64 + user.size(), '\0');
  int n = std::snprintf(head.data(), head.size(), "[%d-%02d-%02d %02d:%02d:%02d --%15s]--  ",
                        t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                        user.c_str());
  head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return head + message + "\n";
}

int ServerLog::AddServerLog(const std::string& user, const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  std::string line = FormatLine(t, user, message);
  std::filesystem::path file = home_.Logs() / "log.txt";
  MutexLock lock(ServerLogMutex);
  if (echo_) {
    std::fputs(GbkToLocale(line).c_str(), echo_);
    std::fflush(echo_);
  }
  // The folder is not created here: without logs/ the entry is lost.
  return AppendTextFile(file, line) ? 0 : -1;
}

}  // namespace zel
