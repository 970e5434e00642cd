// A ZEL program started in the background by a service test: both output
// streams into one file, its exit awaited with a time limit.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace servicetest {

class Background {
 public:
  // argv[0] is a path; env entries "NAME=value" are set over the test's own.
  Background(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::filesystem::path& output);
  ~Background();  // SIGKILL when still running
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int sig);
  // The exit code, or -1000 when it did not end within the time.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::string Output() const { return zeltest::ReadBytes(output_); }
  // Waits until the output holds text (false: the process ended or time ran out).
  bool WaitForOutput(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  pid_t pid_ = -1;
  bool done_ = false;
  int code_ = 0;
  std::filesystem::path output_;
};

}  // namespace servicetest
