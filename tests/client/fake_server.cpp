// The scripted TCP peer of the client library tests.
#include "fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "zel/protocol/framing.h"

namespace zeltest {

// Binds and listens before the thread starts, so port() is valid and a client can connect as soon
// as the constructor returns. One connection is served.
FakeServer::FakeServer(std::function<void(int fd)> script) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0, so the system picks a free port; getsockname then reads it back.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listenFd_, 4) != 0)
    throw std::runtime_error("fake server cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this, script = std::move(script)] {
    pollfd p{listenFd_, POLLIN, 0};
    // Gives up after 30 seconds without a client, or when Join() shuts the listening socket down.
    if (::poll(&p, 1, 30000) <= 0) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    accepted_ = true;
    script(fd);
    ::close(fd);
  });
}

FakeServer::~FakeServer() {
  // The thread uses listenFd_ and this object, so it must end before the socket is closed.
  Join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

void FakeServer::Join() {
  if (thread_.joinable()) {
    // Wake a thread still waiting for a client that never came.
    ::shutdown(listenFd_, SHUT_RDWR);
    // A connection already accepted is not cut by the shutdown, so this waits until the script
    // returns.
    thread_.join();
  }
}

std::string FakeServer::ReadMessage(int fd, int timeoutMs) {
  std::string out;
  if (zel::protocol::ReceiveMessage(fd, out, timeoutMs) != zel::protocol::IoStatus::kOk) return "";
  return out;
}

void FakeServer::Send(int fd, const std::string& bytes) { zel::protocol::SendAll(fd, bytes); }

}  // namespace zeltest
