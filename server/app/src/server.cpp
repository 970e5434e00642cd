// The Server object: see server.h.
#include "zel/app/server.h"

namespace zel {

// Wires the server's parts in declaration order, so that each is built after those it refers to,
// and passes the console user on to the Catalogue.
Server::Server(Home home, std::unique_ptr<ConsolePort> port)
    : home_(std::move(home)),
      port_(std::move(port)),
      log_(home_),
      catalogue_(home_, *port_, log_),
      users_(home_),
      userGroups_(users_, catalogue_.groups()) {}

void Server::SetConsoleUser(const std::string& user) {
  consoleUser_ = user;
  catalogue_.SetConsoleUser(user);
  // Root and the empty name get no hook; another user gets userGroups_.
  catalogue_.SetGroupListHook(user.empty() || user == "root" ? nullptr : &userGroups_);
}

}  // namespace zel
