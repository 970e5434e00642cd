// TLS streams over real loopback sockets: messages both ways, the server's
// certificate checked against the CA file and the address, one port telling
// TLS from plain requests, every wait bounded, a peer that has gone, records
// read ahead taken at once, and sessions resumed.
#include "zel/tls/tls.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

#include "zel/protocol/framing.h"
#include "zel/protocol/layouts.h"
#include "test_support.h"

namespace zel::tls {
namespace {

using protocol::IoStatus;
using protocol::MonotonicMs;

// A self-signed certificate (and its key) naming ip, made by openssl.
void MakeCertificate(const zeltest::Sandbox& box, const std::string& name, const std::string& ip) {
  // The key is left unencrypted (-nodes) so that it loads without a passphrase. The subjectAltName
  // entry holds the address as an IP, which is what the client's address check compares.
  std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
      " -days 2 -subj /CN=" +
      ip + " -addext subjectAltName=IP:" + ip + " -keyout " + box / (name + ".key") + " -out " +
      box / (name + ".pem") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A connected loopback pair: [0] the client's end, [1] the accepted end.
struct Pair {
  // Both ends stay at -1 until their sockets are opened.
  int client = -1, server = -1;
  Pair() {
    int l = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays zero from the initializer, so the kernel picks a free one at bind;
    // getsockname then writes it into the same struct for connect to use.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(l, 1);
    ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    // One thread is enough here: the kernel completes the connection through the listen backlog,
    // so connect can return before accept is called.
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    server = ::accept(l, nullptr, nullptr);
    ::close(l);
  }
  // The tests declare their TLS streams after the pair, so the streams are destroyed while these
  // descriptors are still open.
  ~Pair() {
    ::close(client);
    ::close(server);
  }
};

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeCertificate(box_, "server", "127.0.0.1");
    std::string error;
    server_ = Context::ForServer(box_ / "server.pem", box_ / "server.key", &error);
    ASSERT_TRUE(server_) << error;
    // The certificate is self-signed, so the same file serves as the server's identity and as the
    // client's CA file.
    client_ = Context::ForClient(box_ / "server.pem", &error);
    ASSERT_TRUE(client_) << error;
  }

  // Both handshakes at once; the client's error in *clientError.
  std::pair<std::unique_ptr<TlsStream>, std::unique_ptr<TlsStream>> Handshake(
      const Pair& p, const Context& client, const std::string& host, std::string* clientError,
      const Session* resume = nullptr) {
    auto accepted = std::async(std::launch::async, [&] {
      std::string e;
      return TlsStream::Accept(*server_, p.server, MonotonicMs() + 5000, &e);
    });
    auto c = TlsStream::Connect(client, p.client, host, MonotonicMs() + 5000, clientError, resume);
    if (!c) ::shutdown(p.client, SHUT_RDWR);
    return {std::move(c), accepted.get()};
  }

