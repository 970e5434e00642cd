// TLS over OpenSSL: see tls.h.
#include "zel/tls/tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace zel::tls {

namespace {

bool SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool IsDottedAddress(const std::string& host) {
  unsigned char buf[16];
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos &&
         ::inet_pton(AF_INET, host.c_str(), buf) == 1;
}

SSL_CTX* NewContext(bool server) {
  SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // The key exchange: X25519 first, as its key share is the one a client
  // sends; the NIST curves stay for peers without it. A system default that
  // puts P-384 first makes every handshake cost a millisecond or more on
  // each end. Where a group is unavailable the defaults stay.
  if (SSL_CTX_set1_groups_list(ctx, "X25519:P-256:P-384:P-521") != 1) ERR_clear_error();
  // TLS 1.3 ciphers: AES-128-GCM first, as it costs less per byte than
  // OpenSSL's default first choice AES-256-GCM and is as standard; the others
  // stay for peers that want them.
  if (SSL_CTX_set_ciphersuites(
          ctx, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256") != 1)
    ERR_clear_error();
  // A write may be retried with another buffer address (the Stream keeps no
  // copy), and partial writes let Send count what went out.
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
  return ctx;
}

// The connection's socket as OpenSSL sees it. OpenSSL's own socket BIO writes
// with write(), which raises SIGPIPE on a closed peer, and a library cannot
// ignore that signal for the whole process. This one sends with MSG_NOSIGNAL
// (a closed peer gives EPIPE) and otherwise behaves as the socket BIO: a
// would-block asks to be retried, and an end of stream is reported as such.
struct SocketState {
  int fd;
  bool eof;
};

int SocketWrite(BIO* b, const char* in, int len) {
  auto* s = static_cast<SocketState*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  ssize_t r;
  do {
    r = ::send(s->fd, in, static_cast<std::size_t>(len), MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(b);
  return static_cast<int>(r);
}

int SocketRead(BIO* b, char* out, int len) {
  auto* s = static_cast<SocketState*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  if (!out || len <= 0) return 0;
  ssize_t r;
  do {
    r = ::recv(s->fd, out, static_cast<std::size_t>(len), 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(b);
  if (r == 0) s->eof = true;
  return static_cast<int>(r);
}

long SocketCtrl(BIO* b, int cmd, long /*num*/, void* ptr) {
  auto* s = static_cast<SocketState*>(BIO_get_data(b));
  switch (cmd) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return s && s->eof ? 1 : 0;
    case BIO_C_GET_FD:
      if (!s) return -1;
      if (ptr) *static_cast<int*>(ptr) = s->fd;
      return s->fd;
    default:
      return 0;
  }
}

int SocketDestroy(BIO* b) {
  delete static_cast<SocketState*>(BIO_get_data(b));
  BIO_set_data(b, nullptr);
  return 1;
}

const BIO_METHOD* SocketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m =
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket");
    if (m &&
        (BIO_meth_set_write(m, SocketWrite) != 1 || BIO_meth_set_read(m, SocketRead) != 1 ||
         BIO_meth_set_ctrl(m, SocketCtrl) != 1 || BIO_meth_set_destroy(m, SocketDestroy) != 1)) {
      BIO_meth_free(m);
      m = nullptr;
    }
    return m;
  }();
  return method;
}

// A new SSL of ctx on fd (switched to non-blocking), or nullptr.
SSL* NewSsl(SSL_CTX* ctx, int fd) {
  const BIO_METHOD* method = SocketMethod();
  if (!method || !SetNonBlocking(fd)) return nullptr;
  BIO* bio = BIO_new(method);
  if (!bio) return nullptr;
  BIO_set_data(bio, new SocketState{fd, false});
  BIO_set_init(bio, 1);
  SSL* ssl = SSL_new(ctx);
  if (!ssl) {
    BIO_free(bio);
    return nullptr;
  }
  SSL_set_bio(ssl, bio, bio);  // one reference, taken by ssl
  return ssl;
}

}  // namespace

std::string LastErrorText() {
  std::string text;
  // ERR_get_error removes the oldest entry at each call, so the text runs from the first error to
  // the last, and a second call finds the queue empty.
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? "no further detail" : text;
}

Context::~Context() { SSL_CTX_free(ctx_); }

std::unique_ptr<Context> Context::ForServer(const std::string& certFile, const std::string& keyFile,
                                            std::string* error) {
  // Errors left on this thread by earlier calls would otherwise show up in the reason given below.
  ERR_clear_error();
  SSL_CTX* ctx = NewContext(true);
  if (!ctx) {
    *error = LastErrorText();
    return nullptr;
  }
  // The steps run in this order because the key check compares what the first two have loaded. Any
  // failure falls through to the SSL_CTX_free below.
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
    *error = "cannot load the certificate " + certFile + ": " + LastErrorText();
  } else if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    *error = "cannot load the key " + keyFile + ": " + LastErrorText();
  } else if (SSL_CTX_check_private_key(ctx) != 1) {
    *error = "the key " + keyFile + " does not belong to the certificate " + certFile;
  } else {
    // From here the Context owns ctx and frees it in its destructor.
    return std::unique_ptr<Context>(new Context(ctx, true));
  }
  SSL_CTX_free(ctx);
  return nullptr;
}

std::unique_ptr<Context> Context::ForClient(const std::string& caFile, std::string* error) {
  ERR_clear_error();
  SSL_CTX* ctx = NewContext(false);
  if (!ctx) {
    *error = LastErrorText();
    return nullptr;
  }
  int ok = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                          : SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
  if (ok != 1) {
    *error = (caFile.empty() ? std::string("cannot load the system's certificate store")
                             : "cannot load the CA file " + caFile) +
             ": " + LastErrorText();
    SSL_CTX_free(ctx);
    return nullptr;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // The client reads ahead: a download then takes many records per system
  // call instead of two calls per record. Receive tries the buffer before it
  // waits on the socket, so nothing read ahead is left waiting.
  SSL_CTX_set_read_ahead(ctx, 1);
  SSL_CTX_set_default_read_buffer_len(ctx, 256 * 1024);
  // Sessions are taken from each stream (KeptSession), never looked up: the
  // context keeps none of its own.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  return std::unique_ptr<Context>(new Context(ctx, false));
}

Session::~Session() { SSL_SESSION_free(session_); }

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    SSL_SESSION_free(session_);
    session_ = other.session_;
    other.session_ = nullptr;
  }
  return *this;
}

