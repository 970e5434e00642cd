// The client library against a real server that requires TLS, with zel-ftpd
// requiring FTPS and without its shared account: the user's own login fetches
// the results, nothing readable crosses the loopback (a recording proxy of the
// test's own sits on both connections), a server whose certificate does not
// chain to the client's CA file is refused, and a plain client is refused
// cleanly.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "ftp_service.h"
#include "headless_zel.h"
#include "test_support.h"
#include "zel/client/connection.h"
#include "zel/profile.h"

namespace fs = std::filesystem;
using zel::client::ClientConnection;

namespace {

// Forwards every connection made to its port to 127.0.0.1:target and keeps
// a copy of the bytes each way.
class RecordingProxy {
 public:
  // Leaving sin_port at zero makes the kernel pick a free port, and getsockname reads back which
  // one. The thread starts last, in the body, so Loop finds listen_ open and every member already
  // constructed, including the mutex and buffers declared after thread_.
  explicit RecordingProxy(int target) : target_(target) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 8);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~RecordingProxy() {
    // Loop sees the flag after at most one 50 ms poll timeout. The join has to come before the
    // close, or Loop could still poll or accept on a closed descriptor.
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  int port() const { return port_; }
  // Returns a copy made under the lock, because Loop may append to the buffer while the test is
  // searching the text.
  std::string sent() {  // client to server
    std::lock_guard<std::mutex> l(m_);
    return up_;
  }
  std::string received() {
    std::lock_guard<std::mutex> l(m_);
    return down_;
  }

 private:
  void Loop() {
    std::vector<std::pair<int, int>> pairs;  // client, server
    while (!stop_) {
      // Rebuilt each round: entry 0 is the listener, and pair i has its client at 1 + 2i and its
      // server at 2 + 2i.
      std::vector<pollfd> p{{listen_, POLLIN, 0}};
      for (auto [c, s] : pairs) {
        p.push_back({c, POLLIN, 0});
        p.push_back({s, POLLIN, 0});
      }
      // The timeout bounds how long the destructor waits. A timeout and a failed poll both lead
      // back to the stop_ check.
      if (::poll(p.data(), p.size(), 50) <= 0) continue;
      // Only the pairs polled above have entries in p; one accepted now waits
      // for the next round.
      const std::size_t polled = pairs.size();
      if (p[0].revents & POLLIN) {
        int c = ::accept(listen_, nullptr, nullptr);
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(target_));
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        pairs.emplace_back(c, s);
      }
      for (std::size_t i = 0; i < polled; ++i) {
        auto [c, s] = pairs[i];
        bool closed = false;
        for (int side = 0; side < 2; ++side) {
          // Side 0 is the client and side 1 the server, so the server of pair 1 is p[1 + 2 + 1] =
          // p[4]. POLLHUP and POLLERR count as well, so that recv gets to report the end of the
          // connection.
          if (!(p[1 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          char buf[65536];
          ssize_t n = ::recv(side == 0 ? c : s, buf, sizeof buf, 0);
          if (n <= 0) {
            closed = true;
            continue;
          }
          ::send(side == 0 ? s : c, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
          std::lock_guard<std::mutex> l(m_);
          (side == 0 ? up_ : down_).append(buf, static_cast<std::size_t>(n));
        }
        // Closing waits until both sides have been looked at, so data that the other side had
        // ready this round is still passed on. The pair is only marked here, since erasing it
        // inside the loop would shift later pairs away from their entries in p.
        if (closed) {
          ::close(c);
          ::close(s);
          pairs[i] = {-1, -1};
        }
      }
      std::erase(pairs, std::pair<int, int>{-1, -1});
    }
    for (auto [c, s] : pairs) {
      ::close(c);
      ::close(s);
    }
  }

  int target_, port_ = 0, listen_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::string up_, down_;
};

// One server and one FTP service shared by the whole suite. A non-empty skip says why they cannot
// be used. Members are destroyed in reverse order, so ftp goes before zel, whose home it serves.
struct SecureHome {
  zeltest::HeadlessZel zel;
  zeltest::FtpService ftp;
  zeltest::Sandbox box;
  std::string skip;
  fs::path cert;

  void Start() {
    skip = zel.Start([&](const fs::path& home) {
      const std::string make = "bash '" + zeltest::SourceDir() + "/scripts/make-cert.sh' '" +
                               home.string() + "' >/dev/null 2>&1";
      // ASSERT_EQ leaves only the lambda, so a failed script skips the settings below but does not
      // end Start itself.
      ASSERT_EQ(std::system(make.c_str()), 0);
      const fs::path ini = home / "param" / "zel.ini";
      zel::WriteProfileString(ini, "tls", "mode", "2");
      zel::WriteProfileString(ini, "tls", "certfile", "param/tls/cert.pem");
      zel::WriteProfileString(ini, "tls", "keyfile", "param/tls/key.pem");
      zel::WriteProfileString(ini, "ftp", "sharedaccount", "0");
    });
    if (!skip.empty()) return;
    cert = zel.home() / "param" / "tls" / "cert.pem";
    zeltest::FtpServiceOptions o;
    o.home = zel.home().string();
    if (!ftp.Start(o)) skip = "the FTP service did not start: " + ftp.error();
  }
};

// A global because gtest builds a new fixture object for each test, while the servers are to start
// only once per suite.
SecureHome* g_home = nullptr;

class SecureTransport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_home = new SecureHome;
    g_home->Start();
  }
  static void TearDownTestSuite() {
    delete g_home;
    g_home = nullptr;
  }
  // The environment is set afresh for each test, since the tests change it: one moves the FTP port
  // to a proxy, one swaps the CA file and one removes ZEL_TLS.
  void SetUp() override {
    if (!g_home->skip.empty()) GTEST_SKIP() << g_home->skip;
    ::setenv("ZEL_CLIENT_CONFIG", (box_ / "no-client.ini").c_str(), 1);
    ::setenv("ZEL_TLS", "1", 1);
    ::setenv("ZEL_TLS_CAFILE", g_home->cert.c_str(), 1);
    ::setenv("ZEL_FTP_PORT", std::to_string(g_home->ftp.port()).c_str(), 1);
    ::unsetenv("ZEL_FTP_PASSWORD");
    ::unsetenv("ZEL_FTP_LOGIN");
  }
  void TearDown() override {
    for (const char* k : {"ZEL_CLIENT_CONFIG", "ZEL_TLS", "ZEL_TLS_CAFILE", "ZEL_FTP_PORT"})
      ::unsetenv(k);
  }

  // Runs the user's first Group with a value for each of its Variables.
  int RunFirstGroup(ClientConnection& c, const fs::path& folder) {
    std::optional<std::string> groups = c.GetUserGroups();
    // The codes -100 and -101 tell a failed look-up of Groups or Variables apart from each other
    // in the test's output.
    if (!groups || groups->empty()) return -100;
    // With a single Group there is no comma; find then gives npos and substr takes the whole list.
    std::string group = groups->substr(0, groups->find(','));
    std::optional<std::string> vars = c.GetGroupVars(group);
    if (!vars) return -101;
    std::string values;
    for (std::size_t at = 0; at < vars->size();) {
      std::size_t end = vars->find(';', at);
      std::string entry = vars->substr(at, end - at);
      std::string name = entry.substr(0, entry.find(','));
      // The character after the name's comma selects the value: "year,1,..." has '1' at index 5
      // and yields "year'2002;", while a '0' there yields 'x'. The size check keeps the index
      // inside an entry that has nothing after its name.
      bool number = entry.size() > name.size() + 1 && entry[name.size() + 1] != '0';
      values += name + "'" + (number ? "2002" : "x") + ";";
      // A last entry without ";" must jump to the end explicitly, because npos + 1 wraps to 0 and
      // the loop would start over.
      at = end == std::string::npos ? vars->size() : end + 1;
    }
    fs::create_directories(folder);
    std::string g = group + ";";
    return c.ExecGroups(g, values, folder.string(), 0);
  }

  zeltest::Sandbox box_;
};

TEST_F(SecureTransport, TheUsersOwnLoginFetchesOverTlsAndNothingCrossesInClear) {
  // Both proxies are declared before the client, so they outlive it and keep forwarding until its
  // connections are gone.
  RecordingProxy server(g_home->zel.port());
  RecordingProxy ftp(g_home->ftp.port());
  ::setenv("ZEL_FTP_PORT", std::to_string(ftp.port()).c_str(), 1);

  ClientConnection c;
  ASSERT_EQ(c.ConnectServer("127.0.0.1", server.port(), "demo", "demo"), 0) << c.tlsError();
  const fs::path out = box_.path() / "out";
  EXPECT_EQ(RunFirstGroup(c, out), 0);
  bool fetched = false;
  for (const auto& e : fs::directory_iterator(out))
    fetched = fetched || e.path().filename().string().find("datafmt.txt") != std::string::npos;
  EXPECT_TRUE(fetched) << "no datafmt.txt arrived: the shared account is off, so only the "
                          "user's own login could have fetched it";
  c.CloseServer();

  // The user's name and password ("demo") never show: the server connection
  // starts with a TLS handshake, the FTP one turns to TLS before USER.
  EXPECT_EQ(server.sent().substr(0, 1), "\x16");
  EXPECT_EQ(server.sent().find("demo"), std::string::npos);
  EXPECT_EQ(server.received().find("demo"), std::string::npos);
  const std::string control = ftp.sent();
  // rfind with position 0 matches only at the very start, so this is a prefix test: no command may
  // come before AUTH TLS.
  EXPECT_EQ(control.rfind("AUTH TLS\r\n", 0), 0u) << control.substr(0, 40);
  EXPECT_EQ(control.find("demo"), std::string::npos);
  EXPECT_EQ(control.find("USER"), std::string::npos);
}

// The server stays as it is and only the client's CA file changes, to an unrelated self-signed
// certificate. The refusal therefore comes from the chain, and the error text is checked to make
// sure of that.
TEST_F(SecureTransport, AServerWhoseCertificateDoesNotChainToTheCaFileIsRefused) {
  zeltest::Sandbox other;
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1"
      " -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
      " -keyout " +
      other / "k.pem" + " -out " + other / "c.pem" + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ::setenv("ZEL_TLS_CAFILE", (other / "c.pem").c_str(), 1);
  ClientConnection c;
  EXPECT_EQ(c.ConnectServer("127.0.0.1", g_home->zel.port(), "demo", "demo"), -2);
  EXPECT_NE(c.tlsError().find("certificate"), std::string::npos) << c.tlsError();
}

// Only ZEL_TLS is removed; the CA file and the login stay valid. The expected -4 differs from the
// -2 of a rejected certificate, so the two refusals remain distinguishable to a caller.
TEST_F(SecureTransport, APlainClientIsRefusedCleanlyWhereTlsIsRequired) {
  ::unsetenv("ZEL_TLS");
  ClientConnection c;
  EXPECT_EQ(c.ConnectServer("127.0.0.1", g_home->zel.port(), "demo", "demo"), -4);
  EXPECT_FALSE(c.connected());
}

}  // namespace
