// The state of one running server: its home, settings, server log,
// Catalogue, Variables and the console port, with the console user. The
// start-up sequence (startup.h) fills it; the run engine, the listener and
// the task threads hang off it as they are added.
//
// Threading: built and changed on the console (main) thread. Worker threads
// read the members as each member's own header allows.
#pragma once

#include <memory>
#include <string>

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/console_port.h"
#include "zel/catalogue/home.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/catalogue/variables.h"
#include "zel/net/client_addresses.h"
#include "zel/net/users.h"

namespace zel {

class Server {
 public:
  // port is the front-end's window (the Qt console, headless mode, a test).
  Server(Home home, std::unique_ptr<ConsolePort> port);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const Home& home() const { return home_; }
  ConsolePort& port() { return *port_; }
  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }
  ServerLog& log() { return log_; }
  Catalogue& catalogue() { return catalogue_; }
  const Catalogue& catalogue() const { return catalogue_; }
  // The user file and the console user's record; the client addresses.
  UserDirectory& users() { return users_; }
  const UserDirectory& users() const { return users_; }
  ClientAddressList& addresses() { return addresses_; }
  VariableList& variables() { return variables_; }
  const VariableList& variables() const { return variables_; }

  // The user logged in at the console (empty before the login); it names
  // the user in every server log line.
  const std::string& consoleUser() const { return consoleUser_; }
  void SetConsoleUser(const std::string& user);

  // Writes a server log line under the console user's name.
  int Log(const std::string& message) { return log_.AddServerLog(consoleUser_, message); }

 private:
  // Declaration order is construction order: the Catalogue refers to the
  // port and the log.
  Home home_;
  std::unique_ptr<ConsolePort> port_;
  Settings settings_;
  ServerLog log_;
  Catalogue catalogue_;
  VariableList variables_;
  UserDirectory users_;
  ClientAddressList addresses_;
  // Keeps a non-root console user's group list in step with the Catalogue.
  ConsoleUserGroups userGroups_;
  std::string consoleUser_;
};

}  // namespace zel
