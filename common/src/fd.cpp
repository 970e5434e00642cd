// Owning descriptors and whole reads and writes: see fd.h.
#include "zel/fd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zel {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  return ::close(Release()) == 0 ? 0 : errno;
}

IoResult WriteAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return {errno};
    }
    if (k == 0) return {EIO};
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return {};
}

IoResult ReadAll(int fd, std::string& out) {
  // A regular file's size gives the buffer at once; one more byte lets the
  // read that finds the end come without growing it.
  struct stat st {};
  std::size_t used = out.size();
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.resize(used + static_cast<std::size_t>(st.st_size) + 1);
  while (true) {
    if (used == out.size()) out.resize(out.size() * 2 + 4096);
    const ssize_t k = ::read(fd, out.data() + used, out.size() - used);
    if (k < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      out.resize(used);
      return {error};
    }
    if (k == 0) break;
    used += static_cast<std::size_t>(k);
  }
  out.resize(used);
  return {};
}

}  // namespace zel
