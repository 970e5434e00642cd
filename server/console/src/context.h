// What every part of the console reaches: the server's records, the users
// with the logged-in console user, the run records, the message interface,
// the console's port.
//
// Console thread only, except where a member says otherwise.
#pragma once

#include <memory>
#include <string>

#include "start_gate.h"

namespace zel {
class Catalogue;
class Home;
class RunEngine;
class RunPort;
class Server;
class ServerLog;
class ConsoleUser;
class UserDirectory;
class VariableList;
struct Settings;
}  // namespace zel

namespace zel::console {

class CConsoleMessages;

class ConsoleContext {
 public:
  // port is the server's port (the console's CConsolePort).
  ConsoleContext(Server& server, RunEngine& run, RunPort& port, CConsoleMessages& messages);
  ~ConsoleContext();

  Server& server() { return server_; }
  const Home& home() const;
  Settings& settings();
  Catalogue& catalogue();
  VariableList& variables();
  ServerLog& serverLog();
  RunEngine& run() { return run_; }
  RunPort& port() { return port_; }
  UserDirectory& users();
  ConsoleUser& currentUser();
  CConsoleMessages& messages() { return messages_; }

  // The console user: after the login check, the user becomes the server's
  // console user ("用户登录系统!" in the server log); a non-root user's group
  // list then follows the Group commands.
  void AcceptLogin(const std::string& name);
  std::string userName() const;
  bool IsRoot() const;
  // root has every right and every Group.
  bool HasRight(char letter) const;
  bool SeesGroup(const std::string& group) const;

  // Connection-string passwords' scrambling factor (a setting).
  int connectFactor() const;
  // True while a Run is in progress (reads the run state under RunMutex,
  // unless this thread holds it already).
  bool RunInProgress();

  // Whether "开始运行" is available now, for the network handlers and the
  // task threads (any thread; see start_gate.h). The shared form outlives
  // the context in whatever keeps it.
  StartRunGate& startGate() { return *startGate_; }
  std::shared_ptr<const StartRunGate> sharedStartGate() const { return startGate_; }

 private:
  Server& server_;
  RunEngine& run_;
  RunPort& port_;
  CConsoleMessages& messages_;
  std::shared_ptr<StartRunGate> startGate_ = std::make_shared<StartRunGate>();
};

}  // namespace zel::console
