// The background program of the service tests: see service_process.h.
#include "service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

// Starts a program with posix_spawn and follows it through its output file and waitpid. Wait and
// WaitForOutput both poll and either may collect the exit status; done_ and code_ keep it, since a
// child can be reaped only once. After that pid_ may belong to another process, so Signal and the
// destructor send nothing once done_ is set.
extern char** environ;

namespace servicetest {

Background::Background(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::filesystem::path& output)
    : output_(output) {
  std::vector<std::string> args = argv, vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    bool replaced = false;
    // Compares up to and including the '=', so "HOME=/x" replaces HOME but not HOMEPAGE.
    for (const std::string& mine : env)
      if (kv.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0) replaced = true;
    // These two are not inherited from the tester's shell; a test that wants them lists them in
    // env.
    if (!replaced && kv.rfind("ZEL_HOME=", 0) != 0 && kv.rfind("ZEL_PASSWORD=", 0) != 0)
      vars.push_back(kv);
  }
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char*> av, ev;
  // The pointers lead into args and vars, which must not change until the spawn.
  for (auto& a : args) av.push_back(a.data());
  av.push_back(nullptr);
  for (auto& v : vars) ev.push_back(v.data());
  ev.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Sharing one open file means one write position, so the streams do not overwrite each other.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  if (posix_spawn(&pid_, av[0], &files, nullptr, av.data(), ev.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&files);
}

Background::~Background() {
  if (pid_ > 0 && !done_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void Background::Signal(int sig) {
  if (pid_ > 0 && !done_) kill(pid_, sig);
}

int Background::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1000;
  bool ended = zeltest::WaitFor(
      [&] {
        int status = 0;
        if (!done_ && waitpid(pid_, &status, WNOHANG) == pid_) {
          done_ = true;
          // Death by a signal becomes negative: SIGKILL gives -9.
          code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        }
        return done_;
      },
      timeout);
  return ended ? code_ : -1000;
}

bool Background::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  return zeltest::WaitFor(
             [&] {
               if (Output().find(text) != std::string::npos) return true;
               int status = 0;
               if (!done_ && waitpid(pid_, &status, WNOHANG) == pid_) {
                 done_ = true;
                 code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
               }
               // True here only ends the waiting early; the search after it decides the result.
               return done_ && Output().find(text) == std::string::npos ? true : false;
             },
             timeout) &&
         Output().find(text) != std::string::npos;
}

}  // namespace servicetest
