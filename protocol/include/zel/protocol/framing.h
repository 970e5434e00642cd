// Message framing and blocking socket helpers for both ends of the client
// connection.
//
// TCP may deliver a message in several pieces, so a receiver never trusts one
// receive call: it collects the 10 header bytes, takes the message length from
// them and then collects exactly the rest. A length outside 10..1600 means the
// peer does not speak this protocol and the connection must end. Since every
// exchange is one request and one reply, a receiver never reads past the end
// of the message it waits for.
//
// FrameReceiver is a plain value: not safe for concurrent use of one object.
// The socket helpers keep no state and may run on several threads, each on its
// own socket.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zel/protocol/message.h"
#include "zel/protocol/stream.h"

namespace zel::protocol {

// Collects the bytes of one message as they arrive.
class FrameReceiver {
 public:
  enum class State {
    kCollecting,  // more bytes are needed (see Needed)
    kComplete,    // message() holds one whole message
    kBadLength,   // the header declares a length outside 10..1600
  };

  // Bytes still missing: first those of the header, then those of the rest
  // of the message; 0 once complete or failed.
  std::size_t Needed() const;
  // Takes bytes from data up to the end of the message, header and body in
  // one call when they are there (more than the Needed() of the moment the
  // call began), and returns how many it took; it stops at the message's
  // end or at a bad length, and the caller keeps the rest for the next
  // message.
  std::size_t Feed(const char* data, std::size_t size);
  std::size_t Feed(std::string_view bytes) { return Feed(bytes.data(), bytes.size()); }

  State state() const { return state_; }
  bool complete() const { return state_ == State::kComplete; }
  // The bytes collected so far (the whole message once complete).
  const std::string& message() const { return buffer_; }
  // The decoded header; valid once at least 10 bytes have been fed.
  const MessageHeader& header() const { return header_; }
  // Starts over for the next message.
  void Reset();

 private:
  std::string buffer_;
  MessageHeader header_;
  State state_ = State::kCollecting;
};

// ---- Blocking socket helpers ----------------------------------------------

enum class IoStatus {
  kOk = 0,
  kClosed,     // the peer closed the connection (recv returned 0)
  kTimeout,    // the time limit passed before the message was whole
  kError,      // poll, recv or send failed
  kBadLength,  // the header declares a length outside 10..1600
};

const char* IoStatusText(IoStatus s);

// No time limit, for the waits that the protocol leaves open (a Session
// waiting for its next request, a client waiting for a run to finish).
inline constexpr int kNoTimeout = -1;

// Sends every byte, retrying after partial sends and interrupted calls, with
// MSG_NOSIGNAL so a closed peer gives an error instead of SIGPIPE. True when
// all bytes went out.
bool SendAll(int fd, std::string_view bytes);
bool SendAll(Stream& stream, std::string_view bytes);

// Waits until fd is readable (data, end of stream or an error condition).
// 1 readable, 0 time-out, -1 poll failed. timeoutMs < 0 waits without limit.
int WaitReadable(int fd, int timeoutMs);

// Receives exactly n bytes into out (replaced). timeoutMs bounds the whole
// receive; kClosed when the peer closes first (out holds what came).
IoStatus ReceiveExact(int fd, std::size_t n, std::string& out, int timeoutMs);

// Receives one whole message into out (replaced). firstByteTimeoutMs bounds
// the wait for the message to begin, restTimeoutMs the time from its first
// byte until it is whole; kNoTimeout for either means no limit. On kBadLength
// out holds the header; the caller must end the connection.
IoStatus ReceiveMessage(int fd, std::string& out, int firstByteTimeoutMs, int restTimeoutMs);
// One time limit for the whole message, from the call until it is whole.
IoStatus ReceiveMessage(int fd, std::string& out, int timeoutMs);
// The same over a Stream (plain or TLS).
IoStatus ReceiveMessage(Stream& stream, std::string& out, int firstByteTimeoutMs,
                        int restTimeoutMs);
IoStatus ReceiveMessage(Stream& stream, std::string& out, int timeoutMs);

// Time limits of the exchanges.
inline constexpr int kLoginRequestTimeoutMs = 5000;  // server waits for the login
inline constexpr int kLoginReplyTimeoutMs = 10000;   // client waits for its answer

}  // namespace zel::protocol