// SSL_free leaves the descriptor open, because SSL_set_fd attaches it without taking ownership. It
// sends no closing alert either; that takes a call to Close beforehand.
TlsStream::~TlsStream() { SSL_free(ssl_); }

Session TlsStream::KeptSession() const {
  SSL_SESSION* session = SSL_get1_session(ssl_);
  if (session && SSL_SESSION_is_resumable(session) != 1) {
    SSL_SESSION_free(session);
    session = nullptr;
  }
  return Session(session);
}

bool TlsStream::Resumed() const { return SSL_session_reused(ssl_) == 1; }

template <typename Op>
long TlsStream::Drive(Op op, long long deadline) {
  while (true) {
    ERR_clear_error();
    int r = op();
    if (r > 0) return r;
    int e = SSL_get_error(ssl_, r);
    short events;
    if (e == SSL_ERROR_WANT_READ) {
      events = POLLIN;
    } else if (e == SSL_ERROR_WANT_WRITE) {
      events = POLLOUT;
    } else if (e == SSL_ERROR_ZERO_RETURN) {
      return kClosed;
    } else if (e == SSL_ERROR_SYSCALL && r == 0 && ERR_peek_error() == 0) {
      return kClosed;  // the peer closed without the closing alert
    } else {
      return kFailed;
    }
    int w = protocol::WaitForSocket(fd_, events, deadline);
    if (w == 0) return kTimedOut;
    if (w < 0) return kFailed;
  }
}

std::unique_ptr<TlsStream> TlsStream::Accept(const Context& ctx, int fd, long long deadline,
                                             std::string* error) {
  SSL* ssl = ctx.isServer() ? NewSsl(ctx.get(), fd) : nullptr;
  if (!ssl) {
    *error = "cannot set up TLS on the connection";
    return nullptr;
  }
  std::unique_ptr<TlsStream> s(new TlsStream(ssl, fd));
  long r = s->Drive([&] { return SSL_accept(ssl); }, deadline);
  if (r > 0) return s;
  *error = r == kTimedOut ? "the TLS handshake timed out"
                          : "the TLS handshake failed: " + LastErrorText();
  return nullptr;
}

