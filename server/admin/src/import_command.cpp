// "ZEL import": Groups from their text files.
#include <termios.h>
#include <unistd.h>

#include <filesystem>

#include "command_support.h"
#include "zel/admin/catalogue_commands.h"
#include "zel/admin/group_text.h"
#include "zel/catalogue/scramble.h"
#include "zel/engine/scramble_factor.h"
#include "zel/textfile.h"

namespace zel {

// Reads group text files into the Catalogue of a home: the whole list of files is parsed first,
// then one CatalogueSession is opened and ImportOne puts the texts into its memory in command-line
// order. ImportOne works on the Group record first, then Variables, then Items, because the Items
// are added to a Group that must already be in the list. RunImportCommand saves the Variables and
// then the Catalogue once all texts have gone in. Names inside are GBK and are turned to the
// locale only for messages and file access.
const char* const kImportCommandUsage =
    "  ZEL import F... [--replace]\n"
    "                             adds the Groups of files made by ZEL export (and\n"
    "                             the Variables they use that are missing); --replace\n"
    "                             replaces a Group of the same name in its place.\n"
    "                             Database passwords are asked for on a terminal,\n"
    "                             else left empty\n";

namespace {

using namespace admin;

// A file name the Group's text may give: a bare name inside its folder.
bool IsBareName(const std::string& name) {
  // In GBK the second byte of a character may equal a backslash, so the search must go by
  // characters, not bytes. "a.sql" passes and "a/b.sql" does not; an empty name passes too, as a
  // Group may lack a workbook or web file.
  return name != "." && name != ".." && !GbkContains(name, '/') && !GbkContains(name, '\\');
}

// The database password of an imported Item: asked on a terminal, without echo.
std::string AskPassword(std::FILE* in, std::FILE* err, const Item& it) {
  const int fd = ::fileno(in);
  // With input from a pipe or file there is no prompt and the password is empty, so a scripted
  // import does not wait.
  if (!::isatty(fd)) return {};
  std::fprintf(err,
               "Database password of Item %s (%s), empty for none: ", GbkToLocale(it.name).c_str(),
               GbkToLocale(it.connect).c_str());
  std::fflush(err);
  termios old{};
  ::tcgetattr(fd, &old);
  termios quiet = old;
  // Only the echo goes off; the rest of the saved settings stay, so the terminal still edits the
  // line and hands it over at Enter. TCSAFLUSH also drops what was typed before the prompt.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ::tcsetattr(fd, TCSAFLUSH, &quiet);
  char buf[256] = {};
  const bool got = std::fgets(buf, sizeof buf, in) != nullptr;
  ::tcsetattr(fd, TCSAFLUSH, &old);
  // The user's Enter was not echoed, so the line is ended here.
  std::fputs("\n", err);
  std::string line = got ? buf : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return LocaleToGbk(line);
}

// Returns kCatalogueDone or the code the command ends with. With two files for the same Group, the
// second meets the one the first added: it is refused without --replace and takes its place with
// it.
int ImportOne(CatalogueSession& s, GroupText& t, bool replace, const std::string& file,
              std::FILE* in, std::FILE* err) {
  Catalogue& cat = s.catalogue();
  const Group& from = t.group;
  // Checked before the Group is touched, since GroupFile later turns such names into paths in the
  // home.
  for (const std::string* name : {&from.itemFile, &from.formulaFile, &from.workbook, &from.wordFile,
                                  &from.pptFile, &from.webFile}) {
    if (!IsBareName(*name)) {
      std::fprintf(err, "ZEL import: %s: %s is no bare file name\n", file.c_str(),
                   GbkToLocale(*name).c_str());
      return kCatalogueRefused;
    }
  }
  Group* g = cat.groups().Find(from.name);
  if (g && !replace) {
    s.port().ShowMessage("组已存在!");
    std::fprintf(err, "ZEL import: %s: the Group %s is there already; --replace replaces it\n",
                 file.c_str(), GbkToLocale(from.name).c_str());
    return kCatalogueRefused;
  }
  if (!g) {
    // An empty position Group has index -1, and with before set that appends the new Group.
    // AddGroup checks the name and shows its own message.
    if (cat.AddGroup(from.name, "", true) != 0) return kCatalogueRefused;
    g = cat.groups().Find(from.name);
    // AddGroup made the two files under their usual names; a Group that
    // names others gets those.
    std::error_code ec;
    if (from.itemFile != g->itemFile) std::filesystem::remove(s.home().GroupFile(g->itemFile), ec);
    if (from.formulaFile != g->formulaFile)
      std::filesystem::remove(s.home().GroupFile(g->formulaFile), ec);
  } else {
    // The old Items are loaded and then removed one at a time until RemoveFirstOfGroup finds none.
    // The Group record itself stays, which keeps its position in the list.
    cat.LoadItems(from.name);
    g = cat.groups().Find(from.name);
    while (cat.items().RemoveFirstOfGroup(from.name) == 0) {
    }
  }
  // A copy, because g is looked up again by this name below.
  const std::string name = g->name;
  // The Items below are placed at itemCount + 1, so the count has to restart at 0 for the first to
  // land at position 1.
  g->itemCount = 0;
  // LoadItems goes by this flag; left at 0, AddItem would first load the item file on disk into
  // the list.
  g->loaded = 1;
  // SaveCatalogue writes an item file only for a Group that is both changed and loaded.
  g->changed = 1;
  g->logicLink = from.logicLink;
  g->itemFile = from.itemFile;
  g->formulaFile = from.formulaFile;
  g->workbook = from.workbook;
  g->worksheet = from.worksheet;
  g->wordFile = from.wordFile;
  g->pptFile = from.pptFile;
  g->webFile = from.webFile;
  cat.SetChanged(true);

  for (const Variable& v : t.variables) {
    // A Variable already defined here wins over the file's. Only a clash between string and number
    // is reported, and the import goes on.
    if (const Variable* have = s.variables().Find(v.name)) {
      if (have->IsString() != v.IsString())
        std::fprintf(err, "ZEL import: Variable %s is kept as it is defined here (%s)\n",
                     GbkToLocale(v.name).c_str(), have->IsString() ? "string" : "number");
      continue;
    }
    if (!AddVariable(s.variables(), s.port(), v.name, v.type, v.description))
      return kCatalogueRefused;
  }

  const int factor = ConnectFactor(s.home());
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    Item it = t.items[i];
    it.group = name;
    // passwords runs parallel to items and tells whether Item i needs one.
    if (t.passwords[i]) {
      std::string password = AskPassword(in, err, it);
      if (password.empty())
        std::fprintf(err,
                     "ZEL import: Item %s: its database password is left empty "
                     "(ZEL item set GROUP ITEM --password-file FILE sets it)\n",
                     GbkToLocale(it.name).c_str());
      // The scrambled password is appended, so the text is expected to end in ";PWD=". A
      // connection string without that mark stays as it is.
      if (GbkFindStr(it.connect, ";PWD=") != npos) it.connect += ScramblePassword(password, factor);
      password.assign(password.size(), '\0');
    }
    // The length check sees the password too: 190 bytes plus 12 scrambled ones make 202, over the
    // 199 allowed, and the Item is refused.
    if (!cat.AddItem(it, g->itemCount + 1)) return kCatalogueRefused;
    g = cat.groups().Find(name);
  }
  // Formulas are optional; a text without them leaves the formula file alone.
  if (t.formulas && !ReplaceFileAtomically(s.home().GroupFile(g->formulaFile), *t.formulas)) {
    std::fprintf(err, "ZEL import: cannot write the formula file of %s\n",
                 GbkToLocale(name).c_str());
    return kCatalogueWriteFailed;
  }
  return kCatalogueDone;
}

}  // namespace

