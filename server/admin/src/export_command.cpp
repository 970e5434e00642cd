// "ZEL export": Groups as text files.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "command_support.h"
#include "zel/admin/catalogue_commands.h"
#include "zel/admin/group_text.h"
#include "zel/engine/sqltext.h"
#include "zel/fs_name.h"
#include "zel/textfile.h"

namespace fs = std::filesystem;

namespace zel {

// Writes each named Group as a UTF-8 text, to a file, a folder or standard output.
// RunExportCommand settles the target from --file, opens a session, and has TextOf gather each
// Group for WriteGroupText. All texts are ready before the first one is written, so an unknown
// Group stops the run with no output made.
const char* const kExportCommandUsage =
    "  ZEL export GROUP... [--file F]\n"
    "                             each Group as a UTF-8 text file (its settings, its\n"
    "                             Items with their SQL text, its formulas, the\n"
    "                             Variables it uses; no database passwords):\n"
    "                             GROUP.zelgroup in the current folder, or F (\"-\":\n"
    "                             standard output; a folder for several Groups)\n";

namespace {

// Expects the Group's Items to be loaded already, which GroupNamed does in RunExportCommand. Fills
// passwords in step with items, one entry for each.
GroupText TextOf(admin::CatalogueSession& s, const Group& g) {
  GroupText t;
  t.group = g;
  std::vector<std::string> names;
  for (const Item* it : s.catalogue().items().OfGroup(g.name)) {
    // The password is cut from a copy, so the session's own Item keeps its connect string.
    Item copy = *it;
    bool stored = false;
    copy.connect = ConnectWithoutPassword(it->connect, &stored);
    t.items.push_back(copy);
    t.passwords.push_back(stored);
    // The Variables in order of first use over the Items.
    std::string used;
    ExtractVariableNames(it->sql, used);
    for (const std::string& name : GbkSplit(used, ';'))
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  // A name that the SQL uses but the Variables lack is left out.
  for (const std::string& name : names)
    if (const Variable* v = s.variables().Find(name)) t.variables.push_back(*v);
  std::string formulas;
  if (!g.formulaFile.empty() && ReadWholeFile(s.home().GroupFile(g.formulaFile), formulas))
    t.formulas = formulas;
  return t;
}

}  // namespace

int RunExportCommand(const Home& home, const std::vector<std::string>& args, std::FILE*,
                     std::FILE* out, std::FILE* err) {
  using namespace admin;
  static const CommandSpec spec = {"export", kExportCommandUsage, {"--file"}, {}, {}};
  ParsedArgs parsed;
  if (std::optional<int> rc = ReadCommandLine(spec, args, out, err, &parsed)) return *rc;
  const ParsedArgs* p = &parsed;
  if (p->positional.empty()) return UsageError(err, "export", "which Groups?", kExportCommandUsage);
  // --file is a path as typed (the locale's encoding).
  const std::optional<std::string> file =
      p->Value("--file") ? std::optional<std::string>(GbkToLocale(*p->Value("--file")))
                         : std::nullopt;
  // The error_code overload returns false instead of throwing when the path does not exist, so a
  // new name is taken as a file.
  std::error_code ec;
  const bool intoFolder = file && fs::is_directory(*file, ec);
  // "-" counts as a single file here, so standard output takes one Group.
  if (file && !intoFolder && p->positional.size() > 1)
    return UsageError(err, "export", "several Groups go into a folder, not into one file",
                      kExportCommandUsage);

  std::unique_ptr<CatalogueSession> s;
  if (int rc = CatalogueSession::Open(home, err, &s); rc != kCatalogueDone) return rc;
  std::vector<std::pair<std::string, std::string>> texts;  // file name (GBK), text
  for (const std::string& name : p->positional) {
    Group* g = s->GroupNamed(name);
    if (!g) return kCatalogueRefused;
    texts.emplace_back(name + ".zelgroup", WriteGroupText(TextOf(*s, *g)));
  }
  for (const auto& [name, text] : texts) {
    if (file && *file == "-") {
      // Written as raw bytes: the text is already UTF-8 and must not go through GbkToLocale.
      std::fwrite(text.data(), 1, text.size(), out);
      continue;
    }
    // For Group A: no --file gives A.zelgroup in the current folder, a folder d gives
    // d/A.zelgroup, and any other F is the file itself.
    const fs::path target = !file        ? FsPath(name)
                            : intoFolder ? fs::path(*file) / FsPath(name)
                                         : fs::path(*file);
    // A failure ends the run; files written for earlier Groups stay.
    if (!ReplaceFileAtomically(target, text)) {
      std::fprintf(err, "ZEL export: cannot write %s\n", target.string().c_str());
      return kCatalogueWriteFailed;
    }
    std::fprintf(out, "%s\n", target.string().c_str());
  }
  return kCatalogueDone;
}

}  // namespace zel
