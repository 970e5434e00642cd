// "ZEL item": the Items of a Group, through the item editor's rules.
#include "command_support.h"
#include "zel/admin/catalogue_commands.h"
#include "zel/admin/item_rules.h"
#include "zel/encoding.h"
#include "zel/engine/scramble_factor.h"
#include "zel/gbk.h"
#include "zel/password_input.h"

namespace zel {

// Lists, shows, adds, changes and deletes the Items of one Group. RunItemCommand checks the
// command line, opens a CatalogueSession, finds the Group and picks the action. Adding and setting
// share StoreItem, which fills the editor's form from the present Item and the options, has
// PrepareItem check it and hands the result to the catalogue. Each change ends in Save, so a
// refusal on the way returns with nothing saved. Text is GBK inside and is converted to the locale
// for output.
const char* const kItemCommandUsage =
    "  ZEL item list GROUP        the Group's Items: position, name, description\n"
    "  ZEL item show GROUP NAME   an Item's fields and its SQL text\n"
    "  ZEL item add GROUP NAME --data-source DSN --sql-file FILE|- [--user U]\n"
    "               [--password-file FILE|-] [--description TEXT] [--position P]\n"
    "               [--rows \"a,b,\"]\n"
    "                             a new Item (at the end by default; P counts from 1);\n"
    "                             the SQL text comes from FILE or standard input (-);\n"
    "                             --rows gives a group-by Item its return rows\n"
    "  ZEL item set GROUP NAME [--name NEW] [the options of add]\n"
    "                             changes the given fields, keeps the others\n"
    "  ZEL item delete GROUP NAME\n"
    "                             deletes an Item (and the Group's logic link when\n"
    "                             the Item is in it)\n";

namespace {

using namespace admin;

// The editor's text from a file in the locale's encoding: GBK with CR LF.
std::string EditorText(const std::string& localeText) {
  // Gives every line end the form CR LF, which StoredSqlText later turns into "~"; a bare LF would
  // not be replaced there. "a\nb\r\n" becomes "a\r\nb".
  std::string gbk = LocaleToGbk(localeText);
  std::string out;
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    // Drops the CR of an existing CR LF, since the next round writes a CR before the LF anyway. A
    // CR on its own is kept.
    if (gbk[i] == '\r' && i + 1 < gbk.size() && gbk[i + 1] == '\n') continue;
    if (gbk[i] == '\n') out += '\r';
    out += gbk[i];
  }
  // A last line end is no part of the text, as in the editor.
  while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
  return out;
}

void ShowItem(std::FILE* out, const Item& it, int position, int factor) {
  // The connection is taken apart to show its fields. The password is unscrambled only to tell
  // whether there is one; the output says "(stored)" and not its text.
  ConnectParts parts = SplitConnectString(it.connect, factor);
  auto line = [&](const char* key, const std::string& value) {
    std::fprintf(out, "%-12s %s\n", key, GbkToLocale(value).c_str());
  };
  line("name", it.name);
  line("position", std::to_string(position));
  line("data-source", parts.dataSource);
  line("user", parts.user);
  line("password", parts.password.empty() ? "" : "(stored)");
  line("description", it.description);
  line("columns", std::to_string(it.columnCount));
  line("group-by", std::to_string(it.type));
  line("label-column", std::to_string(it.index));
  line("rows", it.rowValues);
  std::fprintf(out, "sql:\n%s\n", GbkToLocale(EditorSqlText(it.sql)).c_str());
}

// Counts from 1 in the Group's order; 0 means that the Group has no Item of that name.
int Position(const Catalogue& cat, const std::string& group, const std::string& name) {
  int n = 0;
  for (const Item* it : cat.items().OfGroup(group)) {
    ++n;
    if (it->name == name) return n;
  }
  return 0;
}

// add and set: the form from the options over the Item's present fields.
int StoreItem(CatalogueSession& s, const ParsedArgs& p, const std::string& group,
              const std::string& name, const Item* current, std::FILE* in, std::FILE* err) {
  Catalogue& cat = s.catalogue();
  const int factor = ConnectFactor(s.home());
  ItemFormValues f;
  f.group = group;
  f.name = p.Value("--name").value_or(name);
  // For set, the form starts with the stored values, so an option that isn't given keeps its
  // field. The SQL text goes back to the editor's form because PrepareItem expects that form and
  // converts it again.
  if (current) {
    ConnectParts parts = SplitConnectString(current->connect, factor);
    f.dataSource = parts.dataSource;
    f.user = parts.user;
    f.password = parts.password;
    f.description = current->description;
    f.rawText = EditorSqlText(current->sql);
    f.columnCount = current->columnCount;
  }
  if (auto v = p.Value("--data-source")) f.dataSource = *v;
  if (auto v = p.Value("--user")) f.user = *v;
  if (auto v = p.Value("--description")) f.description = *v;
  if (auto file = p.Value("--password-file")) {
    std::string password, problem;
    // "-": the first line of standard input.
    if (*file == "-") {
      // Without a newline find gives npos, and substr then takes the whole text. Unreadable input
      // counts as an empty password.
      std::optional<std::string> text = ReadTextArgument("-", in);
      password = text ? text->substr(0, text->find('\n')) : "";
      if (!password.empty() && password.back() == '\r') password.pop_back();
    } else if (!ReadPasswordInput(*file, password, problem)) {
      return UsageError(err, "item", problem, kItemCommandUsage);
    }
    f.password = LocaleToGbk(password);
    password.assign(password.size(), '\0');
  }
  if (auto file = p.Value("--sql-file")) {
    std::optional<std::string> text = ReadTextArgument(GbkToLocale(*file), in);
    if (!text)
      return UsageError(err, "item", "cannot read " + GbkToLocale(*file), kItemCommandUsage);
    f.rawText = EditorText(*text);
  } else if (!current) {
    // set can fall back on the stored SQL text, but a new Item has none.
    return UsageError(err, "item", "add needs --sql-file FILE (or - for standard input)",
                      kItemCommandUsage);
  }

  // The old name is passed for set, so that the Item doesn't clash with itself when names are
  // checked for duplicates. For add it is empty and every Item of the Group counts.
  PreparedItem prepared = PrepareItem(f, current ? *current : Item{}, cat, s.variables(),
                                      current ? name : std::string(), true, factor);
  // Notes are shown even when the Item is accepted; only a refusal ends the command.
  for (const std::string& note : prepared.notes) s.port().ShowMessage(note);
  if (!prepared.refusal.empty()) {
    s.port().ShowMessage(prepared.refusal);
    return kCatalogueRefused;
  }
  Item it = prepared.item;
  if (auto rows = p.Value("--rows")) {
    // PrepareItem has just set the type from the new SQL text, so the test applies to the text
    // being stored and not to the former one.
    if (it.type != 1) {
      std::fprintf(err, "ZEL item: --rows is for an Item whose SQL text has a group by\n");
      return kCatalogueRefused;
    }
    std::string refusal = SetReturnRows(it, GbkSplit(*rows, ',', /*keepTail=*/true));
    if (!refusal.empty()) {
      s.port().ShowMessage(refusal);
      return kCatalogueRefused;
    }
    it.index = LabelColumnIndex(prepared.testText);
  }

  if (!current) {
    const Group* g = cat.groups().Find(group);
    // The default is the place behind the last Item. That place is also the upper limit for
    // --position: with 3 Items, 1 to 4 are allowed.
    int position = g->itemCount + 1;
    if (auto v = p.Value("--position")) {
      std::optional<int> n = NumberArgument(*v);
      if (!n || *n < 1 || *n > g->itemCount + 1)
        return UsageError(err, "item",
                          "--position must be from 1 to " + std::to_string(g->itemCount + 1),
                          kItemCommandUsage);
      position = *n;
    }
    if (!cat.AddItem(it, position)) return kCatalogueRefused;
    return s.Save();
  }
  if (p.Has("--position"))
    return UsageError(err, "item", "--position goes with add", kItemCommandUsage);
  if (!cat.ChangeItem(name, it)) return kCatalogueRefused;
  // A renamed Item keeps its place in the logic link.
  if (it.name != name) {
    // The logic link holds Item names, so a rename has to be carried into it: with b renamed to c,
    // "a;b;" becomes "a;c;".
    Group* g = cat.groups().Find(group);
    std::string link;
    for (const std::string& entry : GbkSplit(g->logicLink, ';'))
      link += (entry == name ? it.name : entry) + ";";
    g->logicLink = link;
  }
  return s.Save();
}

}  // namespace

