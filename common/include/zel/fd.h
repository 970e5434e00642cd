// An owning file descriptor and whole reads and writes on a descriptor,
// shared by the server and the client library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zel {

// Owns one file descriptor and closes it on destruction. Movable, not
// copyable. Closing is never retried: on Linux the descriptor is gone after
// close returns, even with EINTR, and a retry could close another thread's.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  // Closes the held descriptor (its error is dropped) and takes fd.
  void Reset(int fd = -1);
  // Closes the held descriptor; 0, or the errno of close (a write that the
  // file system reports only at close). 0 when nothing is held.
  int Close();

 private:
  int fd_ = -1;
};

// The outcome of a whole read or write: the errno of the call that failed, or
// 0 when everything went through.
struct [[nodiscard]] IoResult {
  int error = 0;
  bool ok() const { return error == 0; }
};

// Writes all n bytes, retrying interrupted and partial writes. A write that
// makes no progress fails with EIO. Use on files and pipes; a socket whose
// peer may be gone wants send with MSG_NOSIGNAL.
IoResult WriteAll(int fd, const void* data, std::size_t n);
inline IoResult WriteAll(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

// Reads to the end of the file, appending to out and retrying interrupted
// reads. On failure out keeps what was read before the failing call.
IoResult ReadAll(int fd, std::string& out);

}  // namespace zel
