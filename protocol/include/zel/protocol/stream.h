// A connection's byte stream: a plain socket, or TLS over one (zel/tls/tls.h).
// Both ends of the client connection and the FTP client read and write
// through it, so that encryption is one choice made when a connection opens.
//
// A Stream is used by one thread at a time; only Interrupt() may be called
// from another thread while a call is in progress. A Stream never owns its
// socket: whoever opened the socket closes it after the Stream is gone.
#pragma once

#include <cstddef>
#include <string_view>

namespace zel::protocol {

// Milliseconds of a monotonic clock. A deadline is a point on it;
// kNoDeadline means no limit.
long long MonotonicMs();
inline constexpr long long kNoDeadline = -1;
// MonotonicMs() + ms, or kNoDeadline for a negative ms.
long long DeadlineIn(int ms);

class Stream {
 public:
  virtual ~Stream() = default;

  // Results of Receive besides a byte count.
  static constexpr long kClosed = 0;
  static constexpr long kFailed = -1;
  static constexpr long kTimedOut = -2;

  // The socket underneath.
  virtual int fd() const = 0;
  // Receives at most n (> 0) bytes, waiting for them until deadline. The
  // byte count, or kClosed when the peer ended the stream, kFailed, or
  // kTimedOut.
  virtual long Receive(char* buf, std::size_t n, long long deadline) = 0;
  // Sends every byte before deadline. True when all went out.
  virtual bool Send(std::string_view bytes, long long deadline) = 0;
  // Ends a call in progress on another thread, and every later call, with a
  // failure: shuts the socket down in both directions.
  void Interrupt() const;
};

// The socket itself, without encryption.
class PlainStream final : public Stream {
 public:
  explicit PlainStream(int fd) : fd_(fd) {}
  int fd() const override { return fd_; }
  long Receive(char* buf, std::size_t n, long long deadline) override;
  bool Send(std::string_view bytes, long long deadline) override;

 private:
  int fd_;
};

// Waits until fd is readable (data, end of stream or an error condition) or
// writable (events POLLIN or POLLOUT), retrying interrupted waits. 1 ready,
// 0 deadline passed, -1 failure.
int WaitForSocket(int fd, short events, long long deadline);

}  // namespace zel::protocol
