// The Catalogue's file lock: see catalogue_lock.h.
#include "zel/catalogue/catalogue_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zel {

// Opens or creates the home's lock file and blocks until it holds a shared or exclusive flock; the
// returned object owns the descriptor, and a failure gives nullopt, with the reason in problem
// unless that is null.
std::optional<CatalogueLock> CatalogueLock::Take(const Home& home, bool exclusive,
                                                 std::string* problem) {
  const std::string path = home.Param("catalogue.lock").string();
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    if (problem) *problem = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  int rc;
  // A signal can end the wait with EINTR, so the call is repeated.
  do {
    rc = ::flock(fd.get(), exclusive ? LOCK_EX : LOCK_SH);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (problem) *problem = "cannot lock " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return CatalogueLock(std::move(fd));
}

}  // namespace zel
