// The console's context: see context.h.
#include "context.h"

#include "zel/server/login.h"
#include "zel/server/server.h"
#include "zel/engine/run_engine.h"
#include "zel/engine/scramble_factor.h"
#include "zel/net/users.h"

namespace zel::console {

// Keeps references to the server, the run engine, the port and the messages, and answers by asking
// the server again at every call. No user name, right or Group list is copied here, so the answers
// follow a login at once. The run state is the exception: it comes from the run engine and is read
// under its mutex. The four objects are not owned and must outlive the context.
ConsoleContext::ConsoleContext(Server& server, RunEngine& run, RunPort& port,
                               CConsoleMessages& messages)
    : server_(server), run_(run), port_(port), messages_(messages) {}

ConsoleContext::~ConsoleContext() = default;

UserDirectory& ConsoleContext::users() { return server_.users(); }
ConsoleUser& ConsoleContext::currentUser() { return server_.currentUser(); }

const Home& ConsoleContext::home() const { return server_.home(); }
Settings& ConsoleContext::settings() { return server_.settings(); }
Catalogue& ConsoleContext::catalogue() { return server_.catalogue(); }
VariableList& ConsoleContext::variables() { return server_.variables(); }
ServerLog& ConsoleContext::serverLog() { return server_.log(); }

void ConsoleContext::AcceptLogin(const std::string& name) { AcceptConsoleLogin(server_, name); }

std::string ConsoleContext::userName() const { return server_.currentUser().CurrentUser().name; }
bool ConsoleContext::IsRoot() const { return server_.currentUser().CurrentUser().IsRoot(); }
bool ConsoleContext::HasRight(char letter) const {
  return server_.currentUser().CurrentUserHasRight(letter);
}
// The test for a current user comes first, so before a login the answer is false and CurrentUser()
// is not asked at all.
bool ConsoleContext::SeesGroup(const std::string& group) const {
  return server_.currentUser().HasCurrentUser() &&
         server_.currentUser().CurrentUser().HasGroup(group);
}

int ConsoleContext::connectFactor() const { return ConnectFactor(server_.home()); }

bool ConsoleContext::RunInProgress() {
  LockUnlessHeld lock(run_.RunMutex);
  return run_.state().RunInProgress;
}

}  // namespace zel::console