  // Declared first, so the directory object outlives the contexts loaded from its files.
  zeltest::Sandbox box_;
  std::unique_ptr<Context> server_, client_;
};

TEST_F(TlsTest, MessagesCrossBothWaysAndTheServerTellsTlsFromPlain) {
  Pair p;
  auto detected = std::async(
      std::launch::async, [&] { return StartsWithTlsHandshake(p.server, MonotonicMs() + 5000); });
  std::string error;
  auto client = std::async(std::launch::async, [&] {
    return TlsStream::Connect(*client_, p.client, "127.0.0.1", MonotonicMs() + 5000, &error);
  });
  // Detection has to finish before Accept starts reading the same socket. It leaves the bytes in
  // place, so the handshake still sees the client's first message whole.
  ASSERT_TRUE(detected.get());
  auto server = TlsStream::Accept(*server_, p.server, MonotonicMs() + 5000, &error);
  ASSERT_TRUE(server) << error;
  auto c = client.get();
  ASSERT_TRUE(c) << error;

  auto login = protocol::BuildConnectServer("demo", "secret");
  ASSERT_TRUE(login);
  ASSERT_TRUE(protocol::SendAll(*c, login.value));
  std::string got;
  ASSERT_EQ(protocol::ReceiveMessage(*server, got, 5000), IoStatus::kOk);
  EXPECT_EQ(got, login.value);
  std::string reply = protocol::BuildStatusReply(protocol::CONNECTSERVER, protocol::STATUS_OK);
  ASSERT_TRUE(protocol::SendAll(*server, reply));
  ASSERT_EQ(protocol::ReceiveMessage(*c, got, 5000), IoStatus::kOk);
  EXPECT_EQ(got, reply);

  // A clean close reads as the end of the stream.
  c->Close(MonotonicMs() + 1000);
  EXPECT_EQ(protocol::ReceiveMessage(*server, got, 5000), IoStatus::kClosed);

  // A plain request on the same port starts with 0x07, not a handshake.
  Pair plain;
  ASSERT_TRUE(protocol::SendAll(plain.client, login.value));
  EXPECT_FALSE(StartsWithTlsHandshake(plain.server, MonotonicMs() + 5000));
  ASSERT_EQ(protocol::ReceiveMessage(plain.server, got, 5000), IoStatus::kOk);  // still all there
  EXPECT_EQ(got, login.value);
}

TEST_F(TlsTest, ACertificateFromAnotherCaOrForAnotherAddressIsRefused) {
  MakeCertificate(box_, "other", "127.0.0.1");
  std::string error;
  // This certificate names the right address but has a different key, so the first case can fail
  // only on trust. The other two trust the right certificate and fail on the name.
  auto otherCa = Context::ForClient(box_ / "other.pem", &error);
  ASSERT_TRUE(otherCa) << error;
  struct Case {
    const Context* ca;
    std::string host;
    const char* why;
  } cases[] = {
      {otherCa.get(), "127.0.0.1", "self-signed certificate"},
      {client_.get(), "127.0.0.2", "IP address mismatch"},
      {client_.get(), "zel.example", "hostname mismatch"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.host);
    Pair p;
    std::string e;
    auto [c, s] = Handshake(p, *k.ca, k.host, &e);
    EXPECT_FALSE(c);
    EXPECT_NE(e.find(k.why), std::string::npos) << e;
  }
  auto missing = Context::ForClient(box_ / "missing.pem", &error);
  EXPECT_FALSE(missing);
  EXPECT_NE(error.find("missing.pem"), std::string::npos) << error;
  // Both files are valid on their own, but the key does not belong to the certificate. The error
  // must name the key file.
  EXPECT_FALSE(Context::ForServer(box_ / "server.pem", box_ / "other.key", &error));
  EXPECT_NE(error.find("other.key"), std::string::npos) << error;
}

TEST_F(TlsTest, SilentPeersAndInterruptsEndEveryWait) {
  Pair p;
  std::string error;
  long long start = MonotonicMs();
  EXPECT_FALSE(TlsStream::Accept(*server_, p.server, start + 300, &error));
  EXPECT_EQ(error, "the TLS handshake timed out");
  EXPECT_LT(MonotonicMs() - start, 3000);
  EXPECT_FALSE(StartsWithTlsHandshake(p.server, MonotonicMs() + 100));

  Pair q;
  auto [c, s] = Handshake(q, *client_, "127.0.0.1", &error);
  ASSERT_TRUE(c && s) << error;
  char buf[16];
  EXPECT_EQ(c->Receive(buf, sizeof buf, MonotonicMs() + 200), protocol::Stream::kTimedOut);
  auto waiting = std::async(std::launch::async,
                            [&] { return c->Receive(buf, sizeof buf, protocol::kNoDeadline); });
  // A fixed period in which nothing may end the wait.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  c->Interrupt();
  EXPECT_LE(waiting.get(), 0);
}

TEST_F(TlsTest, ASendToAPeerThatHasGoneFailsWithoutSigpipe) {
  Pair p;
  std::string error;
  auto [c, s] = Handshake(p, *client_, "127.0.0.1", &error);
  ASSERT_TRUE(c && s) << error;
  s.reset();
  ::close(p.server);
  p.server = -1;
  // The first writes may still be taken; a later one meets the reset socket,
  // and SIGPIPE (not blocked here) would end the test process.
  std::string big(64 * 1024, 'x');
  bool ok = true;
  for (int i = 0; i < 8 && ok; ++i) ok = c->Send(big, MonotonicMs() + 2000);
  EXPECT_FALSE(ok);
}

TEST_F(TlsTest, OneReceiveTakesEveryRecordThatHasArrived) {
  Pair p;
  std::string error;
  auto [c, s] = Handshake(p, *client_, "127.0.0.1", &error);
  ASSERT_TRUE(c && s) << error;
  // Three records (a record holds at most 16 KiB), all there before the read.
  // Without TCP_NODELAY the last, short segment may wait for a delayed ACK,
  // so the sender pushes at once and the test waits until the reader's
  // socket holds the three records: 40000 bytes and 22 bytes around each.
  int one = 1;
  ASSERT_EQ(::setsockopt(p.server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one), 0);
  std::string sent(40000, 'r');
  ASSERT_TRUE(s->Send(sent, MonotonicMs() + 5000));
  ASSERT_TRUE(zeltest::WaitFor(
      [&] {
        int queued = 0;
        return ::ioctl(p.client, FIONREAD, &queued) == 0 && queued >= 40000 + 3 * 22;
      },
      std::chrono::seconds(5)));
  std::string buf(256 * 1024, '\0');
  EXPECT_EQ(c->Receive(buf.data(), buf.size(), MonotonicMs() + 5000), 40000);
  EXPECT_EQ(buf.substr(0, 40000), sent);
}

TEST_F(TlsTest, ASessionKeptAfterACleanEndResumesTheNextConnection) {
  Session kept;
  {
    Pair p;
    std::string error;
    auto [c, s] = Handshake(p, *client_, "127.0.0.1", &error);
    ASSERT_TRUE(c && s) << error;
    EXPECT_FALSE(c->Resumed());
    // The server's ticket comes after the handshake, ahead of its data.
    ASSERT_TRUE(s->Send("result", MonotonicMs() + 5000));
    s->Close(MonotonicMs() + 1000);
    char buf[64];
    EXPECT_EQ(c->Receive(buf, sizeof buf, MonotonicMs() + 5000), 6);
    EXPECT_EQ(c->Receive(buf, sizeof buf, MonotonicMs() + 5000), protocol::Stream::kClosed);
    c->Close(MonotonicMs() + 1000);
    kept = c->KeptSession();
  }
  ASSERT_TRUE(kept);
  Pair p;
  std::string error;
  auto [c, s] = Handshake(p, *client_, "127.0.0.1", &error, &kept);
  ASSERT_TRUE(c && s) << error;
  EXPECT_TRUE(c->Resumed());
}

}  // namespace
}  // namespace zel::tls
