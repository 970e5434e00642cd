// Transfer faults the real FTP service cannot be made to show on demand: a
// data connection that breaks in the middle of a file, a service that never
// greets. A scripted peer plays the FTP service for these.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

#include "fake_server.h"
#include "test_support.h"
#include "zel/client/ftp_client.h"

namespace fs = std::filesystem;
using namespace zel::client;
using zeltest::FakeServer;

namespace {

// Reads byte by byte so that nothing after the newline is consumed and lost. When the peer closes,
// it returns what has arrived, possibly ""; the command loops below take that as an unknown
// command and end.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (::recv(fd, &c, 1, 0) == 1) {
    if (c == '\n') break;
    if (c != '\r') line.push_back(c);
  }
  return line;
}

void Say(int fd, const std::string& line) { FakeServer::Send(fd, line + "\r\n"); }

int ConnectTo(const std::string& portArgument) {
  unsigned a, b, c, d, p1, p2;
  if (std::sscanf(portArgument.c_str(), "%u,%u,%u,%u,%u,%u", &a, &b, &c, &d, &p1, &p2) != 6)
    return -1;
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl((a << 24) | (b << 16) | (c << 8) | d);
  to.sin_port = htons(static_cast<uint16_t>(p1 * 256 + p2));
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

TEST(ClientFtpFaultTest, AFileBrokenInTheMiddleIsLeftOutAndTheOthersArrive) {
  // Declared before the server, whose script uses it by reference from another thread until that
  // thread is joined.
  const std::string whole(200000, 'w');
  FakeServer ftp([&](int fd) {
    Say(fd, "220 fake service");
    std::string port;
    while (true) {
      std::string line = ReadLine(fd);
      // Without a space, find gives npos and substr returns the whole line, so a bare "QUIT" is
      // still a complete command with an empty argument.
      std::string cmd = line.substr(0, line.find(' '));
      std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
      if (cmd == "USER")
        Say(fd, "331 password");
      else if (cmd == "PASS")
        Say(fd, "230 logged on");
      else if (cmd == "TYPE")
        Say(fd, "200 image");
      else if (cmd == "OPTS")
        Say(fd, "200 Always in UTF8 mode.");
      else if (cmd == "PORT")
        port = arg, Say(fd, "200 port");
      else if (cmd == "RETR") {
        Say(fd, "150 opening");
        int data = ConnectTo(port);
        if (arg.find("broken") != std::string::npos) {
          // Sends 50000 of the 200000 bytes before the break, so the client has already received
          // part of the file when it fails.
          FakeServer::Send(data, whole.substr(0, 50000));
          linger reset{1, 0};  // close with a reset, as a dying service does
          ::setsockopt(data, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          ::close(data);
          // The client has to read this reply as well; left unread, it would be taken for the
          // answer to the first command for last.doc.
          Say(fd, "426 connection closed; transfer aborted");
        } else {
          FakeServer::Send(data, whole);
          ::close(data);
          Say(fd, "226 done");
        }
      } else {
        return;  // QUIT, or the client went away
      }
    }
  });
  zeltest::Sandbox box;
  FtpSettings s;
  s.port = ftp.port();
  ResultFetchReport report;
  // The broken file stands between two good ones, so last.doc shows that the session survives the
  // fault.
  EXPECT_EQ(ResultFetch("127.0.0.1", s, "1\\2", "\nfirst.doc\nbroken.doc\nlast.doc", box.path(), 0,
                        &report),
            kFetchOk)
      << "a single failed file is not the call's result";
  ftp.Join();
  EXPECT_EQ(zeltest::ReadBytes(box.path() / "first.doc"), whole);
  EXPECT_EQ(zeltest::ReadBytes(box.path() / "last.doc"), whole);
  EXPECT_FALSE(fs::exists(box.path() / "broken.doc")) << "no cut-short file is left behind";
  EXPECT_EQ(report.failed, std::vector<std::string>{"broken.doc"});
}

TEST(ClientFtpFaultTest, AServiceThatNeverGreetsFailsTheLogOn) {
  // The script sends nothing and stays in ReadLine until the client gives up and closes the
  // connection.
  FakeServer ftp([](int fd) { ReadLine(fd); });
  FtpClient c;
  c.setTimeoutMs(300);
  FtpLogonParams p;
  p.host = "127.0.0.1";
  p.port = ftp.port();
  p.user = "zel";
  EXPECT_FALSE(c.LogOn(p));
  EXPECT_FALSE(c.connected());
  p.logonType = 3;  // firewall log-ons are not offered
  EXPECT_FALSE(c.LogOn(p));
}

TEST(ClientFtpFaultTest, AReplyThatNeverEndsFailsTheLogOn) {
  struct Case {
    const char* what;
    int timeoutMs;
    int pauseMs;  // between the reply's lines
  };
  // Each case leaves one limit to end the reply. With 60 seconds allowed and no pauses, the number
  // of lines must stop it. With a line every 50 ms and 300 ms allowed, no single wait is too long,
  // so the time must be counted over the whole reply.
  for (const Case& k :
       {Case{"lines beyond the count", 60000, 0}, Case{"lines beyond the reply's time", 300, 50}}) {
    SCOPED_TRACE(k.what);
    std::atomic<bool> stop{false};
    FakeServer ftp([&](int fd) {
      while (!stop) {
        // The hyphen after the code announces further lines, so the reply is never complete.
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // signal that would end the test program.
        if (::send(fd, "220-still greeting\r\n", 20, MSG_NOSIGNAL) != 20) return;
        if (k.pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(k.pauseMs));
      }
    });
    FtpClient c;
    c.setTimeoutMs(k.timeoutMs);
    FtpLogonParams p;
    p.host = "127.0.0.1";
    p.port = ftp.port();
    p.user = "zel";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.LogOn(p));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Set before Join(), which waits for a script that otherwise runs until a send fails.
    stop = true;
    ftp.Join();
  }
}

TEST(ClientFtpFaultTest, EndlessAndStalledFilesFailWithinTheLimits) {
  std::atomic<bool> stop{false};
  FakeServer ftp([&](int fd) {
    Say(fd, "220 fake service");
    std::string port;
    while (true) {
      std::string line = ReadLine(fd);
      std::string cmd = line.substr(0, line.find(' '));
      std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
      // Logs on without asking for a password, so this script needs no PASS branch.
      if (cmd == "USER")
        Say(fd, "230 logged on");
      else if (cmd == "TYPE")
        Say(fd, "200 image");
      else if (cmd == "OPTS")
        Say(fd, "200 Always in UTF8 mode.");
      else if (cmd == "PORT")
        port = arg, Say(fd, "200 port");
      else if (cmd == "RETR") {
        Say(fd, "150 opening");
        int data = ConnectTo(port);
        const std::string block(4096, 'x');
        if (arg.find("endless") != std::string::npos) {
          // Sends blocks until the client closes the data connection. At 4096 bytes each, the 25th
          // brings the total to 102400, over the limit of 100000 set below.
          while (!stop && ::send(data, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
          }
        } else if (arg.find("stalled") != std::string::npos) {
          // One block arrives and then the connection stays open but silent, so the file can fail
          // through the stall limit alone.
          FakeServer::Send(data, block);
          while (!stop && ::recv(data, nullptr, 0, MSG_DONTWAIT) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
          FakeServer::Send(data, block);
        }
        ::close(data);
        // The reply is 226 even for the files the client gave up on, so a good final reply must
        // not turn them into successes.
        Say(fd, "226 done");
      } else {
        return;
      }
    }
  });
  zeltest::Sandbox box;
  FtpSettings s;
  s.port = ftp.port();
  FetchOptions o;
  // Small limits keep the test short: 400 ms without data counts as a stall.
  o.limits.dataStallMs = 400;
  o.limits.maxFileSize = 100000;
  ResultFetchReport report;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ResultFetch("127.0.0.1", s, "1\\2", "\nendless.doc\nstalled.doc\nsmall.doc", box.path(),
                        0, &report, o),
            kFetchOk);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  stop = true;
  ftp.Join();
  // The failures appear in the order of the list, and small.doc, requested after both, still
  // arrives whole.
  EXPECT_EQ(report.failed, (std::vector<std::string>{"endless.doc", "stalled.doc"}));
  EXPECT_FALSE(fs::exists(box.path() / "endless.doc"));
  EXPECT_FALSE(fs::exists(box.path() / "stalled.doc"));
  EXPECT_EQ(zeltest::ReadBytes(box.path() / "small.doc"), std::string(4096, 'x'));
}

}  // namespace