int RunImportCommand(const Home& home, const std::vector<std::string>& args, std::FILE* in,
                     std::FILE* out, std::FILE* err) {
  static const CommandSpec spec = {"import", kImportCommandUsage, {}, {"--replace"}, {}};
  ParsedArgs parsed;
  if (std::optional<int> rc = ReadCommandLine(spec, args, out, err, &parsed)) return *rc;
  const ParsedArgs* p = &parsed;
  std::string problem;
  if (p->positional.empty()) return UsageError(err, "import", "which files?", kImportCommandUsage);
  // Every file is read before anything changes.
  std::vector<GroupText> texts;
  for (const std::string& gbkFile : p->positional) {
    const std::string file = GbkToLocale(gbkFile);
    std::optional<std::string> text = ReadTextArgument(file, in);
    if (!text) {
      std::fprintf(err, "ZEL import: cannot read %s\n", file.c_str());
      // The same code stands for a file that cannot be read; the program's help lists it as 3.
      return kCatalogueWriteFailed;
    }
    std::optional<GroupText> t = ReadGroupText(*text, &problem);
    if (!t) {
      std::fprintf(err, "ZEL import: %s: %s\n", file.c_str(), problem.c_str());
      return kCatalogueRefused;
    }
    texts.push_back(std::move(*t));
  }
  std::unique_ptr<CatalogueSession> s;
  if (int rc = CatalogueSession::Open(home, err, &s); rc != kCatalogueDone) return rc;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Each file added exactly one text, so index i names the same file in both lists.
    int rc = ImportOne(*s, texts[i], p->Has("--replace"), GbkToLocale(p->positional[i]), in, err);
    if (rc != kCatalogueDone) return rc;  // nothing is written
  }
  if (int rc = s->SaveVariables(); rc != kCatalogueDone) return rc;
  int rc = s->Save();
  // Names go to standard output only after the save succeeded.
  if (rc == kCatalogueDone)
    for (const GroupText& t : texts) PrintLine(out, t.group.name);
  return rc;
}

}  // namespace zel
