// TLS (OpenSSL) for ZEL's connections: the client protocol on the server's
// port and the FTP service's control and data connections.
//
// A Context is made once (from the settings) and shared by every connection
// of its side; it is safe for concurrent use once made. A TlsStream belongs
// to one connection and follows the Stream rules (zel/protocol/stream.h): one
// thread at a time, Interrupt() from any thread, the socket owned by the
// caller. A TlsStream switches its socket to non-blocking mode for good, so
// that every wait, the handshake's included, keeps to its deadline.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "zel/protocol/stream.h"

struct ssl_ctx_st;
struct ssl_st;
struct ssl_session_st;

namespace zel::tls {

class Context {
 public:
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The server's side: its certificate chain and private key (PEM files).
  // nullptr with a reason in *error when either cannot be loaded or they do
  // not match.
  static std::unique_ptr<Context> ForServer(const std::string& certFile, const std::string& keyFile,
                                            std::string* error);
  // The client's side: peers are verified against the PEM file caFile, or
  // against the system's certificate store when caFile is empty. nullptr with
  // a reason in *error when the store cannot be loaded.
  static std::unique_ptr<Context> ForClient(const std::string& caFile, std::string* error);

  ssl_ctx_st* get() const { return ctx_; }
  bool isServer() const { return server_; }

 private:
  Context(ssl_ctx_st* ctx, bool server) : ctx_(ctx), server_(server) {}
  ssl_ctx_st* ctx_;
  bool server_;
};

// A client's TLS session, kept to be offered again on a later connection to
// the same peer (a resumed handshake skips the certificate and its checks).
// Empty when there is none.
class Session {
 public:
  Session() = default;
  ~Session();
  Session(Session&& other) noexcept : session_(other.session_) { other.session_ = nullptr; }
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  explicit operator bool() const { return session_ != nullptr; }

 private:
  friend class TlsStream;
  explicit Session(ssl_session_st* session) : session_(session) {}
  ssl_session_st* session_ = nullptr;
};

class TlsStream final : public protocol::Stream {
 public:
  ~TlsStream() override;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // The server's handshake on an accepted socket, finished before deadline.
  static std::unique_ptr<TlsStream> Accept(const Context& ctx, int fd, long long deadline,
                                           std::string* error);
  // The client's handshake, finished before deadline. The peer's certificate
  // must chain to the Context's store and name host (a dotted address is
  // matched against the certificate's IP addresses, a name against its DNS
  // names). With resume, that session (of an earlier stream to the same
  // peer) is offered again, as FTP servers ask of data connections.
  static std::unique_ptr<TlsStream> Connect(const Context& ctx, int fd, const std::string& host,
                                            long long deadline, std::string* error,
                                            const Session* resume = nullptr);

  // The client's session for a later Connect, empty when it cannot be
  // resumed. A server may send its tickets after the handshake, with the
  // first data: taken late, the session is the newest.
  Session KeptSession() const;
  // Whether the handshake resumed an offered session.
  bool Resumed() const;

  int fd() const override { return fd_; }
  long Receive(char* buf, std::size_t n, long long deadline) override;
  bool Send(std::string_view bytes, long long deadline) override;
  // Sends the closing alert (without waiting for the peer's), so that the
  // peer sees a clean end of the stream.
  void Close(long long deadline);

 private:
  TlsStream(ssl_st* ssl, int fd) : ssl_(ssl), fd_(fd) {}
  // Drives one OpenSSL call to completion: waits as it asks, until deadline.
  // 1 done, 0 closed by the peer, kFailed, kTimedOut.
  template <typename Op>
  long Drive(Op op, long long deadline);

  ssl_st* ssl_;
  int fd_;
  bool closed_ = false;
  bool readEnded_ = false;  // the stream's end was met after data was taken
};

// Whether the first byte waiting on fd (not taken from it) opens a TLS
// handshake (a record of type 22): a ZEL request starts with 0x07, so one
// port can serve both. False on time-out, end of stream or any other byte.
bool StartsWithTlsHandshake(int fd, long long deadline);

// The last OpenSSL errors of this thread as one text (and the queue emptied).
std::string LastErrorText();

}  // namespace zel::tls
