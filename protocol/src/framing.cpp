// Framing and blocking socket helpers: see framing.h.
#include "zel/protocol/framing.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace zel::protocol {

// ---- FrameReceiver ---------------------------------------------------------

std::size_t FrameReceiver::Needed() const {
  if (state_ != State::kCollecting) return 0;
  if (buffer_.size() < kHeaderSize) return kHeaderSize - buffer_.size();
  return header_.length - buffer_.size();
}

std::size_t FrameReceiver::Feed(const char* data, std::size_t size) {
  std::size_t taken = 0;
  while (taken < size && state_ == State::kCollecting) {
    std::size_t want = Needed();
    std::size_t n = std::min(want, size - taken);
    buffer_.append(data + taken, n);
    taken += n;
    if (buffer_.size() == kHeaderSize && header_.length == 0) {
      header_ = DecodeHeader(buffer_.data());
      if (!IsValidMessageLength(header_.length)) {
        state_ = State::kBadLength;
        break;
      }
    }
    if (buffer_.size() >= kHeaderSize && buffer_.size() == header_.length) state_ = State::kComplete;
  }
  return taken;
}

void FrameReceiver::Reset() {
  buffer_.clear();
  header_ = MessageHeader{};
  state_ = State::kCollecting;
}

// ---- Socket helpers --------------------------------------------------------

namespace {

// Monotonic milliseconds. (<chrono> is avoided: GCC 12's C++20 <chrono> holds
// a literal that the GBK execution character set cannot encode.)
long long NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr long long kNoDeadline = -1;

long long DeadlineAfter(int timeoutMs) {
  return timeoutMs < 0 ? kNoDeadline : NowMs() + timeoutMs;
}

// One poll for readability, retried when interrupted, bounded by deadline.
// 1 readable (data, end of stream or an error: the next recv tells which),
// 0 time-out, -1 failure.
int WaitUntil(int fd, long long deadline) {
  while (true) {
    int wait = -1;
    if (deadline != kNoDeadline) {
      long long left = deadline - NowMs();
      wait = left < 0 ? 0 : static_cast<int>(left);
    }
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return 0;
    if (p.revents & POLLNVAL) return -1;
    return 1;
  }
}

// recv of at most n bytes, retried when interrupted. >0 bytes, 0 closed, -1 error.
ssize_t RecvSome(int fd, char* buf, std::size_t n) {
  while (true) {
    ssize_t r = ::recv(fd, buf, n, 0);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// Reads until the receiver is whole. The first byte is awaited until
// firstDeadline; after it, the rest until the earlier of restMs from the
// first byte (when restMs >= 0) and wholeDeadline.
IoStatus Collect(int fd, FrameReceiver& rx, long long firstDeadline, int restMs,
                 long long wholeDeadline) {
  char buf[kMaxMessageSize];
  bool started = false;
  long long deadline = firstDeadline;
  while (rx.state() == FrameReceiver::State::kCollecting) {
    int w = WaitUntil(fd, deadline);
    if (w == 0) return IoStatus::kTimeout;
    if (w < 0) return IoStatus::kError;
    ssize_t r = RecvSome(fd, buf, rx.Needed());
    if (r == 0) return IoStatus::kClosed;
    if (r < 0) return IoStatus::kError;
    rx.Feed(buf, static_cast<std::size_t>(r));
    if (!started) {
      started = true;
      deadline = DeadlineAfter(restMs);
      if (wholeDeadline != kNoDeadline && (deadline == kNoDeadline || wholeDeadline < deadline))
        deadline = wholeDeadline;
    }
  }
  return rx.state() == FrameReceiver::State::kBadLength ? IoStatus::kBadLength : IoStatus::kOk;
}

}  // namespace

const char* IoStatusText(IoStatus s) {
  switch (s) {
    case IoStatus::kOk: return "ok";
    case IoStatus::kClosed: return "connection closed by the peer";
    case IoStatus::kTimeout: return "time-out";
    case IoStatus::kError: return "socket error";
    case IoStatus::kBadLength: return "message length outside 10..1600";
  }
  return "unknown";
}

bool SendAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

int WaitReadable(int fd, int timeoutMs) { return WaitUntil(fd, DeadlineAfter(timeoutMs)); }

IoStatus ReceiveExact(int fd, std::size_t n, std::string& out, int timeoutMs) {
  out.clear();
  long long deadline = DeadlineAfter(timeoutMs);
  char buf[kMaxMessageSize];
  while (out.size() < n) {
    int w = WaitUntil(fd, deadline);
    if (w == 0) return IoStatus::kTimeout;
    if (w < 0) return IoStatus::kError;
    ssize_t r = RecvSome(fd, buf, std::min(sizeof buf, n - out.size()));
    if (r == 0) return IoStatus::kClosed;
    if (r < 0) return IoStatus::kError;
    out.append(buf, static_cast<std::size_t>(r));
  }
  return IoStatus::kOk;
}

IoStatus ReceiveMessage(int fd, std::string& out, int firstByteTimeoutMs, int restTimeoutMs) {
  FrameReceiver rx;
  IoStatus s = Collect(fd, rx, DeadlineAfter(firstByteTimeoutMs), restTimeoutMs, kNoDeadline);
  out = rx.message();
  return s;
}

IoStatus ReceiveMessage(int fd, std::string& out, int timeoutMs) {
  FrameReceiver rx;
  long long deadline = DeadlineAfter(timeoutMs);
  IoStatus s = Collect(fd, rx, deadline, -1, deadline);
  out = rx.message();
  return s;
}

}  // namespace zel::protocol
