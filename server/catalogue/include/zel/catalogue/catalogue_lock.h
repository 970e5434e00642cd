// Changes of the Catalogue's files from outside a running server: the
// commands that change zel.ini's group sections, the item and formula files
// and the Variables hold this lock exclusively from their read to their last
// write; a headless server holds it shared while it reads the files anew.
// So a reader sees either all or none of one command's files. The lock file
// is param/catalogue.lock (flock(2), released with the process).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "zel/catalogue/home.h"
#include "zel/fd.h"

namespace zel {

class CatalogueLock {
 public:
  // Movable; closing the descriptor releases the flock.
  CatalogueLock() = default;

  // Waits for the lock; nullopt (with *problem, in the locale's encoding)
  // when the lock file cannot be opened.
  static std::optional<CatalogueLock> Take(const Home& home, bool exclusive, std::string* problem);

 private:
  explicit CatalogueLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace zel
