// 14-digit local time texts: see timetext.h.
#include "zel/timetext.h"

#include <cstdio>

namespace zel {

std::string TimeText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string TimeTextNow() { return TimeText(std::time(nullptr)); }

bool IsTimeText(const std::string& s) {
  if (s.size() != 14) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string RunLogTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace zel
