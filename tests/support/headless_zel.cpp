// Starting and stopping a headless ZEL on a copy of the sample home.
#include "headless_zel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "zel/profile.h"

extern char** environ;

namespace fs = std::filesystem;

namespace zeltest {

// A pid of zero or below means that no server was started. The early return matters because kill()
// with -1 would signal every process that the user may signal.
HeadlessZel::~HeadlessZel() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended, so this
  // polls and reaps in one call.
  if (!WaitFor([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; },
               std::chrono::seconds(10))) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string HeadlessZel::Output() const { return ReadBytes(box_.path() / "zel.out"); }

std::string HeadlessZel::Start(const std::function<void(const fs::path& home)>& prepare) {
  const fs::path zel = fs::path(BinDir()) / "ZEL";
  if (!fs::exists(zel)) return "the ZEL program is not built";
  home_ = box_.path() / "home";
  const std::string odbcini = (box_.path() / "odbc.ini").string();
  WriteBytes(odbcini, "");
  // ODBCINI is set for the script's command alone, so the test process keeps its own value.
  const std::string setup = "ODBCINI='" + odbcini + "' bash '" + SourceDir() +
                            "/scripts/setup-home.sh' '" + home_.string() + "' >/dev/null 2>&1";
  if (std::system(setup.c_str()) != 0) return "setup-home.sh failed";

  port_ = FreePort();
  const fs::path ini = home_ / "param" / "zel.ini";
  zel::WriteProfileString(ini, "net", "port", std::to_string(port_));
  zel::WriteProfileString(ini, "net", "startnet", "1");
  const fs::path password = box_.path() / "rootpw";
  WriteBytes(password, "zel\n");  // the sample home's root password
  // Runs after the port is written, so a callback that changes the port in zel.ini would leave the
  // wait below polling the old one.
  if (prepare) prepare(home_);

  std::vector<std::string> args = {zel.string(), "--home", home_.string(),    "--headless",
                                   "--user",     "root",   "--password-file", password.string()};
  std::vector<std::string> env = {"ODBCINI=" + odbcini};
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (kv.rfind("ZEL_HOME=", 0) == 0 || kv.rfind("ZEL_PASSWORD=", 0) == 0 ||
        kv.rfind("ODBCINI=", 0) == 0)
      continue;
    env.push_back(kv);
  }
  // These arrays point into the strings of args and env, so neither vector may change until the
  // spawn is done.
  std::vector<char*> av, ev;
  for (auto& a : args) av.push_back(a.data());
  av.push_back(nullptr);
  for (auto& e : env) ev.push_back(e.data());
  ev.push_back(nullptr);

  const std::string out = (box_.path() / "zel.out").string();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Descriptor 1 must be open before 2 is copied from it. Both then share one file offset, so
  // neither stream overwrites the other.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  const int spawned = posix_spawn(&pid_, av[0], &files, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    // Keeps the destructor from signalling whatever a failed spawn left in pid_.
    pid_ = -1;
    return "ZEL could not be started";
  }
  // On a timeout pid_ stays set, so the destructor still stops a server that runs but never
  // listened.
  if (!WaitFor([&] { return PortAccepts(port_); }, std::chrono::seconds(20)))
    return "ZEL does not listen on its port; its output:\n" + ReadBytes(out);
  return {};
}

}  // namespace zeltest
