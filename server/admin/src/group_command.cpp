// "ZEL group": the Groups of the Catalogue.
#include "command_support.h"
#include "zel/net/users.h"
#include "zel/admin/catalogue_commands.h"

namespace zel {

// Lists, shows, adds, renames and deletes Groups, one action per run. RunGroupCommand checks the
// command line, opens a session and then acts on its Catalogue. The changing actions alter the
// Catalogue in memory and finish with Save, so a refusal before that point leaves through
// kCatalogueRefused without calling it.
const char* const kGroupCommandUsage =
    "  ZEL group list             the Groups, one per line, in Catalogue order\n"
    "  ZEL group show NAME        a Group's settings and its Items\n"
    "  ZEL group add NAME [--before G | --after G]\n"
    "                             a new, empty Group (at the end by default)\n"
    "  ZEL group rename OLD NEW   renames a Group and its files\n"
    "  ZEL group delete NAME      deletes a Group with its Items and files\n";

namespace {

void ShowGroup(std::FILE* out, const Catalogue& cat, const Group& g) {
  auto line = [&](const char* key, const std::string& value) {
    // Pads the key to 14 columns; the longest one used here, "formula-file", has 12.
    std::fprintf(out, "%-14s %s\n", key, GbkToLocale(value).c_str());
  };
  line("name", g.name);
  line("items", std::to_string(g.itemCount));
  line("logic-link", g.logicLink);
  line("item-file", g.itemFile);
  line("formula-file", g.formulaFile);
  line("workbook", g.workbook);
  line("worksheet", g.worksheet);
  line("word", g.wordFile);
  line("ppt", g.pptFile);
  line("web", g.webFile);
  int n = 0;
  // Lists what is loaded, so the Group has to come through GroupNamed first.
  for (const Item* it : cat.items().OfGroup(g.name))
    std::fprintf(out, "  %d. %s  %s\n", ++n, GbkToLocale(it->name).c_str(),
                 GbkToLocale(it->description).c_str());
}

}  // namespace

int RunGroupCommand(const Home& home, const std::vector<std::string>& args, std::FILE*,
                    std::FILE* out, std::FILE* err) {
  using namespace admin;
  static const CommandSpec spec = {
      "group",
      kGroupCommandUsage,
      {"--before", "--after"},
      {},
      {{"list", 1}, {"show", 2}, {"add", 2}, {"rename", 3}, {"delete", 2}}};
  ParsedArgs parsed;
  if (std::optional<int> rc = ReadCommandLine(spec, args, out, err, &parsed)) return *rc;
  const ParsedArgs* p = &parsed;
  const std::vector<std::string>& a = p->positional;
  // At least one option is present once the first half holds, so equal answers mean both were
  // given. Reading a[0] is fine because ReadCommandLine refuses a line without an action.
  if ((p->Has("--before") || p->Has("--after")) &&
      (a[0] != "add" || p->Has("--before") == p->Has("--after")))
    return UsageError(err, "group", "--before or --after (one of them) go with add",
                      kGroupCommandUsage);

  std::unique_ptr<CatalogueSession> s;
  // The reading actions open a session too, so list and show are also refused while a console
  // holds the home.
  if (int rc = CatalogueSession::Open(home, err, &s); rc != kCatalogueDone) return rc;
  Catalogue& cat = s->catalogue();
  const std::string& action = a[0];
  if (action == "list") {
    for (const Group& g : cat.groups().all()) PrintLine(out, g.name);
    return kCatalogueDone;
  }
  if (action == "show") {
    Group* g = s->GroupNamed(a[1]);
    if (!g) return kCatalogueRefused;
    ShowGroup(out, cat, *g);
    return kCatalogueDone;
  }
  if (action == "add") {
    const bool before = p->Has("--before");
    const std::string at = before ? *p->Value("--before") : p->Value("--after").value_or("");
    // GroupNamed serves as the existence check and prints the message itself. An empty value
    // counts as no position.
    if (!at.empty() && !s->GroupNamed(at)) return kCatalogueRefused;
    // Without a position the new Group goes to the end.
    if (cat.AddGroup(a[1], at, at.empty() || before) != 0) return kCatalogueRefused;
    return s->Save();
  }
  if (action == "rename") {
    if (!s->GroupNamed(a[1])) return kCatalogueRefused;
    if (!cat.RenameGroup(a[1], a[2])) {
      // An empty or unchanged name is refused without a message.
      if (!s->port().shown()) s->port().ShowMessage("无效组名!");
      return kCatalogueRefused;
    }
    // The Catalogue is written before the grants move, so a failed save leaves the users with the
    // old name, which the grants still match.
    const int saved = s->Save();
    // The users granted the old name keep their access under the new one.
    if (saved == kCatalogueDone && UserDirectory(s->home()).RenameGroupGrants(a[1], a[2]) != 0) {
      // By now the rename itself is saved; this exit code reports only the user file.
      s->port().ShowMessage("不能写入用户文件 param/user.pwd!");
      return kCatalogueWriteFailed;
    }
    return saved;
  }
  // delete
  if (!s->GroupNamed(a[1])) return kCatalogueRefused;
  // Reached by elimination: ReadCommandLine lets through only the actions in spec, and the other
  // four have returned.
  if (!cat.DeleteGroup(a[1])) return kCatalogueRefused;
  return s->Save();
}

}  // namespace zel
