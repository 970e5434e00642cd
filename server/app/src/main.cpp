// The ZEL program: reads the command line, finds the home directory and
// hands over to a mode (window, headless) or to a subcommand from the table
// below.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zel/admin/catalogue_commands.h"
#include "zel/password_input.h"
#include "zel/server/command_line.h"
#include "zel/server/headless.h"
#include "zel/server/login.h"
#include "zel/catalogue/home_lock.h"
#include "zel/server/clean_command.h"
#include "zel/server/init_command.h"
#include "zel/version.h"
#include "zel/engine/driver_tuning.h"
#include "zel/engine/run_command.h"
#include "zel/engine/run_driver.h"
#include "zel/net/admin_commands.h"
#include "zel/net/users.h"
#include "zel/encoding.h"
#include "zel/textfile.h"

#if ZEL_WITH_CONSOLE
#include "zel/console/console.h"
#endif

namespace fs = std::filesystem;

namespace zel {
namespace {

// The window front-end, when this build has one (ZEL_BUILD_CONSOLE).
#if ZEL_WITH_CONSOLE
bool HaveConsole() { return true; }
int RunConsoleMode(const Invocation& inv) { return console::RunConsole(inv); }
// True for the console's own switches (those that suppress the start-up
// picture); a start with only these runs the console.
bool IsConsoleSwitch(const std::string& arg) { return console::IsConsoleSwitch(arg); }
#else
bool HaveConsole() { return false; }
// main calls this without claiming the home, so the message appears even where no home exists.
int RunConsoleMode(const Invocation&) {
  std::fprintf(stderr,
               "ZEL: this build has no window; start it with --headless (see ZEL --help)\n");
  // The code the help gives for a wrong command line.
  return 2;
}
// With no switch known, an argument that nothing else takes ends as an unknown command.
bool IsConsoleSwitch(const std::string&) { return false; }
#endif

// Declared early because the table below points to it, while its help text is printed from that
// same table.
int HelpCommand(const Invocation& inv, const std::vector<std::string>& args);

// A mode that serves or runs on the home (the console, headless, ZEL run)
// first claims it: the home must have its settings file, and no other ZEL
// may hold it. Without the claim it says why on standard error.
std::optional<HomeLock> ClaimHome(const Invocation& inv, HomeMode mode) {
  std::error_code ec;
  // The error_code form does not throw; a path that cannot be examined counts as missing. Testing
  // this before the lock gives a wrong folder its own message.
  if (!fs::is_regular_file(inv.home.SettingsFile(), ec)) {
    std::fprintf(stderr, "ZEL: %s is no ZEL home: %s is missing\n", inv.home.dir().c_str(),
                 inv.home.SettingsFile().c_str());
    return std::nullopt;
  }
  std::string problem;
  std::optional<HomeLock> lock = HomeLock::Acquire(inv.home, mode, &problem);
  if (!lock) std::fprintf(stderr, "ZEL: %s\n", problem.c_str());
  // Empty when Acquire failed. Callers keep the result in a local variable until their mode has
  // returned.
  return lock;
}

// The subcommands, "ZEL <name> ...". A module that brings one adds its line.
// ZEL run's view of the users: rights and groups from the user file (root
// passes by itself).
class UserFileRunAccess : public RunAccess {
 public:
  explicit UserFileRunAccess(const Home& home) : users_(home) {}
  // The first line with that name decides, and an unknown user has no right. The lines are asked
  // for again at each call.
  bool UserHasRight(const std::string& user, char letter) const override {
    for (const UserLine& line : users_.ReadUserLines())
      if (line.name == user) return users_.RecordOf(line).HasRight(letter);
    return false;
  }
  bool UserHasGroup(const std::string& user, const std::string& group) const override {
    return users_.UserHasGroup(user, group);
  }

