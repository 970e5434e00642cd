// Framing and blocking socket helpers: see framing.h.
#include "zel/protocol/framing.h"

#include <poll.h>

#include <algorithm>

namespace zel::protocol {

// ---- FrameReceiver ---------------------------------------------------------

std::size_t FrameReceiver::Needed() const {
  if (state_ != State::kCollecting) return 0;
  // The total length is unknown until ten bytes are in, so the header is asked for alone: with 4
  // bytes buffered this gives 6.
  if (buffer_.size() < kHeaderSize) return kHeaderSize - buffer_.size();
  // This cannot wrap below zero: Feed rejects a length under 10 and leaves kCollecting as soon as
  // the buffer reaches the length.
  return header_.length - buffer_.size();
}

// Takes at most Needed() bytes per pass, so bytes beyond the message stay with the caller, who
// learns from the return value where they start. Given 50 bytes that begin with a 40-byte message,
// it takes 10, then 30, and returns 40.
std::size_t FrameReceiver::Feed(const char* data, std::size_t size) {
  std::size_t taken = 0;
  while (taken < size && state_ == State::kCollecting) {
    std::size_t want = Needed();
    std::size_t n = std::min(want, size - taken);
    buffer_.append(data + taken, n);
    taken += n;
    // A zero length marks a header not yet decoded. A peer that declares 0 is rejected at once, so
    // the mark stays unambiguous.
    if (buffer_.size() == kHeaderSize && header_.length == 0) {
      header_ = DecodeHeader(buffer_.data());
      if (!IsValidMessageLength(header_.length)) {
        state_ = State::kBadLength;
        break;
      }
    }
    // Tested in the same pass as the decoding, so that a message of length 10 completes without
    // waiting for a payload.
    if (buffer_.size() >= kHeaderSize && buffer_.size() == header_.length)
      state_ = State::kComplete;
  }
  return taken;
}

void FrameReceiver::Reset() {
  buffer_.clear();
  // A length left over here would keep Feed from decoding the next header.
  header_ = MessageHeader{};
  state_ = State::kCollecting;
}

// ---- Socket helpers --------------------------------------------------------

namespace {

// Reads until the receiver is whole. The first byte is awaited until
// firstDeadline; after it, the rest until the earlier of restMs from the
// first byte (when restMs >= 0) and wholeDeadline.
IoStatus Collect(Stream& stream, FrameReceiver& rx, long long firstDeadline, int restMs,
                 long long wholeDeadline) {
  char buf[kMaxMessageSize];
  bool started = false;
  long long deadline = firstDeadline;
  while (rx.state() == FrameReceiver::State::kCollecting) {
    long r = stream.Receive(buf, rx.Needed(), deadline);
    // kTimedOut is negative too, so it must be tested before the general r < 0.
    if (r == Stream::kTimedOut) return IoStatus::kTimeout;
    if (r == Stream::kClosed) return IoStatus::kClosed;
    if (r < 0) return IoStatus::kError;
    rx.Feed(buf, static_cast<std::size_t>(r));
    if (!started) {
      started = true;
      deadline = DeadlineIn(restMs);
      // kNoDeadline is -1, so a plain minimum would take "no limit" for the earliest time; both
      // sides are tested for it first.
      if (wholeDeadline != kNoDeadline && (deadline == kNoDeadline || wholeDeadline < deadline))
        deadline = wholeDeadline;
    }
  }
  return rx.state() == FrameReceiver::State::kBadLength ? IoStatus::kBadLength : IoStatus::kOk;
}

}  // namespace

const char* IoStatusText(IoStatus s) {
  switch (s) {
    case IoStatus::kOk:
      return "ok";
    case IoStatus::kClosed:
      return "connection closed by the peer";
    case IoStatus::kTimeout:
      return "time-out";
    case IoStatus::kError:
      return "socket error";
    case IoStatus::kBadLength:
      return "message length outside 10..1600";
  }
  return "unknown";
}

bool SendAll(Stream& stream, std::string_view bytes) { return stream.Send(bytes, kNoDeadline); }

bool SendAll(int fd, std::string_view bytes) {
  PlainStream s(fd);
  return SendAll(s, bytes);
}

int WaitReadable(int fd, int timeoutMs) { return WaitForSocket(fd, POLLIN, DeadlineIn(timeoutMs)); }

// One deadline covers all the pieces together. On failure out keeps the bytes that did arrive.
IoStatus ReceiveExact(int fd, std::size_t n, std::string& out, int timeoutMs) {
  out.clear();
  PlainStream stream(fd);
  long long deadline = DeadlineIn(timeoutMs);
  char buf[kMaxMessageSize];
  while (out.size() < n) {
    long r = stream.Receive(buf, std::min(sizeof buf, n - out.size()), deadline);
    if (r == Stream::kTimedOut) return IoStatus::kTimeout;
    if (r == Stream::kClosed) return IoStatus::kClosed;
    if (r < 0) return IoStatus::kError;
    out.append(buf, static_cast<std::size_t>(r));
  }
  return IoStatus::kOk;
}

IoStatus ReceiveMessage(Stream& stream, std::string& out, int firstByteTimeoutMs,
                        int restTimeoutMs) {
  FrameReceiver rx;
  IoStatus s = Collect(stream, rx, DeadlineIn(firstByteTimeoutMs), restTimeoutMs, kNoDeadline);
  out = rx.message();
  return s;
}

IoStatus ReceiveMessage(Stream& stream, std::string& out, int timeoutMs) {
  FrameReceiver rx;
  long long deadline = DeadlineIn(timeoutMs);
  // With -1 for the rest, Collect falls back to the whole deadline, so a peer that trickles bytes
  // cannot extend the time.
  IoStatus s = Collect(stream, rx, deadline, -1, deadline);
  out = rx.message();
  return s;
}

IoStatus ReceiveMessage(int fd, std::string& out, int firstByteTimeoutMs, int restTimeoutMs) {
  PlainStream s(fd);
  return ReceiveMessage(s, out, firstByteTimeoutMs, restTimeoutMs);
}

IoStatus ReceiveMessage(int fd, std::string& out, int timeoutMs) {
  PlainStream s(fd);
  return ReceiveMessage(s, out, timeoutMs);
}

}  // namespace zel::protocol
