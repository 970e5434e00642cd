// The start without arguments in a build without the Qt console
// (ZEL_BUILD_CONSOLE=OFF): it says so and points to headless mode.
#include <cstdio>

#include "zel/app/command_line.h"

namespace zel {

bool HaveConsole() { return false; }

int RunConsoleMode(const Invocation&) {
  std::fprintf(stderr,
               "ZEL: this build has no window; start it with --headless (see ZEL --help)\n");
  return 2;
}

bool IsConsoleSwitch(const std::string&) { return false; }

}  // namespace zel
