// The console's context: see context.h.
#include "context.h"

#include "zel/app/server.h"
#include "zel/engine/run_engine.h"
#include "zel/engine/scramble_factor.h"
#include "zel/net/users.h"

namespace zel::console {

ConsoleContext::ConsoleContext(Server& server, UserDirectory& users, RunEngine& run,
                               RunPort& port, CConsoleMessages& messages)
    : server_(server), users_(users), run_(run), port_(port), messages_(messages) {}

ConsoleContext::~ConsoleContext() { server_.catalogue().SetGroupListHook(nullptr); }

const Home& ConsoleContext::home() const { return server_.home(); }
Settings& ConsoleContext::settings() { return server_.settings(); }
Catalogue& ConsoleContext::catalogue() { return server_.catalogue(); }
VariableList& ConsoleContext::variables() { return server_.variables(); }
ServerLog& ConsoleContext::serverLog() { return server_.log(); }

void ConsoleContext::AcceptLogin(const std::string& name) {
  // The accepted login: the console user names every server log line.
  server_.SetConsoleUser(name);
  server_.Log("用户登录系统!");
  groupHook_ = std::make_unique<ConsoleUserGroups>(users_, server_.catalogue().groups());
  server_.catalogue().SetGroupListHook(groupHook_.get());
}

std::string ConsoleContext::userName() const { return users_.CurrentUser().name; }
bool ConsoleContext::IsRoot() const { return users_.CurrentUser().IsRoot(); }
bool ConsoleContext::HasRight(char letter) const { return users_.CurrentUserHasRight(letter); }
bool ConsoleContext::SeesGroup(const std::string& group) const {
  return users_.HasCurrentUser() && users_.CurrentUser().HasGroup(group);
}

int ConsoleContext::connectFactor() const { return ConnectFactor(server_.home()); }

bool ConsoleContext::RunInProgress() {
  if (run_.RunMutex.HeldByCurrentThread()) return run_.state().RunInProgress;
  std::lock_guard<OwnedMutex> lock(run_.RunMutex);
  return run_.state().RunInProgress;
}

}  // namespace zel::console
