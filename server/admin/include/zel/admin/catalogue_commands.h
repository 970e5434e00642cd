// The ZEL subcommands that change the Catalogue on a home, whether or not a
// headless server runs on it (it reads the files anew before its next Run):
//
//   ZEL group list | show NAME | add NAME [--before G | --after G]
//             | rename OLD NEW | delete NAME
//   ZEL item list GROUP | show GROUP NAME | add GROUP NAME ... | set GROUP NAME ...
//            | delete GROUP NAME
//   ZEL var list | add NAME [--type string|number] [--description TEXT] | delete NAME
//   ZEL link GROUP "a;b;"
//   ZEL template GROUP [--excel FILE --sheet NAME] [--word FILE] [--ppt FILE] [--web FILE]
//   ZEL export GROUP... [--file F]       ZEL import F... [--replace]
//
// They go through the Catalogue's operations and the item editor's rules, with
// the console's messages. While a console has the home open they refuse: the
// console keeps the Catalogue in memory and would write over their changes.
// Arguments and output are in the locale's encoding, converted here.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zel/catalogue/home.h"

namespace zel {

// Exit codes of the Catalogue commands.
inline constexpr int kCatalogueDone = 0;
inline constexpr int kCatalogueRefused = 1;       // a check refused it; the message is printed
inline constexpr int kCatalogueUsage = 2;         // wrong command line
inline constexpr int kCatalogueWriteFailed = 3;   // a file could not be read or written
inline constexpr int kCatalogueConsoleHolds = 4;  // the console has the home open

using CatalogueCommandFn = int (*)(const Home& home, const std::vector<std::string>& args,
                                   std::FILE* in, std::FILE* out, std::FILE* err);

int RunGroupCommand(const Home& home, const std::vector<std::string>& args, std::FILE* in,
                    std::FILE* out, std::FILE* err);
int RunItemCommand(const Home& home, const std::vector<std::string>& args, std::FILE* in,
                   std::FILE* out, std::FILE* err);
int RunVarCommand(const Home& home, const std::vector<std::string>& args, std::FILE* in,
                  std::FILE* out, std::FILE* err);
int RunLinkCommand(const Home& home, const std::vector<std::string>& args, std::FILE* in,
                   std::FILE* out, std::FILE* err);
int RunTemplateCommand(const Home& home, const std::vector<std::string>& args, std::FILE* in,
                       std::FILE* out, std::FILE* err);
int RunExportCommand(const Home& home, const std::vector<std::string>& args, std::FILE* in,
                     std::FILE* out, std::FILE* err);
int RunImportCommand(const Home& home, const std::vector<std::string>& args, std::FILE* in,
                     std::FILE* out, std::FILE* err);
// "ZEL task list|add|delete": the task database of the home.
int RunTaskCommand(const Home& home, const std::vector<std::string>& args, std::FILE* in,
                   std::FILE* out, std::FILE* err);

// The lines of ZEL --help (ASCII, each ending in "\n").
extern const char* const kGroupCommandUsage;
extern const char* const kItemCommandUsage;
extern const char* const kVarCommandUsage;
extern const char* const kLinkCommandUsage;
extern const char* const kTemplateCommandUsage;
extern const char* const kExportCommandUsage;
extern const char* const kImportCommandUsage;
extern const char* const kTaskCommandUsage;

}  // namespace zel
