// POSIX socket helpers of the client library.
#include "socket_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace zel::client {

// Monotonic time, so a change of the system clock can't stretch or cut a wait; only differences
// between two values mean anything.
std::int64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool ParseDottedAddress(const std::string& text, in_addr* out) {
  // inet_pton accepts exactly four decimal parts of 0..255 and nothing else
  // (no octal, no hex, no shortened forms, no host names).
  if (text.empty() || text.size() > 15) return false;
  return ::inet_pton(AF_INET, text.c_str(), out) == 1;
}

UniqueFd ConnectTcp(const in_addr& addr, int port) {
  // Checked before the cast to 16 bits, where 65536 would wrap to port 0.
  if (port <= 0 || port > 65535) return UniqueFd();
  UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return UniqueFd();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = addr;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  int rc;
  do {
    rc = ::connect(s.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return UniqueFd();
  return s;
}

bool SendAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the host process. A short send is normal, so the loop goes on with the rest.
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool WaitReadable(int fd, int timeoutMs) {
  // The end is fixed once, so a signal doesn't restart the wait: with 5000 ms, interrupted after
  // 2000, the next poll gets 3000.
  std::int64_t end = NowMs() + timeoutMs;
  while (true) {
    int ms = -1;
    if (timeoutMs >= 0) {
      std::int64_t left = end - NowMs();
      // Held at 0 because poll takes a negative time as no limit.
      ms = left < 0 ? 0 : static_cast<int>(left);
    }
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, ms);
    if (rc > 0) return true;  // readable, or an error/hang-up that recv reports
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Returns the byte count, 0 when the peer has closed, or -1 on timeout or error.
long RecvSome(int fd, void* buf, std::size_t n, int timeoutMs) {
  if (!WaitReadable(fd, timeoutMs)) return -1;
  while (true) {
    ssize_t k = ::recv(fd, buf, n, 0);
    if (k >= 0) return static_cast<long>(k);
    if (errno != EINTR) return -1;
  }
}

// One time limit covers all n bytes, however many pieces they arrive in. On false, buf may already
// be partly filled.
bool RecvExact(int fd, void* buf, std::size_t n, int timeoutMs) {
  std::int64_t end = NowMs() + timeoutMs;
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    int left = kForever;
    if (timeoutMs >= 0) {
      std::int64_t l = end - NowMs();
      left = l < 0 ? 0 : static_cast<int>(l);
    }
    long k = RecvSome(fd, p, n, left);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

}  // namespace zel::client
