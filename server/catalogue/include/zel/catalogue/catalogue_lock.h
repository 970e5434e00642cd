// Changes of the Catalogue's files from outside a running server: the
// commands that change zel.ini's group sections, the item and formula files
// and the Variables hold this lock exclusively from their read to their last
// write; a headless server holds it shared while it reads the files anew.
// So a reader sees either all or none of one command's files. The lock file
// is param/catalogue.lock (flock(2), released with the process).
#pragma once

#include <optional>
#include <string>

#include "zel/catalogue/home.h"

namespace zel {

class CatalogueLock {
 public:
  CatalogueLock() = default;
  ~CatalogueLock();
  CatalogueLock(CatalogueLock&& other) noexcept;
  CatalogueLock& operator=(CatalogueLock&& other) noexcept;
  CatalogueLock(const CatalogueLock&) = delete;
  CatalogueLock& operator=(const CatalogueLock&) = delete;

  // Waits for the lock; nullopt (with *problem, in the locale's encoding)
  // when the lock file cannot be opened.
  static std::optional<CatalogueLock> Take(const Home& home, bool exclusive, std::string* problem);

 private:
  explicit CatalogueLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace zel
