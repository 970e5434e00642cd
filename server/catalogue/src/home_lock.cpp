// The home lock: see home_lock.h.
#include "zel/catalogue/home_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zel {
namespace {

std::string LockPath(const Home& home) { return home.Param(kHomeLockFile).string(); }

std::optional<HomeMode> ModeFromName(const std::string& word) {
  // The words are compared through HomeModeName, so writer and reader share one spelling. A new
  // mode must join this list as well, or its holder is read back without a mode.
  for (HomeMode m : {HomeMode::kConsole, HomeMode::kHeadless, HomeMode::kRun})
    if (word == HomeModeName(m)) return m;
  return std::nullopt;
}

// The line "<pid> <mode>\n" of the lock file behind fd.
HomeHolder ReadHolder(int fd) {
  HomeHolder h;
  char buf[64] = {};
  // pread works at offset 0 whatever the file position. One byte of the buffer is held back, so at
  // most 63 are read. An empty file, as between taking the lock and writing the line, gives a
  // default holder.
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return h;
  std::string line(buf, static_cast<std::size_t>(n));
  std::size_t space = line.find(' ');
  if (space == std::string::npos) return h;
  // For "4711 run\n" the space is at 4: the pid is 4711, and the word becomes "run" once the line
  // end is stripped.
  h.pid = static_cast<pid_t>(std::strtol(line.substr(0, space).c_str(), nullptr, 10));
  std::string word = line.substr(space + 1);
  while (!word.empty() && (word.back() == '\n' || word.back() == '\r')) word.pop_back();
  h.mode = ModeFromName(word);
  return h;
}

}  // namespace

const char* HomeModeName(HomeMode mode) {
  switch (mode) {
    case HomeMode::kConsole:
      return "console";
    case HomeMode::kHeadless:
      return "headless";
    case HomeMode::kRun:
      return "run";
  }
  return "";
}

std::string HomeHolder::Describe() const {
  // Without a positive pid the holder is taken to have the lock but not yet its line.
  std::string text = "ZEL process " + (pid > 0 ? std::to_string(pid) : std::string("(starting)"));
  if (mode) text += std::string(" (") + HomeModeName(*mode) + ")";
  return text;
}

HomeLock::~HomeLock() { Release(); }

HomeLock::HomeLock(HomeLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HomeLock& HomeLock::operator=(HomeLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Does nothing on a second call or on a moved-from object, because fd_ is then -1. The file itself
// stays in place for the next Acquire.
void HomeLock::Release() {
  if (fd_ < 0) return;
  // The line goes first, so that a reader never names a holder that left.
  int cleared = ftruncate(fd_, 0);
  (void)cleared;  // a line left behind names a pid that holds nothing
  close(fd_);     // drops the flock
  fd_ = -1;
}

std::optional<HomeLock> HomeLock::Acquire(const Home& home, HomeMode mode, std::string* problem) {
  const std::string path = LockPath(home);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (problem) *problem = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // Does not wait: a home in use is refused at once, and the holder's line is read for the
  // message.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Reading the holder and building the text can overwrite errno, so it is kept first.
    int err = errno;
    if (problem) {
      if (err == EWOULDBLOCK)
        *problem = "the home " + home.dir().string() + " is in use by " + ReadHolder(fd).Describe();
      else
        *problem = "cannot lock " + path + ": " + std::strerror(err);
    }
    close(fd);
    return std::nullopt;
  }
  std::string line = std::to_string(getpid()) + " " + HomeModeName(mode) + "\n";
  // Written under the lock, so a refused process leaves the holder's line alone. Truncating first
  // matters when the new line is shorter: "99 run\n" over "12345 headless\n" would leave
  // "eadless\n" behind it.
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
    if (problem) *problem = "cannot write the lock file " + path + ": " + std::strerror(errno);
    close(fd);
    return std::nullopt;
  }
  return HomeLock(fd);
}

// Finds the holder by trying the lock, not by trusting the file's text, so a line left by a
// crashed process counts for nothing. flock belongs to the open file, so the holding process sees
// itself here too.
std::optional<HomeHolder> HomeLock::Holder(const Home& home) {
  int fd = open(LockPath(home).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;  // never locked
  std::optional<HomeHolder> holder;
  // A shared lock that can be had means nobody holds the exclusive one.
  if (flock(fd, LOCK_SH | LOCK_NB) == 0)
    flock(fd, LOCK_UN);
  else if (errno == EWOULDBLOCK)
    holder = ReadHolder(fd);
  close(fd);
  return holder;
}

bool HomeLock::ConsoleHolds(const Home& home) {
  std::optional<HomeHolder> h = Holder(home);
  // A holder whose line is not written yet has no mode and gives false.
  return h && h->mode == HomeMode::kConsole;
}

}  // namespace zel
