// The command line of ZEL: what main() hands to a mode or a subcommand.
// Arguments are in the user's locale encoding; a subcommand converts the
// texts it passes on to GBK (LocaleToGbk) and its output back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "zel/catalogue/home.h"

namespace zel {

struct Invocation {
  std::filesystem::path executableDir;
  // --home DIR, else env ZEL_HOME, else the executable's folder.
  Home home;
  // The arguments without the program name and without --home DIR.
  std::vector<std::string> args;
};

// A subcommand ("ZEL <name> ..."): gets the arguments after its name and
// returns the exit code.
using SubcommandFn = int (*)(const Invocation& inv, const std::vector<std::string>& args);

struct Subcommand {
  const char* name;
  SubcommandFn run;
  const char* usage;  // the lines for --help (ASCII), each ending in "\n"
};

}  // namespace zel