 private:
  UserDirectory users_;
};

// A Catalogue command on the standard streams.
template <CatalogueCommandFn Run>
int CatalogueSubcommand(const Invocation& inv, const std::vector<std::string>& args) {
  // Run is a template argument, so each instance is a plain function with the signature the table
  // needs.
  return Run(inv.home, args, stdin, stdout, stderr);
}

// The order here is the order in the help, where each usage text is printed as it stands, so it
// must end in a newline. The lambdas capture nothing and only fit each command's own parameters to
// the common signature.
const Subcommand kSubcommands[] = {
    {"help", HelpCommand, "  ZEL help                   this text\n"},
    {"user",
     [](const Invocation& inv, const std::vector<std::string>& args) {
       return RunUserCommand(inv.home, args);
     },
     kUserCommandUsage},
    {"ip",
     [](const Invocation& inv, const std::vector<std::string>& args) {
       return RunIpCommand(inv.home, args);
     },
     kIpCommandUsage},
    {"init",
     [](const Invocation& inv, const std::vector<std::string>& args) {
       // The installed sample (PREFIX/bin/ZEL, PREFIX/share/zel/sample),
       // else the source tree's beside a build folder (build/bin/ZEL).
       const fs::path up = inv.executableDir.parent_path();
       // For /usr/bin/ZEL, up is /usr and the first candidate is /usr/share/zel/sample. For
       // /src/build/bin/ZEL, up is /src/build and the second candidate is /src/sample.
       return RunInitCommand(inv.home, args,
                             {up / "share" / "zel" / "sample", up.parent_path() / "sample"});
     },
     kInitCommandUsage},
    {"clean",
     [](const Invocation& inv, const std::vector<std::string>& args) {
       return RunCleanCommand(inv.home, args);
     },
     kCleanCommandUsage},
    {"run",
     [](const Invocation& inv, const std::vector<std::string>& args) {
       // Declared outside the condition so that the claim lasts until RunCommand has returned.
       std::optional<HomeLock> lock;
       bool help = std::find(args.begin(), args.end(), "--help") != args.end();
       // --help anywhere among the arguments skips the claim, so the help can be read without a
       // home or while another ZEL holds it.
       if (!help && !(lock = ClaimHome(inv, HomeMode::kRun))) return kExitStartupFailed;
       UserFileRunAccess access(inv.home);
       // RunCommand gets the login check as a function and the rights as an object; access is a
       // local that outlives the call.
       return RunCommand(inv.home, args, &CheckConsoleLogin, &access);
     },
     kRunCommandUsage},
    {"group", CatalogueSubcommand<RunGroupCommand>, kGroupCommandUsage},
    {"item", CatalogueSubcommand<RunItemCommand>, kItemCommandUsage},
    {"var", CatalogueSubcommand<RunVarCommand>, kVarCommandUsage},
    {"link", CatalogueSubcommand<RunLinkCommand>, kLinkCommandUsage},
    {"template", CatalogueSubcommand<RunTemplateCommand>, kTemplateCommandUsage},
    {"export", CatalogueSubcommand<RunExportCommand>, kExportCommandUsage},
    {"import", CatalogueSubcommand<RunImportCommand>, kImportCommandUsage},
    {"task", CatalogueSubcommand<RunTaskCommand>, kTaskCommandUsage},
};

// The name must match exactly. Null means no subcommand, and main then goes on to the options.
const Subcommand* FindSubcommand(const std::string& name) {
  for (const Subcommand& c : kSubcommands)
    if (name == c.name) return &c;
  return nullptr;
}

// The stream is the caller's choice: standard output when help was asked for, standard error after
// a mistake.
void PrintHelp(std::FILE* out) {
  std::fputs("ZEL, the reporting application server.\n\nUsage:\n", out);
  // A build without the window does not offer this line.
  if (HaveConsole()) std::fputs("  ZEL [--home DIR]           the console (the window)\n", out);
  std::fputs(
      "  ZEL [--home DIR] --headless [--user NAME]\n"
      "                             (--password-file FILE | --password-credential NAME)\n"
      "                             the same start-up without a window: loads the\n"
      "                             settings and the Catalogue, logs NAME in (default\n"
      "                             root), then serves until SIGINT or SIGTERM, which\n"
      "                             run the shutdown (logout line, unsaved Catalogue\n"
      "                             saved)\n",
      out);
  for (const Subcommand& c : kSubcommands) std::fputs(c.usage, out);
  std::fputs(
      "  ZEL --version              the version\n"
      "  ZEL --help                 this text\n"
      "\n"
      "Options:\n"
      "  --home DIR           the home directory (param/, group/, work/, logs/,\n"
      "                       template/); default: env ZEL_HOME, else the folder of\n"
      "                       the ZEL executable\n"
      "  --password-file FILE the login password is the file's first line; without\n"
      "                       it the password comes from env ZEL_PASSWORD. A password\n"
      "                       is never taken on the command line.\n"
      "  --password-credential NAME  the password is the systemd credential NAME\n"
      "                       (the file NAME in $CREDENTIALS_DIRECTORY)\n"
      "\n"
      "Exit codes: 0 done, 1 login refused, 2 wrong command line, 255 start-up failed.\n"
      "The Catalogue and task commands: 0 done, 1 refused (the message says why),\n"
      "2 wrong command line, 3 a file could not be read or written, 4 the console\n"
      "has the home open.\n",
      out);
}

// Further arguments after "help" are ignored.
int HelpCommand(const Invocation&, const std::vector<std::string>&) {
  PrintHelp(stdout);
  return 0;
}

// Returns the exit code, so that a caller can report and leave in one statement.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "ZEL: %s\n\n", problem.c_str());
  PrintHelp(stderr);
  return kExitUsage;
}

// Settles the command line and the password before it claims the home, so a mistake in either is
// reported without taking the lock.
int HeadlessMode(const Invocation& inv) {
  std::string user = kRootUserName;
  std::string passwordFile;
  for (std::size_t i = 0; i < inv.args.size(); ++i) {
    const std::string& a = inv.args[i];
    if (a == "--headless") continue;
    // An option given last has no value and falls through to the "unknown or incomplete" message.
    // A repeated option overwrites the earlier value.
    if ((a == "--user" || a == "--password-file") && i + 1 < inv.args.size()) {
      (a == "--user" ? user : passwordFile) = inv.args[++i];
    } else if (a == "--password-credential" && i + 1 < inv.args.size()) {
      // systemd's LoadCredential=: a file of that name in $CREDENTIALS_DIRECTORY.
      const std::string name = inv.args[++i];
      const char* dir = std::getenv("CREDENTIALS_DIRECTORY");
      // systemd sets this variable for a service that has credentials; unset and empty are treated
      // alike.
      if (!dir || !*dir)
        return Usage("--password-credential needs $CREDENTIALS_DIRECTORY (LoadCredential=)");
      // The name is joined to the directory, so it must be a single path component: "zelpass" is
      // accepted, "../zelpass" is not.
      if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return Usage("--password-credential needs a credential name, not " + name);
      // From here a credential is an ordinary password file. Both options fill the same variable,
      // so the later one on the line counts.
      passwordFile = (fs::path(dir) / name).string();
    } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
      // Both spellings, "--password X" and "--password=X", are caught to point to the right option
      // instead of calling them unknown.
      return Usage("a password is never taken on the command line: use --password-file");
    } else {
      return Usage("unknown or incomplete option " + a);
    }
  }
  std::string password, problem;
  if (!ReadPasswordInput(passwordFile, password, problem)) return Usage(problem);
  std::optional<HomeLock> lock = ClaimHome(inv, HomeMode::kHeadless);
  if (!lock) return kExitStartupFailed;
  // The command line and the password input are in the locale's encoding, while the server works
  // in GBK.
  return RunHeadless(inv.home, LocaleToGbk(user), LocaleToGbk(password));
}

