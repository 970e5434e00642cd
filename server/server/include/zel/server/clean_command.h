// "ZEL clean": removes old WorkDirectories.
//
//   ZEL clean --older-than DAYS [--dry-run]
//
// A WorkDirectory (work/YYYYMMDDhhmmss) is old when the time of its name,
// the start of its Run, lies DAYS days or more before now. The folder of a
// Run in progress is never touched: the run driver holds a shared flock on
// it while the Run lasts, and clean removes a folder only while it holds
// the exclusive lock. Prints each folder removed (or, with --dry-run, that
// would be), one per line.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "zel/catalogue/home.h"

namespace zel {

int RunCleanCommand(const Home& home, const std::vector<std::string>& args, std::FILE* out = stdout,
                    std::FILE* err = stderr, std::time_t now = std::time(nullptr));

extern const char* const kCleanCommandUsage;

}  // namespace zel
