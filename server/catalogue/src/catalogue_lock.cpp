// The Catalogue's file lock: see catalogue_lock.h.
#include "zel/catalogue/catalogue_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zel {

CatalogueLock::~CatalogueLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

// The source is left holding -1, which the destructor skips, so one object alone closes the
// descriptor.
CatalogueLock::CatalogueLock(CatalogueLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

CatalogueLock& CatalogueLock::operator=(CatalogueLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Waits until the lock is granted, since LOCK_NB is not passed. Readers may share it; an exclusive
// taker waits for them to leave. On failure nullopt is returned, and problem may be null.
std::optional<CatalogueLock> CatalogueLock::Take(const Home& home, bool exclusive,
                                                 std::string* problem) {
  const std::string path = home.Param("catalogue.lock").string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (problem) *problem = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  int rc;
  // A signal can interrupt the wait with EINTR, which is no refusal, so the call is repeated.
  do {
    rc = ::flock(fd, exclusive ? LOCK_EX : LOCK_SH);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // The text is built before close, which may change errno.
    if (problem) *problem = "cannot lock " + path + ": " + std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  return CatalogueLock(fd);
}

}  // namespace zel
