// Programs started by the tests as child processes: one environment rule and
// one way of starting, for a program awaited at once (program_run.h) and for
// one that runs in the background (a server under test).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace zeltest {

// The test's own environment with the overrides applied: "NAME=value" sets
// NAME, a bare "NAME" removes it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides);

// Starts argv[0] (a path) with the rest as arguments and env (as
// ChildEnvironment takes it). Standard input reads input (empty: the
// test's own), standard output goes to output and standard error to error
// (empty: into output; both empty: the test's own streams). The child's
// process id, or -1 with why in *why.
pid_t SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& input, const std::string& output, const std::string& error,
                 std::string* why = nullptr);

// A program running in the background: both output streams into one file
// (or the test's own streams without one), its exit awaited with a time limit.
class ChildProcess {
 public:
  // Child processes never read the test's ZEL_HOME or ZEL_PASSWORD: a test
  // that wants them sets them in env.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& output = {});
  ~ChildProcess();  // SIGKILL when still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void Signal(int sig);
  // The exit code (minus the signal's number when a signal ended it), or
  // kStillRunning when it did not end within the time.
  static constexpr int kStillRunning = -1000;
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // SIGTERM, then SIGKILL when it has not ended after grace.
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
  // What it wrote so far (empty without an output file).
  std::string Output() const { return output_.empty() ? std::string() : ReadBytes(output_); }
  // Waits until the output holds text (false: the process ended or time ran out).
  bool WaitForOutput(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  // Collects the exit status when the process has ended; true then.
  bool Reap();

  pid_t pid_ = -1;
  bool done_ = false;
  int code_ = 0;
  std::filesystem::path output_;
};

}  // namespace zeltest
