// The Catalogue commands' shared parts: see command_support.h.
#include "command_support.h"

#include <cstdlib>

#include "zel/catalogue/home_lock.h"
#include "zel/encoding.h"
#include "zel/net/rights.h"
#include "zel/profile.h"

namespace zel::admin {

// Also sets shown_, which nothing here resets, so shown() covers the port's whole life rather than
// the last operation.
void PrintingPort::ShowMessage(const std::string& text) {
  std::fprintf(err_, "ZEL: %s\n", GbkToLocale(text).c_str());
  std::fflush(err_);
  shown_ = true;
}

// Goes through ShowMessage, so a question that was answered yes also makes shown() true.
bool PrintingPort::AskYesNo(const std::string& question) {
  ShowMessage(question + " (yes)");
  return true;
}

// An option given as a flag yields nullopt here although Has() is true for it.
std::optional<std::string> ParsedArgs::Value(const std::string& option) const {
  auto it = values.find(option);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

// Only arguments longer than two characters that start with "--" count as options, so "-", "--"
// and "-5" stay positional.
std::optional<ParsedArgs> ParseArgs(const std::vector<std::string>& args,
                                    const std::set<std::string>& valued,
                                    const std::set<std::string>& flags, std::string* problem) {
  ParsedArgs p;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 2 && a.rfind("--", 0) == 0) {
      // Tested before the option tables, so it holds whatever a command's spec lists.
      // "--password-file" matches neither form and goes on to the normal lookup.
      if (a == "--password" || a.rfind("--password=", 0) == 0) {
        *problem = "a password is never taken on the command line: use --password-file";
        return std::nullopt;
      }
      if (flags.count(a)) {
        p.flags.insert(a);
      } else if (valued.count(a)) {
        if (i + 1 >= args.size()) {
          *problem = a + " needs a value";
          return std::nullopt;
        }
        // The next argument is taken as the value even if it starts with "--", and a repeated
        // option keeps its last value.
        p.values[a] = LocaleToGbk(args[++i]);
      } else {
        *problem = "unknown option " + a;
        return std::nullopt;
      }
    } else {
      p.positional.push_back(LocaleToGbk(a));
    }
  }
  return p;
}

int UsageError(std::FILE* err, const char* command, const std::string& problem, const char* usage) {
  std::fprintf(err, "ZEL %s: %s\n\nUsage:\n%s", command, problem.c_str(), usage);
  return kCatalogueUsage;
}

std::optional<int> ReadCommandLine(const CommandSpec& spec, const std::vector<std::string>& args,
                                   std::FILE* out, std::FILE* err, ParsedArgs* p) {
  std::set<std::string> flags = spec.flags;
  flags.insert("--help");
  std::string problem;
  std::optional<ParsedArgs> parsed = ParseArgs(args, spec.valued, flags, &problem);
  if (!parsed) return UsageError(err, spec.name, problem, spec.usage);
  // Answered before the actions are checked, so --help works without an action; a parse error
  // still comes first.
  if (parsed->Has("--help")) {
    std::fputs(spec.usage, out);
    return kCatalogueDone;
  }
  const std::vector<std::string>& a = parsed->positional;
  if (!spec.actions.empty()) {
    auto known = a.empty() ? spec.actions.end() : spec.actions.find(a[0]);
    if (known == spec.actions.end()) return UsageError(err, spec.name, "which action?", spec.usage);
    // The count includes the action itself: a "rename OLD NEW" has three positionals.
    if (a.size() != known->second)
      return UsageError(err, spec.name, "wrong number of arguments for " + a[0], spec.usage);
  }
  *p = std::move(*parsed);
  return std::nullopt;
}

void PrintLine(std::FILE* out, const std::string& gbk) {
  std::fprintf(out, "%s\n", GbkToLocale(gbk).c_str());
}

std::optional<std::string> ReadTextArgument(const std::string& file, std::FILE* in) {
  std::FILE* f = file == "-" ? in : std::fopen(file.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // The caller's stream stays open; only a file opened here is closed.
  if (f != in) std::fclose(f);
  return text;
}

std::optional<int> NumberArgument(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // Text left after the digits refuses the whole argument, as in "12a". A number too big for long
  // comes back from strtol as its largest or smallest value, which the range test catches, so the
  // cast to int never loses digits.
  if (*end != '\0' || v < -1000000 || v > 1000000) return std::nullopt;
  return static_cast<int>(v);
}

// catalogue_ is built from port_ and log_, so both must stay declared before it in the class:
// members are initialized in declaration order.
CatalogueSession::CatalogueSession(const Home& home, std::FILE* err)
    : home_(home), err_(err), port_(err), log_(home), catalogue_(home, port_, log_) {
  catalogue_.SetConsoleUser(kRootUserName);
}

// The lock is taken before anything is loaded and moves into the session, so it is held from the
// first read until the session ends. *out is set only on success.
int CatalogueSession::Open(const Home& home, std::FILE* err,
                           std::unique_ptr<CatalogueSession>* out) {
  if (HomeLock::ConsoleHolds(home)) {
    std::optional<HomeHolder> holder = HomeLock::Holder(home);
    std::fprintf(err,
                 "ZEL: the console has this home open (%s) and keeps the Catalogue in memory; "
                 "make the change there, or close the console first\n",
                 holder ? holder->Describe().c_str() : "a console");
    return kCatalogueConsoleHolds;
  }
  std::string problem;
  std::optional<CatalogueLock> lock = CatalogueLock::Take(home, true, &problem);
  if (!lock) {
    std::fprintf(err, "ZEL: %s\n", problem.c_str());
    return kCatalogueWriteFailed;
  }
  std::unique_ptr<CatalogueSession> s(new CatalogueSession(home, err));
  s->lock_ = std::move(*lock);
  LoadSettings(home, s->settings_);
  // Needs the settings loaded just above, for the group count.
  s->catalogue_.LoadGroups(s->settings_.groupcount);
  LoadVariables(home, s->variables_);
  *out = std::move(s);
  return kCatalogueDone;
}

Group* CatalogueSession::GroupNamed(const std::string& name) {
  if (!catalogue_.groups().Find(name)) {
    port_.ShowMessage("组[" + name + "]不存在!");
    return nullptr;
  }
  catalogue_.LoadItems(name);
  // Looked up again after loading, so the caller never gets a pointer taken before LoadItems ran.
  return catalogue_.groups().Find(name);
}

int CatalogueSession::Save() {
  int r = catalogue_.SaveCatalogue();
  // -1 means the settings file failed; every other nonzero result is reported as an item file.
  if (r == 0) return kCatalogueDone;
  std::fprintf(err_, "ZEL: %s\n",
               r == -1 ? "param/zel.ini could not be written; it keeps its old content"
                       : "an item file could not be written");
  return kCatalogueWriteFailed;
}

int CatalogueSession::SaveVariables() {
  // Reads the file anew and replaces one key, so the other entries are saved as they are on disk,
  // not from settings_.
  Profile p;
  if (!p.Load(home_.SettingsFile())) {
    std::fprintf(err_, "ZEL: param/zel.ini could not be read\n");
    return kCatalogueWriteFailed;
  }
  p.Set("variable", "var", variables_.StorageText());
  if (!p.Save()) {
    std::fprintf(err_, "ZEL: param/zel.ini could not be written; it keeps its old content\n");
    return kCatalogueWriteFailed;
  }
  return kCatalogueDone;
}

}  // namespace zel::admin
