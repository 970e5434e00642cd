// 14-digit local time texts: see timetext.h.
#include "zel/timetext.h"

#include <cstdio>

namespace zel {
namespace {

// t in local time, its six fields (year first) laid out by format.
std::string LocalTimeText(std::time_t t, const char* format) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0: October 2002 is held as 102 and 9 and printed as
  // 2002 and 10.
  std::snprintf(buf, sizeof buf, format, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

std::string TimeText(std::time_t t) { return LocalTimeText(t, "%d%02d%02d%02d%02d%02d"); }

std::string TimeTextNow() { return TimeText(std::time(nullptr)); }

bool IsTimeText(const std::string& s) {
  if (s.size() != 14) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string RunLogTime(std::time_t t) { return LocalTimeText(t, "%d/%02d/%02d %02d:%02d:%02d"); }

bool IsRealTimeText(const std::string& s) {
  if (!IsTimeText(s)) return false;
  // IsTimeText has passed, so each piece is two or four digits and stoi cannot throw.
  auto n = [&s](std::size_t at, std::size_t len) { return std::stoi(s.substr(at, len)); };
  const int year = n(0, 4), month = n(4, 2), day = n(6, 2);
  // The month must be in range before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year and 1900 is not, so 20000229000000 passes, while 19000229000000 is refused
  // because day 29 exceeds 28.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= days && n(8, 2) <= 23 && n(10, 2) <= 59 && n(12, 2) <= 59;
}

}  // namespace zel