int RunItemCommand(const Home& home, const std::vector<std::string>& args, std::FILE* in,
                   std::FILE* out, std::FILE* err) {
  // The numbers count the positional arguments, action included: "show GROUP NAME" makes 3. The
  // code below reads a[0] to a[2] on the strength of these counts.
  static const CommandSpec spec = {
      "item",
      kItemCommandUsage,
      {"--data-source", "--user", "--password-file", "--description", "--position", "--sql-file",
       "--rows", "--name"},
      {},
      {{"list", 2}, {"show", 3}, {"add", 3}, {"set", 3}, {"delete", 3}}};
  ParsedArgs parsed;
  if (std::optional<int> rc = ReadCommandLine(spec, args, out, err, &parsed)) return *rc;
  const ParsedArgs* p = &parsed;
  const std::vector<std::string>& a = p->positional;
  const std::string& action = a[0];
  // Misplaced options are refused here, before the catalogue is opened.
  if (action != "add" && action != "set" && p->values.size() > 0)
    return UsageError(err, "item", "options go with add and set", kItemCommandUsage);
  if (action != "set" && p->Has("--name"))
    return UsageError(err, "item", "--name goes with set", kItemCommandUsage);

  std::unique_ptr<CatalogueSession> s;
  if (int rc = CatalogueSession::Open(home, err, &s); rc != kCatalogueDone) return rc;
  Catalogue& cat = s->catalogue();
  const std::string& group = a[1];
  if (!s->GroupNamed(group)) return kCatalogueRefused;
  if (action == "list") {
    int n = 0;
    for (const Item* it : cat.items().OfGroup(group))
      std::fprintf(out, "%d\t%s\t%s\n", ++n, GbkToLocale(it->name).c_str(),
                   GbkToLocale(it->description).c_str());
    return kCatalogueDone;
  }
  const std::string& name = a[2];
  const Item* current = cat.items().Find(group, name);
  if (action == "add") {
    // An Item that already has this name isn't refused here but by the duplicate check in
    // CheckItemFields.
    return StoreItem(*s, *p, group, name, nullptr, in, err);
  }
  if (!current) {
    s->port().ShowMessage("没有发现项目!");
    return kCatalogueRefused;
  }
  if (action == "show") {
    ShowItem(out, *current, Position(cat, group, name), ConnectFactor(home));
    return kCatalogueDone;
  }
  if (action == "set") {
    // current points into the catalogue that ChangeItem is about to alter, so StoreItem works from
    // a copy.
    Item copy = *current;
    return StoreItem(*s, *p, group, name, &copy, in, err);
  }
  // delete
  if (!cat.DeleteItem(group, name, Position(cat, group, name))) return kCatalogueRefused;
  return s->Save();
}

}  // namespace zel
