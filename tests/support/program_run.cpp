/*
 * Runs a program to its end with its three standard streams in files of a throwaway Sandbox, and
 * prepares environment settings for this process or a child.
 */
#include "program_run.h"

#include <sys/wait.h>

#include <cstdlib>

#include "child_process.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace zeltest {

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env) {
  ProgramResult r;
  Sandbox box;
  // With files instead of pipes the child can write its output before anyone reads it, without
  // blocking on a full pipe.
  const std::string in = box / "in", out = box / "out", err = box / "err";
  WriteBytes(in, input);
  const pid_t pid = SpawnChild(argv, env, in, out, err, &r.err);
  if (pid < 0) return r;
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = ReadBytes(out);
  r.err = ReadBytes(err);
  return r;
}

std::string Program(const std::string& name) { return (fs::path(BinDir()) / name).string(); }

void ExportEnv(const std::vector<std::string>& env) {
  for (const std::string& kv : env) {
    const std::size_t eq = kv.find('=');
    // Only the first '=' splits, so A=b=c sets A to b=c; an entry without one is skipped.
    if (eq != std::string::npos) ::setenv(kv.substr(0, eq).c_str(), kv.c_str() + eq + 1, 1);
  }
}

std::vector<std::string> InterpreterEnv() {
  const char* runtime = std::getenv("ZEL_SANITIZER_PRELOAD");
  if (!runtime || !*runtime) return {};
  const char* options = std::getenv("ASAN_OPTIONS");
  return {std::string("LD_PRELOAD=") + runtime,
          "ASAN_OPTIONS=" + std::string(options ? options : "") + ":detect_leaks=0"};
}

}  // namespace zeltest
