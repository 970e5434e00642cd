// The start without arguments. This build has no window front-end: it says
// so and points to headless mode. The window front-end replaces this file.
#include <cstdio>

#include "zel/app/command_line.h"

namespace zel {

bool HaveConsole() { return false; }

int RunConsoleMode(const Invocation&) {
  std::fprintf(stderr,
               "ZEL: this build has no window; start it with --headless (see ZEL --help)\n");
  return 2;
}

}  // namespace zel
