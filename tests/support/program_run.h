// Running one of the built programs as a test's child process: its arguments,
// standard input and extra environment in, its exit status and both output
// streams out.
#pragma once

#include <string>
#include <vector>

namespace zeltest {

struct ProgramResult {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs argv[0] (a path) with the rest as arguments, input on standard input
// and env ("NAME=value" set, "NAME" removed) over the test's environment.
// Waits for its end.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::vector<std::string>& env = {});

// The path of a program of the build (ZEL_BIN_DIR).
std::string Program(const std::string& name);

// Sets each "NAME=value" in this process's environment (copied, so nothing
// has to outlive the call).
void ExportEnv(const std::vector<std::string>& env);

// The environment ("NAME=value") for an interpreter of the system (python3)
// that loads one of the build's libraries. Empty in a plain build; in the
// sanitizer build the library needs the AddressSanitizer runtime loaded
// before everything else (ZEL_SANITIZER_PRELOAD), and the interpreter's own
// allocations, kept until its exit, are not checked for leaks.
std::vector<std::string> InterpreterEnv();

}  // namespace zeltest
