// One process per home: the lock file param/zel.lock, held with flock(2) by
// the process that serves or runs on the home (the console, headless mode,
// ZEL run) for as long as it lives. The file records the holder's pid and
// mode, so that a refused start can name it and other commands can tell a
// console (which keeps the Catalogue in memory) from a headless server.
//
// The lock goes with the process: a crashed holder leaves the file behind
// but no lock, and the next start takes it. The descriptor is close-on-exec,
// so programs the server starts do not inherit it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "zel/catalogue/home.h"

namespace zel {

inline constexpr const char* kHomeLockFile = "zel.lock";  // in param/

enum class HomeMode { kConsole, kHeadless, kRun };

// "console", "headless", "run": the word the lock file records.
const char* HomeModeName(HomeMode mode);

struct HomeHolder {
  pid_t pid = 0;                 // 0 when the holder has not written its line yet
  std::optional<HomeMode> mode;  // empty for a line this build cannot read
  // "ZEL process 1234 (headless)", for messages.
  std::string Describe() const;
};

class HomeLock {
 public:
  HomeLock() = default;
  ~HomeLock();
  HomeLock(HomeLock&& other) noexcept;
  HomeLock& operator=(HomeLock&& other) noexcept;
  HomeLock(const HomeLock&) = delete;
  HomeLock& operator=(const HomeLock&) = delete;

  // Takes the lock of home for this process in mode. Without it, *problem
  // says why: the holder ("... is in use by ZEL process 1234 (console)"), or
  // the lock file that cannot be opened. The texts are in the locale's
  // encoding, ready for standard error.
  static std::optional<HomeLock> Acquire(const Home& home, HomeMode mode, std::string* problem);

  // The process holding home's lock now, or nullopt when none does.
  static std::optional<HomeHolder> Holder(const Home& home);

  // True while a console holds home: commands that change the Catalogue's
  // files refuse then, because the console would overwrite them from memory.
  static bool ConsoleHolds(const Home& home);

  bool held() const { return fd_ >= 0; }
  // Releases the lock now (the destructor does it too).
  void Release();

 private:
  explicit HomeLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace zel
