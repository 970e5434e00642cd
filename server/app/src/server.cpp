// The Server object: see server.h.
#include "zel/app/server.h"

namespace zel {

Server::Server(Home home, std::unique_ptr<ConsolePort> port)
    : home_(std::move(home)),
      port_(std::move(port)),
      log_(home_),
      catalogue_(home_, *port_, log_) {}

void Server::SetConsoleUser(const std::string& user) {
  consoleUser_ = user;
  catalogue_.SetConsoleUser(user);
}

}  // namespace zel
