/*
 * Runs a child process to its end with its three standard streams tied to files in a sandbox of
 * its own. With files instead of pipes, the child can write any amount without the parent having
 * to read meanwhile. The sandbox ends with the call, so both outputs are copied into the result
 * first.
 */
#include "program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "test_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace zeltest {

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env) {
  ProgramResult r;
  Sandbox box;
  const std::string in = box / "in", out = box / "out", err = box / "err";
  WriteBytes(in, input);
  // Without a '=' the whole text is the name, so "HOME" and "HOME=/tmp" both match the inherited
  // HOME.
  auto nameOf = [](const std::string& kv) { return kv.substr(0, kv.find('=')); };
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    bool replaced = false;
    for (const std::string& x : env) replaced = replaced || nameOf(x) == nameOf(kv);
    if (!replaced) envs.push_back(kv);
  }
  // An entry without '=' has already kept its variable from being copied; not adding it here
  // completes the removal.
  for (const std::string& x : env)
    if (x.find('=') != std::string::npos) envs.push_back(x);
  std::vector<std::string> args = argv;
  std::vector<char*> av, ev;
  for (auto& a : args) av.push_back(a.data());
  av.push_back(nullptr);
  for (auto& e : envs) ev.push_back(e.data());
  ev.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, av[0], &files, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    // posix_spawn returns the error number itself, so errno is not consulted; status stays at -1.
    r.err = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    return r;
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  // A child ended by a signal has no exit status and gives -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = ReadBytes(out);
  r.err = ReadBytes(err);
  return r;
}

std::string Program(const std::string& name) { return (fs::path(BinDir()) / name).string(); }

}  // namespace zeltest
