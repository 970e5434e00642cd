// "ZEL run": see run_command.h.
#include "zel/password_input.h"
#include "zel/engine/run_command.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/legacy_names.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/variables.h"
#include "zel/encoding.h"
#include "zel/engine/run_driver.h"
#include "zel/engine/run_engine.h"
#include "zel/engine/run_port.h"
#include "zel/engine/sqltext.h"
#include "zel/gbk.h"
#include "zel/textfile.h"

namespace zel {

// The text goes to out for --help and, behind a problem line, to err through Usage. The exit codes
// named in it must stay in step with the kRunExit values that RunCommand returns.
const char* const kRunCommandUsage =
    "  ZEL run --groups \"a;b;\" [--values \"x'1;\"] [--user NAME] --password-file FILE\n"
    "                             a console Run of the Groups (names each followed by\n"
    "                             \";\") with the Variables' values given as name'value;\n"
    "                             prints the WorkDirectory, then each Item that did\n"
    "                             not finish; exit 1 when the login is refused, 3\n"
    "                             when the start was refused, 4 when the Run ended\n"
    "                             with failed Items, 255 when the home cannot be used.\n"
    "                             On a terminal a progress line shows the Items done\n"
    "                             and the time\n";

namespace {

// The console port of a command-line Run: messages go to err in the
// locale's encoding, the value entry takes the values of --values.
class CommandPort : public RunPort {
 public:
  // The stream is borrowed and not closed here, so it must outlive the port.
  CommandPort(std::FILE* err, std::string values) : err_(err), values_(std::move(values)) {}

  void ShowMessage(const std::string& text) override {
    std::fprintf(err_, "ZEL: %s\n", GbkToLocale(text).c_str());
    std::fflush(err_);
  }
  // The question is printed and answered with yes at once; no input is read, so whatever the
  // caller asks about goes ahead.
  bool AskYesNo(const std::string& question) override {
    ShowMessage(question);
    return true;
  }
  void ShowUndefinedVariables(const std::string& names) override {
    ShowMessage("没有定义的变量");
    ShowMessage("有下列变量没有定义,请先定义变量:\n" + names);
  }
  // Every Variable needs a value that passes its rules, as in the value dialog.
  bool EnterVariableValues(const std::vector<Variable*>& variables) override {
    for (Variable* v : variables) {
      if (!v) return false;
      std::string value;
      // A Variable that is absent and one with an empty value are refused alike: with "x'1;y';" x
      // passes and y is reported as not entered.
      if (!FindVariableValue(values_, v->name, value) || value.empty()) {
        ShowMessage("变量[" + v->name + "]的值没有录入!");
        return false;
      }
      // The returned text is the complaint, empty when the value is accepted. The first refusal
      // ends the entry, and RunDriver::SetRunGroupValues then gives up the start.
      std::string problem = CheckVariableValue(*v, value);
      if (!problem.empty()) {
        ShowMessage("变量[" + v->name + "]: " + problem);
        return false;
      }
    }
    return true;
  }

