// "ZEL run": a console Run (RunMode::kConsole) of the named Groups from the command
// line, logged in as the console would be, with the Variables' values given
// on the command line instead of the value dialog.
//
//   ZEL [--home DIR] run --groups "a;b;" [--values "x'1;y'2;"]
//                        [--user NAME] --password-file FILE
//
// The password is the first line of FILE, or env ZEL_PASSWORD without
// --password-file; it is never taken on the command line. Arguments and
// output are in the locale's encoding (converted to and from GBK here).
// Prints the WorkDirectory when the Run has started, waits for its end, and
// prints one line per Item that did not finish.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zel/catalogue/home.h"
#include "zel/catalogue/settings.h"

namespace zel {

class RunAccess;

// Exit codes of RunCommand (0, 1 and 2 as for every mode of ZEL).
inline constexpr int kRunExitDone = 0;         // every Item finished
inline constexpr int kRunExitLogin = 1;        // "用户名或者口令错!"
inline constexpr int kRunExitUsage = 2;        // wrong command line
inline constexpr int kRunExitRefused = 3;      // the start was refused (message printed)
inline constexpr int kRunExitItemsFailed = 4;  // the Run ended with failed Items

// The console login check of the server (user and password in GBK).
using ConsoleLoginCheck = bool (*)(const Home& home, const Settings& settings,
                                   const std::string& user, const std::string& password);

// args are the arguments after "run". login checks the user; access answers
// the run right and the group lists of users other than root (null: only
// root may run). out receives the WorkDirectory and the failed Items, err
// the messages.
int RunCommand(const Home& home, const std::vector<std::string>& args, ConsoleLoginCheck login,
               const RunAccess* access = nullptr, std::FILE* out = stdout, std::FILE* err = stderr);

// The usage lines for "ZEL --help".
extern const char* const kRunCommandUsage;

}  // namespace zel
