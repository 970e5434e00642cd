// Child processes of the tests: see child_process.h.
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

// Starts programs for the tests with posix_spawn and follows them to their exit. SpawnChild merges
// the environment through ChildEnvironment and redirects the streams; ChildProcess keeps the
// process id. Reap alone sets done_ and code_, and Signal and the destructor check done_ first,
// because the system may reuse the id of a collected process.
extern char** environ;

namespace zeltest {

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
  auto nameOf = [](const std::string& kv) { return kv.substr(0, kv.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    bool replaced = false;
    // For a bare "NAME" nameOf returns the whole text, so the inherited entry is dropped here and
    // the loop below, which wants a '=', adds nothing back.
    for (const std::string& x : overrides) replaced = replaced || nameOf(x) == nameOf(kv);
    if (!replaced) env.push_back(kv);
  }
  for (const std::string& x : overrides)
    if (x.find('=') != std::string::npos) env.push_back(x);
  return env;
}

pid_t SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& input, const std::string& output, const std::string& error,
                 std::string* why) {
  // These copies own the characters that av and ev point to, so they must stay unchanged until
  // posix_spawn returns.
  std::vector<std::string> args = argv, vars = ChildEnvironment(env);
  std::vector<char*> av, ev;
  for (auto& a : args) av.push_back(a.data());
  av.push_back(nullptr);
  for (auto& v : vars) ev.push_back(v.data());
  ev.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (!input.empty()) posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
  const int flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (!output.empty()) posix_spawn_file_actions_addopen(&files, 1, output.c_str(), flags, 0644);
  // File actions run in the order added, so descriptor 2 copies the already redirected 1. Sharing
  // one file offset, the two streams do not overwrite each other.
  if (!error.empty())
    posix_spawn_file_actions_addopen(&files, 2, error.c_str(), flags, 0644);
  else if (!output.empty())
    posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, av[0], &files, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned == 0) return pid;
  if (why) *why = "cannot start " + argv[0] + ": " + std::strerror(spawned);
  return -1;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::filesystem::path& output)
    : output_(output) {
  // The bare names remove inherited values; a "ZEL_HOME=..." in env comes later and is still set.
  std::vector<std::string> vars = {"ZEL_HOME", "ZEL_PASSWORD"};
  vars.insert(vars.end(), env.begin(), env.end());
  pid_ = SpawnChild(argv, vars, output.empty() ? "" : "/dev/null", output.string(), "");
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !done_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::Signal(int sig) {
  if (pid_ > 0 && !done_) ::kill(pid_, sig);
}

bool ChildProcess::Reap() {
  int status = 0;
  if (!done_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
    done_ = true;
    // Exit code 3 gives 3, an end by SIGKILL gives -9.
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  return done_;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return kStillRunning;
  return WaitFor([&] { return Reap(); }, timeout) ? code_ : kStillRunning;
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  Signal(SIGTERM);
  if (Wait(grace) == kStillRunning) Signal(SIGKILL);
  Wait();
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto holds = [&] { return Output().find(text) != std::string::npos; };
  // The second look at the output catches text written just before the process ended, after the
  // first look had missed it.
  return WaitFor([&] { return holds() || Reap(); }, timeout) && holds();
}

}  // namespace zeltest