 private:
  std::FILE* err_;
  std::string values_;
};

// On a terminal: one line, rewritten in place while the Run goes on, with
// the Items done out of all of them and the time since the start.
void ShowProgress(RunEngine& engine, std::FILE* err) {
  const auto start = std::chrono::steady_clock::now();
  bool shown = false;
  int lastAll = 0;
  while (true) {
    int all = 0, done = 0;
    bool running;
    {
      // The lock covers the counting only. Printing and sleeping happen without it, so the display
      // does not hold up threads that need RunMutex.
      std::lock_guard<OwnedMutex> lock(engine.RunMutex);
      running = engine.state().RunInProgress;
      const RunQueue& q = engine.queue();
      for (int r = 0; r < static_cast<int>(q.RowCount()); ++r) {
        if (q.Cell(r, kColExecute) != kExecuteYes) continue;
        ++all;
        const std::string& status = q.Cell(r, kColStatus);
        // Whatever is neither waiting nor running counts as done, failed Items included. With one
        // Item waiting, one running, one finished and one failed the line shows 2/4.
        if (status != kStatusWait && status != kStatusRunning) ++done;
      }
    }
    // The end of a Run clears its queue: every Item of it is done then.
    if (!running && all == 0) all = done = lastAll;
    lastAll = all;
    const long seconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count());
    // The carriage return puts the new text over the old. As no line feed follows, the flush is
    // what makes a buffered stream show it.
    std::fprintf(err, "\rZEL run: %d/%d Items, %ld s ", done, all, seconds);
    std::fflush(err);
    shown = true;
    // The test comes after the printing, so the final count is shown before the loop ends.
    if (!running) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (shown) std::fputs("\n", err);
}

int Usage(std::FILE* err, const std::string& problem) {
  std::fprintf(err, "ZEL run: %s\n\nUsage:\n%s", problem.c_str(), kRunCommandUsage);
  return kRunExitUsage;
}

}  // namespace

int RunCommand(const Home& home, const std::vector<std::string>& args, ConsoleLoginCheck login,
               const RunAccess* access, std::FILE* out, std::FILE* err) {
  std::string groups, values, user = kRootUserName, passwordFile;
  bool haveGroups = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kRunCommandUsage, out);
      return kRunExitDone;
    }
    // The equals sign in the prefix keeps --password-file out of this test. The message is a fixed
    // text, so the password typed is not repeated.
    if (a == "--password" || a.rfind("--password=", 0) == 0)
      return Usage(err, "a password is never taken on the command line: use --password-file");
    // Each option from here on takes a value, so a last argument without a follower is refused
    // whatever it is.
    if (i + 1 >= args.size()) return Usage(err, "unknown or incomplete option " + a);
    if (a == "--groups") {
      groups = LocaleToGbk(args[++i]);
      haveGroups = true;
    } else if (a == "--values") {
      values = LocaleToGbk(args[++i]);
    } else if (a == "--user") {
      user = LocaleToGbk(args[++i]);
    } else if (a == "--password-file") {
      // Unlike the other values this one stays in the locale's encoding, because it names a file
      // on disk.
      passwordFile = args[++i];
    } else {
      return Usage(err, "unknown option " + a);
    }
  }
  if (!haveGroups || GbkSplit(groups, ';', true).empty())
    return Usage(err, "--groups needs Group names, each followed by \";\"");
  // A last name without its ";" counts too.
  if (groups.back() != ';') groups.push_back(';');
  // The empty test has to come first: back() must not be called on an empty string.
  if (!values.empty() && values.back() != ';') values.push_back(';');
  std::string password, problem;
  if (!ReadPasswordInput(passwordFile, password, problem)) return Usage(err, problem);

  Settings settings;
  LoadSettings(home, settings);
  CommandPort port(err, values);
  // An empty login callback counts as a refused login.
  if (!login || !login(home, settings, user, password)) {
    password.assign(password.size(), '\0');
    port.ShowMessage("用户名或者口令错!");
    return kRunExitLogin;
  }
  password.assign(password.size(), '\0');
  ServerLog log(home);
  log.AddServerLog(user, "用户登录系统!");
  RenameGbkNamedFiles(home, log);

  Catalogue catalogue(home, port, log);
  catalogue.SetConsoleUser(user);
  catalogue.LoadGroups(settings.groupcount);
  VariableList variables;
  LoadVariables(home, variables);

  RunEngine engine;
  int exitCode = kRunExitDone;
  {
    // The inner scope ends the driver before the logout entry is written: its destructor waits for
    // the Run and gives up the WorkDirectory. The engine, log and port are declared outside
    // because the driver goes on using them until then.
    RunDriver driver(engine, catalogue, variables, settings, port);
    driver.SetConsoleUser(user);
    driver.SetAccess(access);
    driver.SetRunLog(&log);
    for (const std::string& name : GbkSplit(groups, ';')) {
      if (!catalogue.groups().Find(name)) {
        port.ShowMessage("组[" + name + "]不存在!");
        exitCode = kRunExitRefused;
        break;
      }
      // Without an access table every user but the root user is refused here.
      if (user != kRootUserName && !(access && access->UserHasGroup(user, name))) {
        port.ShowMessage("用户无权!");
        exitCode = kRunExitRefused;
        break;
      }
      // The same two steps as RunDriver::SelectGroup. StartConsoleRun takes no list of names; it
      // runs the Groups marked here.
      catalogue.LoadItems(name);
      catalogue.SetGroupExecute(name, true);
    }
    if (exitCode == kRunExitDone) {
      const RunStartResult rc = driver.StartConsoleRun();
      if (rc != RunStartResult::kStarted) {
        exitCode = kRunExitRefused;
      } else {
        std::string wd;  // a path on disk: already in the locale's encoding
        {
          // The workers are already running, so the shared state is read under RunMutex and
          // copied.
          std::lock_guard<OwnedMutex> lock(engine.RunMutex);
          wd = engine.state().WorkDirectory.native();
        }
        std::fprintf(out, "%s\n", wd.c_str());
        // Flushed at once, so that a reader of out has the path while the Run still goes on.
        std::fflush(out);
        if (::isatty(::fileno(err))) ShowProgress(engine, err);
        // The summary is written while the Run is being ended, so LastRun may only be asked after
        // this wait.
        driver.WaitRunEnd();
        RunSummary sum = driver.LastRun();
        for (const RunQueueRow& r : sum.rows) {
          // A row is skipped only when it was marked for execution and finished; a row without
          // that mark is printed too.
          if (r[kColExecute] == kExecuteYes && r[kColStatus] == kStatusFinish) continue;
          std::fprintf(out, "%s/%s: %s\n", GbkToLocale(r[kColGroupName]).c_str(),
                       GbkToLocale(r[kColItemName]).c_str(), GbkToLocale(r[kColStatus]).c_str());
        }
        exitCode = sum.failed == 0 ? kRunExitDone : kRunExitItemsFailed;
      }
    }
  }
  log.AddServerLog(user, "用户退出系统!");
  return exitCode;
}

}  // namespace zel