// Asks the kernel through /proc, which gives the real file even when ZEL was started by a bare
// name found in PATH or through a symbolic link. If that fails, argv0 is taken relative to the
// current folder.
fs::path ExecutableDir(const char* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) exe = fs::absolute(argv0, ec);
  return exe.parent_path();
}

}  // namespace
}  // namespace zel

int main(int argc, char** argv) {
  using namespace zel;
  // Before the first SQLite connection of the process (the task store's, a
  // Run's): SQLite's allocation statistics serialise every worker.
  TuneSqliteForWorkers();
  Invocation inv;
  inv.executableDir = ExecutableDir(argv[0]);
  std::string homeArg;
  // --home is taken out wherever it stands, so "ZEL run --home D X" leaves the same arguments as
  // "ZEL --home D run X". The last one given counts.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--home") {
      if (i + 1 >= argc) return Usage("--home needs a folder");
      homeArg = argv[++i];
    } else if (a.rfind("--home=", 0) == 0) {
      // "--home=" has 7 characters, so "--home=/srv/zel" gives "/srv/zel". With nothing after the
      // sign the text is empty and the default home is used.
      homeArg = a.substr(7);
    } else {
      inv.args.push_back(a);
    }
  }
  if (!homeArg.empty()) {
    std::error_code ec;
    // Made absolute so that the home does not depend on the current folder later. If that fails,
    // the path is used as typed.
    fs::path abs = fs::absolute(homeArg, ec);
    inv.home = Home(ec ? fs::path(homeArg) : abs);
  } else {
    inv.home = Home::FromEnvironmentOr(inv.executableDir);
  }

  // Subcommands come before the general options, so "ZEL run --help" reaches the run command with
  // "--help" as its argument. Only the first remaining argument can name one.
  if (!inv.args.empty()) {
    if (const Subcommand* c = FindSubcommand(inv.args.front())) {
      std::vector<std::string> rest(inv.args.begin() + 1, inv.args.end());
      return c->run(inv, rest);
    }
  }
  // Both answers come before any claim, so they work without a home. Whichever stands first on the
  // line is given.
  for (const std::string& a : inv.args) {
    if (a == "--version") {
      std::printf("ZEL %s\n", ZEL_VERSION);
      return 0;
    }
    if (a == "--help" || a == "-h") {
      PrintHelp(stdout);
      return 0;
    }
  }
  // --headless may stand at any position; HeadlessMode goes through all the arguments again and
  // skips it.
  for (const std::string& a : inv.args)
    if (a == "--headless") return HeadlessMode(inv);
  // Stays true when there are no arguments, which is the plain start of the window.
  bool consoleArgsOnly = true;
  for (const std::string& a : inv.args)
    if (!IsConsoleSwitch(a)) consoleArgsOnly = false;
  if (consoleArgsOnly) {
    if (!HaveConsole()) return RunConsoleMode(inv);  // says there is no window
    std::optional<HomeLock> lock = ClaimHome(inv, HomeMode::kConsole);
    // The claim has already printed the reason, so only the exit code is left.
    if (!lock) return kExitStartupFailed;
    return RunConsoleMode(inv);
  }
  // The list cannot be empty here, as an empty one took the console branch. The first argument is
  // named even when a later one was the unknown one.
  return Usage("unknown command " + inv.args.front());
}
