// Plain sockets and deadlines: see stream.h.
#include "zel/protocol/stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>

namespace zel::protocol {

// The monotonic clock does not jump when the wall clock is set, so a deadline, which is an
// absolute value on this clock, stays correct.
long long MonotonicMs() {
  // <chrono> is avoided: GCC 12's C++20 <chrono> holds a literal that the
  // GBK execution character set cannot encode.
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

long long DeadlineIn(int ms) { return ms < 0 ? kNoDeadline : MonotonicMs() + ms; }

// Returns 1 when ready, 0 on time-out and -1 on failure. The time left is worked out anew after
// each EINTR, so signals cannot stretch the wait; a deadline already past still polls once with a
// wait of 0.
int WaitForSocket(int fd, short events, long long deadline) {
  while (true) {
    int wait = -1;
    if (deadline != kNoDeadline) {
      long long left = deadline - MonotonicMs();
      wait = left < 0 ? 0 : static_cast<int>(left);
    }
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return 0;
    // A hang-up or socket error counts as ready: the recv or send that follows then reports it.
    if (p.revents & POLLNVAL) return -1;
    return 1;
  }
}

void Stream::Interrupt() const { ::shutdown(fd(), SHUT_RDWR); }

// The deadline covers the wait only; one successful recv ends the call, so fewer than n bytes may
// come back.
long PlainStream::Receive(char* buf, std::size_t n, long long deadline) {
  int w = WaitForSocket(fd_, POLLIN, deadline);
  if (w == 0) return kTimedOut;
  if (w < 0) return kFailed;
  while (true) {
    ssize_t r = ::recv(fd_, buf, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return kFailed;
    return static_cast<long>(r);
  }
}

// It sends first and waits only when the socket's buffer is full, so the deadline is not consulted
// before that. After false, part of the bytes may already have gone out.
bool PlainStream::Send(std::string_view bytes, long long deadline) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // MSG_NOSIGNAL: a closed peer gives an error instead of SIGPIPE.
    ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitForSocket(fd_, POLLOUT, deadline) != 1) return false;
      continue;
    }
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace zel::protocol
