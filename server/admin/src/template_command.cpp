// "ZEL template": a Group's Office and web templates.
#include "command_support.h"
#include "zel/admin/catalogue_commands.h"
#include "zel/engine/office.h"
#include "zel/gbk.h"

namespace zel {

// Shows or changes the template names of one Group. With no option the stored values are printed
// and nothing is saved. Otherwise the options are applied to a copy of the Group, which replaces
// the original only after the checks have passed, and the session then writes the Catalogue. Each
// refusal returns before that replacement, so it leaves the Group as it was.
const char* const kTemplateCommandUsage =
    "  ZEL template GROUP [--excel FILE --sheet NAME] [--word FILE] [--ppt FILE]\n"
    "                   [--web FILE]\n"
    "                             sets the Group's templates, files of template/excel,\n"
    "                             word, powerpoint and web (\"\" removes one); the\n"
    "                             others stay; without options prints them\n";

int RunTemplateCommand(const Home& home, const std::vector<std::string>& args, std::FILE*,
                       std::FILE* out, std::FILE* err) {
  using namespace admin;
  static const CommandSpec spec = {"template",
                                   kTemplateCommandUsage,
                                   {"--excel", "--sheet", "--word", "--ppt", "--web"},
                                   {},
                                   {}};
  ParsedArgs parsed;
  // A value here is a final exit code; an empty optional means parsing succeeded and the command
  // goes on.
  if (std::optional<int> rc = ReadCommandLine(spec, args, out, err, &parsed)) return *rc;
  const ParsedArgs* p = &parsed;
  if (p->positional.size() != 1)
    return UsageError(err, "template", "one GROUP is needed", kTemplateCommandUsage);

  std::unique_ptr<CatalogueSession> s;
  if (int rc = CatalogueSession::Open(home, err, &s); rc != kCatalogueDone) return rc;
  Group* g = s->GroupNamed(p->positional[0]);
  if (!g) return kCatalogueRefused;
  if (p->values.empty()) {
    const std::pair<const char*, const std::string*> shown[] = {{"excel", &g->workbook},
                                                                {"sheet", &g->worksheet},
                                                                {"word", &g->wordFile},
                                                                {"ppt", &g->pptFile},
                                                                {"web", &g->webFile}};
    for (const auto& [key, value] : shown)
      std::fprintf(out, "%-6s %s\n", key, GbkToLocale(*value).c_str());
    return kCatalogueDone;
  }

  struct Choice {
    const char* option;
    TemplateKind kind;
  };
  const Choice choices[] = {{"--excel", TemplateKind::Excel},
                            {"--word", TemplateKind::Word},
                            {"--ppt", TemplateKind::PowerPoint},
                            {"--web", TemplateKind::Web}};
  Group next = *g;
  // Runs parallel to choices: entry i here receives the file of choices[i], so both arrays and the
  // loop bound 4 must change together.
  std::string* const fields[] = {&next.workbook, &next.wordFile, &next.pptFile, &next.webFile};
  for (std::size_t i = 0; i < 4; ++i) {
    // An absent option leaves the field alone, while a present but empty one skips the folder
    // check and clears it.
    std::optional<std::string> file = p->Value(choices[i].option);
    if (!file) continue;
    if (!file->empty()) {
      // The console offers the files of the kind's folder; the command takes those too.
      bool listed = false;
      // The match ignores ASCII case, so REPORT.XLS is accepted for a listed report.xls.
      for (const std::string& f : ListTemplateFiles(home.dir(), choices[i].kind))
        listed = listed || AsciiIEquals(f, *file);
      if (!listed) {
        std::fprintf(err, "ZEL template: %s is no template in %s\n", GbkToLocale(*file).c_str(),
                     TemplateFolder(home.dir(), choices[i].kind).string().c_str());
        return kCatalogueRefused;
      }
    }
    *fields[i] = *file;
  }
  if (auto sheet = p->Value("--sheet")) next.worksheet = std::string(Trim(*sheet, " \t"));
  // A sheet has no meaning without a workbook, so --excel "" also drops the sheet name.
  if (next.workbook.empty()) next.worksheet.clear();
  // A listed file fits its field; a sheet name that does not is refused, not cut.
  if (!next.workbook.empty() &&
      (next.worksheet.empty() || next.worksheet.size() > kFileNameWidth - 1)) {
    // The width 35 counts the terminating zero: a name of 34 bytes passes, one of 35 is refused. A
    // workbook without a sheet is refused too.
    s->port().ShowMessage("excel模版设置错!");
    return kCatalogueRefused;
  }
  // At least one template must remain, so removing the last one is refused.
  if (next.workbook.empty() && next.wordFile.empty() && next.pptFile.empty() &&
      next.webFile.empty()) {
    s->port().ShowMessage("没有设置任何模版!");
    return kCatalogueRefused;
  }
  next.changed = 1;
  *g = next;
  // The Group and the Catalogue carry separate changed flags; both are set before saving.
  s->catalogue().SetChanged(true);
  return s->Save();
}

}  // namespace zel
