// Headless mode: see headless.h.
#include "zel/server/headless.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "zel/server/catalogue_reload.h"
#include "zel/server/login.h"
#include "zel/server/server.h"
#include "zel/server/startup.h"
#include "zel/encoding.h"
#include "zel/server/service_notify.h"
#include "zel/version.h"

namespace zel {
namespace {

// What the shutdown may take once the exit is logged and the Catalogue
// saved. The listener and the Sessions' waits end at once; a Run in
// progress (an Item whose query waits on a lock, or never returns) would
// hold the rest for as long as it runs, so its threads end with the process.
// The grace lets a Run that is about to end write its files.
constexpr int kShutdownGraceMs = 3000;

void EndProcessWithinGrace() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kShutdownGraceMs));
    std::fputs("ZEL: a Run still in progress ends with the process\n", stderr);
    std::fflush(nullptr);
    std::_Exit(kExitOk);
  }).detach();
}

class HeadlessFrontEnd : public FrontEnd {
 public:
  HeadlessFrontEnd(std::string user, std::string password)
      : user_(std::move(user)), password_(std::move(password)) {}

  // There is no dialog to stay open: a refused login ends the program.
  bool Login(Server& server) override {
    if (!CheckConsoleLogin(server.home(), server.settings(), user_, password_)) {
      server.port().ShowMessage("用户名或者口令错!");
      refused_ = true;
      return false;
    }
    password_.assign(password_.size(), '\0');
    AcceptConsoleLogin(server, user_);
    return true;
  }

  void ShutdownSaved(Server&) override { EndProcessWithinGrace(); }

  bool refused() const { return refused_; }

 private:
  std::string user_;
  std::string password_;
  bool refused_ = false;
};

}  // namespace

int RunHeadless(const Home& home, const std::string& user, const std::string& password) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);  // read the Catalogue anew
  // Blocked before any thread exists, so the signals are only taken here by
  // sigwait and the shutdown runs on this (the console) thread.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Peers that hang up must not end the process.
  signal(SIGPIPE, SIG_IGN);

  std::string dir = home.dir().string();
  std::fprintf(stderr, "ZEL %s: starting on home %s\n", ZEL_VERSION, dir.c_str());
  std::fflush(stderr);
  Server server(home, std::make_unique<HeadlessPort>());
  // Without a window the journal (standard error) is where the log is read.
  server.log().EchoTo(stderr);
  HeadlessFrontEnd front(user, password);
  int r = RunStartup(server, front);
  if (r == kStartupFailed) return kExitStartupFailed;
  if (r == kStartupLoginLeft) return front.refused() ? kExitLoginRefused : kExitOk;

  // Catalogue changes made on disk reach the next Run.
  CatalogueReload reload(server);
  {
    std::lock_guard<OwnedMutex> lock(server.engine().RunMutex);
    server.driver().SetCatalogueRefresh([&reload] { reload.Refresh(); });
  }

  // The listener is bound and the task threads run: a service manager may
  // send clients now.
  std::fprintf(stderr, "ZEL: ready, home %s, user %s\n", dir.c_str(),
               GbkToLocale(server.consoleUser()).c_str());
  std::fflush(stderr);
  NotifyServiceManager("READY=1");
  int sig = 0;
  while (true) {
    if (sigwait(&stop, &sig) != 0) continue;
    if (sig != SIGHUP) break;
    std::lock_guard<OwnedMutex> lock(server.engine().RunMutex);
    // During a Run the next request after it reads the files.
    if (!server.engine().state().RunInProgress) reload.Refresh(true);
  }
  NotifyServiceManager("STOPPING=1");
  RunShutdown(server, front);
  {
    std::lock_guard<OwnedMutex> lock(server.engine().RunMutex);
    server.driver().SetCatalogueRefresh(nullptr);
  }
  return kExitOk;
}

}  // namespace zel
