// The benchmarks' clock: monotonic seconds.
#pragma once

#include <time.h>

namespace zelbench {

inline double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace zelbench
