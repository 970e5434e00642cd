// The 14-digit local time text "%d%02d%02d%02d%02d%02d" (year, month, day,
// hour, minute, second), compared as text.
#pragma once

#include <ctime>
#include <string>

namespace zel {

// The time text of t in local time.
std::string TimeText(std::time_t t);
// The time text of now.
std::string TimeTextNow();
// True when s is 14 decimal digits.
bool IsTimeText(const std::string& s);
// True when s is 14 decimal digits that name a real time: a month 01..12,
// a day of that month (29 February in leap years only), hours 00..23,
// minutes and seconds 00..59.
bool IsRealTimeText(const std::string& s);

// "%d/%02d/%02d %02d:%02d:%02d" of the local time t, as the run log writes it.
std::string RunLogTime(std::time_t t);

}  // namespace zel