std::unique_ptr<TlsStream> TlsStream::Connect(const Context& ctx, int fd, const std::string& host,
                                              long long deadline, std::string* error,
                                              const Session* resume) {
  SSL* ssl = !ctx.isServer() ? NewSsl(ctx.get(), fd) : nullptr;
  if (!ssl) {
    *error = "cannot set up TLS on the connection";
    return nullptr;
  }
  std::unique_ptr<TlsStream> s(new TlsStream(ssl, fd));
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  bool named = IsDottedAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                                     : (SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                                        X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1);
  if (!named) {
    *error = "cannot check the certificate against " + host;
    return nullptr;
  }
  if (resume && resume->session_) SSL_set_session(ssl, resume->session_);
  long r = s->Drive([&] { return SSL_connect(ssl); }, deadline);
  if (r > 0) return s;
  long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) {
    *error = std::string("the server's certificate was refused: ") +
             X509_verify_cert_error_string(verify);
  } else {
    *error = r == kTimedOut ? "the TLS handshake timed out"
                            : "the TLS handshake failed: " + LastErrorText();
  }
  return nullptr;
}

long TlsStream::Receive(char* buf, std::size_t n, long long deadline) {
  if (closed_) return kFailed;
  // With nothing read ahead, wait for the socket first, as a plain stream
  // does: a read tried at once would mostly find nothing and cost a call.
  if (!readEnded_ && SSL_has_pending(ssl_) != 1) {
    int w = protocol::WaitForSocket(fd_, POLLIN, deadline);
    if (w == 0) return kTimedOut;
    if (w < 0) return kFailed;
  }
  std::size_t got = 0;
  long r = Drive(
      [&] {
        int k = SSL_read_ex(ssl_, buf, n, &got);
        if (k != 1) return k;
        // Records already read ahead are taken in the same call, so that a
        // large buffer fills without a wait or a system call per record. A
        // failure here is left for the next call, which meets it again.
        while (got < n && SSL_has_pending(ssl_) == 1) {
          std::size_t more = 0;
          int k2 = SSL_read_ex(ssl_, buf + got, n - got, &more);
          if (k2 != 1) {
            // The end (or a failure) that came with the data is met again
            // by the next call, which then must not wait for the socket.
            readEnded_ = SSL_get_error(ssl_, k2) != SSL_ERROR_WANT_READ;
            ERR_clear_error();
            break;
          }
          got += more;
        }
        return 1;
      },
      deadline);
  if (r > 0) return static_cast<long>(got);
  return r;
}

// One round may take only part of the bytes: of 20000, a first record can carry 16384, and
// remove_prefix leaves 3616 for the next round. The view moves only after a success, so retries
// inside Drive present the same data. Empty input returns true without calling OpenSSL, unless the
// stream is closed.
bool TlsStream::Send(std::string_view bytes, long long deadline) {
  if (closed_) return false;
  while (!bytes.empty()) {
    std::size_t wrote = 0;
    long r = Drive(
        [&] {
          int k = SSL_write_ex(ssl_, bytes.data(), bytes.size(), &wrote);
          return k == 1 ? 1 : k;
        },
        deadline);
    if (r <= 0) return false;
    bytes.remove_prefix(wrote);
  }
  return true;
}

void TlsStream::Close(long long deadline) {
  if (closed_) return;
  // Set before the alert is tried, so even when that fails, later Receive and Send calls are
  // turned away and a second Close does nothing. SSL_shutdown returns 0 once its alert is out but
  // the peer's has not come; this is mapped to 1, as Drive would not count 0 as done.
  closed_ = true;
  // One closing alert; the peer's own alert is not awaited.
  Drive([&] { return SSL_shutdown(ssl_) >= 0 ? 1 : -1; }, deadline);
}

bool StartsWithTlsHandshake(int fd, long long deadline) {
  if (protocol::WaitForSocket(fd, POLLIN, deadline) != 1) return false;
  unsigned char first = 0;
  while (true) {
    // MSG_PEEK leaves the byte in the socket for whoever reads next, such as the handshake in
    // Accept. MSG_DONTWAIT is needed because the socket may still be in blocking mode at this
    // point.
    ssize_t r = ::recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    return r == 1 && first == 0x16;
  }
}

}  // namespace zel::tls
