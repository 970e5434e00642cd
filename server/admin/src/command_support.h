// What the Catalogue commands share: the port that prints the Catalogue's
// messages, the option parser, and the session that refuses while a console
// holds the home, takes the Catalogue's file lock and loads what the command
// works on. Arguments arrive in the locale's encoding and are converted to
// GBK here, once; output goes back through GbkToLocale.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zel/admin/catalogue_commands.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/catalogue_lock.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/catalogue/variables.h"
#include "zel/encoding.h"
#include "zel/gbk.h"

namespace zel::admin {

// The Catalogue's messages go to err as "ZEL: ..." lines; its questions
// (the confirmations of a delete) are printed and answered yes: the command
// line already said what to do.
class PrintingPort : public ConsolePort {
 public:
  explicit PrintingPort(std::FILE* err) : err_(err) {}
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& question) override;
  bool shown() const { return shown_; }

 private:
  std::FILE* err_;
  bool shown_ = false;
};

// A parsed command line: positional arguments and options, all in GBK.
struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // "--name" -> value
  std::set<std::string> flags;                // "--name" given without a value
  bool Has(const std::string& option) const {
    return values.count(option) > 0 || flags.count(option) > 0;
  }
  std::optional<std::string> Value(const std::string& option) const;
};

// Options in valued take a value; those in flags do not. Sets *problem (and
// returns nullopt) for an unknown option or one without its value.
std::optional<ParsedArgs> ParseArgs(const std::vector<std::string>& args,
                                    const std::set<std::string>& valued,
                                    const std::set<std::string>& flags, std::string* problem);

// What a command takes: its options (--help is always one), and its actions
// with the number of positional arguments each wants, the action included
// (none: the command has no actions).
struct CommandSpec {
  const char* name;
  const char* usage;
  std::set<std::string> valued;
  std::set<std::string> flags;
  std::map<std::string, std::size_t> actions;
};

// Parses args into *p. nullopt: go on; otherwise the exit code, with --help
// answered on out or the usage error printed on err.
std::optional<int> ReadCommandLine(const CommandSpec& spec, const std::vector<std::string>& args,
                                   std::FILE* out, std::FILE* err, ParsedArgs* p);

// "ZEL <command>: <problem>" and the usage lines, on err; returns kCatalogueUsage.
int UsageError(std::FILE* err, const char* command, const std::string& problem, const char* usage);

// Prints a GBK text in the locale's encoding.
void PrintLine(std::FILE* out, const std::string& gbk);

// A text from a file ("-": standard input), whole. nullopt when unreadable.
std::optional<std::string> ReadTextArgument(const std::string& file, std::FILE* in);

// A whole number argument; nullopt when the text is not one.
std::optional<int> NumberArgument(const std::string& text);

class CatalogueSession {
 public:
  // The console holds the home: kCatalogueConsoleHolds after the message;
  // the lock file cannot be taken: kCatalogueWriteFailed. Otherwise the
  // session holds the Catalogue's file lock and has the settings, the
  // Groups (Items are loaded by Group on request) and the Variables.
  static int Open(const Home& home, std::FILE* err, std::unique_ptr<CatalogueSession>* out);

  Catalogue& catalogue() { return catalogue_; }
  VariableList& variables() { return variables_; }
  const Settings& settings() const { return settings_; }
  PrintingPort& port() { return port_; }
  const Home& home() const { return home_; }

  // The Group named name with its Items loaded; null (with "组[name]不存在!"
  // printed) when there is none.
  Group* GroupNamed(const std::string& name);

  // Writes the Catalogue; kCatalogueDone or kCatalogueWriteFailed (message printed).
  int Save();
  // Writes the Variables into zel.ini (one atomic replace).
  int SaveVariables();

 private:
  CatalogueSession(const Home& home, std::FILE* err);

  Home home_;
  std::FILE* err_;
  PrintingPort port_;
  ServerLog log_;
  Catalogue catalogue_;
  VariableList variables_;
  Settings settings_;
  CatalogueLock lock_;
};

}  // namespace zel::admin
