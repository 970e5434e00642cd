// Running LibreOffice for conversions: no shell, a private profile, its own
// process group so that a hung conversion is stopped with all its children.
#include "legacy.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <time.h>
#include <vector>

#include "zel/textfile.h"

// Finds an office program on PATH and drives it as a child process that turns one document into
// another format. Convert builds the argument list, starts the child, polls it until it exits or
// the deadline passes, and then judges success by the output file, since the child's exit status
// is not looked at. What the child prints goes to a log in the output folder, which is read back
// just to explain a failure. The converter holds no state between calls beyond its program,
// profile folder and timeout.
extern char** environ;

namespace zel::office {

namespace fs = std::filesystem;

// The regular-file test is needed because a directory usually carries the execute bit too and
// would pass access() alone. stat follows symbolic links, so a link to a program is accepted.
bool IsExecutable(const fs::path& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

fs::path FindOfficeProgram() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string all(path);
  // The name is the outer loop, so "soffice" in the last PATH folder is preferred to "libreoffice"
  // in the first.
  for (const char* name : {"soffice", "libreoffice"}) {
    std::size_t start = 0;
    while (start <= all.size()) {
      std::size_t end = all.find(':', start);
      if (end == std::string::npos) end = all.size();
      std::string dir = all.substr(start, end - start);
      // An empty PATH entry is skipped, so the current folder is not searched through it. For
      // "/a:/b" start goes 0, 3, 6, and 6 is past the length 5, which ends the search.
      if (!dir.empty()) {
        fs::path candidate = fs::path(dir) / name;
        if (IsExecutable(candidate)) return candidate;
      }
      start = end + 1;
    }
  }
  return {};
}

std::string FileUrl(const fs::path& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path.string()) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(hex[c >> 4]);
      url.push_back(hex[c & 15]);
    }
  }
  return url;
}

bool OfficeConverter::Convert(const fs::path& input, const std::string& filter,
                              const std::string& ext, const fs::path& outDir, fs::path& output,
                              std::string& error) {
  std::error_code ec;
  fs::create_directories(outDir, ec);
  fs::path logFile = outDir / "soffice.log";
  // This must match the name LibreOffice itself chooses under --outdir: "book.xls" with ext "xlsx"
  // gives "book.xlsx". It is set before the run, so the caller also gets it when the conversion
  // fails.
  output = outDir / (input.stem().string() + "." + ext);

  std::vector<std::string> args = {program_.string(), "-env:UserInstallation=" + FileUrl(profile_),
                                   "--headless",      "--invisible",
                                   "--norestore",     "--nologo",
                                   "--nodefault",     "--nolockcheck",
                                   "--convert-to",    filter,
                                   "--outdir",        outDir.string(),
                                   input.string()};
  // argv points into the strings of args, so args must stay alive and unchanged until posix_spawn
  // has returned.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // File actions run in the order added: standard output must be open on the log before standard
  // error is duplicated from it.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new group whose id is its own pid, which is what lets
  // the timeout signal -pid.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program_.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    error = "cannot start " + program_.string();
    return false;
  }

  // (<chrono> cannot be used: its "µs" literal has no GBK form.)
  auto now = [] {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
  };
  // The monotonic clock keeps the limit correct when the system time is changed during a
  // conversion.
  double deadline = now() + timeout_;
  int status = 0;
  bool timedOut = false;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    // A failed wait ends the loop as an exit does, and the output file then decides the result.
    if (r < 0) break;
    if (now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      timedOut = true;
      break;
    }
    // Sleeping 20 ms between polls avoids a busy loop and delays noticing the exit by about that
    // much.
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  if (timedOut) {
    error = "LibreOffice took longer than " + std::to_string(timeout_) + " s and was stopped";
    return false;
  }
  if (fs::is_regular_file(output, ec) && fs::file_size(output, ec) > 0) return true;
  std::string said;
  ReadWholeFile(logFile, said);
  std::vector<std::string> lines = SplitLines(said);
  std::string detail;
  // The first line mentioning an error is enough for a one-line message; without one, the message
  // names just the file and filter.
  for (const std::string& l : lines) {
    if (l.find("Error") != std::string::npos || l.find("error") != std::string::npos) {
      detail = l;
      break;
    }
  }
  error = "LibreOffice could not convert " + input.filename().string() + " with filter \"" +
          filter + "\"" + (detail.empty() ? std::string() : ": " + detail);
  return false;
}

}  // namespace zel::office
