// Test helper: a TCP peer on a free loopback port that plays the server's side
// of one connection by a script, for the framing and time-out cases of the
// client library (what it sends, replies in pieces, silence, a broken
// connection). The script runs on a thread of its own; Join() waits for it.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace zeltest {

class FakeServer {
 public:
  // script gets the accepted socket; the socket is closed when it returns.
  explicit FakeServer(std::function<void(int fd)> script);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return port_; }
  // True once a client has connected.
  bool accepted() const { return accepted_; }
  void Join();

  // Helpers for scripts: one whole message (header length decides), or ""
  // when the peer closes or nothing comes within timeoutMs.
  static std::string ReadMessage(int fd, int timeoutMs = 10000);
  static void Send(int fd, const std::string& bytes);

 private:
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> accepted_{false};
  std::thread thread_;
};

}  // namespace zeltest
