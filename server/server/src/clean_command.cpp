// "ZEL clean": see clean_command.h.
#include "zel/server/clean_command.h"

#include "zel/fd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace zel {

const char* const kCleanCommandUsage =
    "  ZEL clean --older-than DAYS [--dry-run]\n"
    "                             removes the WorkDirectories of Runs that started\n"
    "                             DAYS days ago or earlier; a Run in progress keeps\n"
    "                             its folder\n";

namespace {

int Usage(std::FILE* err, const std::string& problem) {
  std::fprintf(err, "ZEL clean: %s\n\nUsage:\n%s", problem.c_str(), kCleanCommandUsage);
  return 2;
}

// The local time a WorkDirectory name (14 digits) stands for; -1 for another name.
std::time_t NameTime(const std::string& name) {
  if (name.size() != 14 ||
      !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
    return -1;
  std::tm t{};
  t.tm_year = std::stoi(name.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(name.substr(4, 2)) - 1;
  t.tm_mday = std::stoi(name.substr(6, 2));
  t.tm_hour = std::stoi(name.substr(8, 2));
  t.tm_min = std::stoi(name.substr(10, 2));
  t.tm_sec = std::stoi(name.substr(12, 2));
  // -1 lets mktime work out whether daylight saving time applied at that local time.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace

int RunCleanCommand(const Home& home, const std::vector<std::string>& args, std::FILE* out,
                    std::FILE* err, std::time_t now) {
  // -1 marks a missing --older-than, because 0 is a valid number of days.
  long days = -1;
  bool dryRun = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dry-run") {
      dryRun = true;
    } else if (args[i] == "--older-than" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      // At most six digits, so std::stol cannot overflow.
      if (v.empty() || v.size() > 6 ||
          !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
        return Usage(err, "--older-than needs a number of days, not " + v);
      days = std::stol(v);
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kCleanCommandUsage, out);
      return 0;
    } else {
      return Usage(err, "unknown or incomplete option " + args[i]);
    }
  }
  if (days < 0) return Usage(err, "--older-than DAYS is needed");

  std::error_code ec;
  std::vector<fs::path> folders;
  // is_directory follows symbolic links, so links to folders are ruled out separately.
  for (const fs::directory_entry& e : fs::directory_iterator(home.Work(), ec))
    if (e.is_directory(ec) && !e.is_symlink(ec)) folders.push_back(e.path());
  if (ec && !fs::exists(home.Work())) {
    std::fprintf(err, "ZEL clean: %s: %s\n", home.Work().c_str(), ec.message().c_str());
    return 1;
  }
  // Names are fixed-width times, so path order is also oldest first.
  std::sort(folders.begin(), folders.end());
  // Days are spans of 86400 seconds, not calendar days: with DAYS 2 a Run that started exactly
  // 172800 seconds ago is already old.
  const std::time_t limit = now - static_cast<std::time_t>(days) * 86400;
  int failures = 0;
  for (const fs::path& folder : folders) {
    const std::time_t started = NameTime(folder.filename().string());
    // A folder of the last minute may belong to a Run still taking its lock.
    if (started < 0 || started > limit || started > now - 60) continue;
    // The descriptor serves only to carry the flock; a folder that cannot be opened is skipped
    // silently.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) continue;
    // A Run in progress holds its folder's shared lock.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      std::fprintf(err, "ZEL clean: %s is in use by a Run, kept\n", folder.c_str());
      continue;
    }
    if (!dryRun) fs::remove_all(folder, ec);
    // The lock is given up only after the removal, so no Run can lock the folder halfway through.
    fd.Reset();
    if (!dryRun && ec) {
      std::fprintf(err, "ZEL clean: %s: %s\n", folder.c_str(), ec.message().c_str());
      // One failed removal does not stop the others, but the exit code becomes 1.
      ++failures;
      continue;
    }
    std::fprintf(out, "%s\n", folder.c_str());
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace zel
