// "ZEL var": the Variable definitions.
#include "command_support.h"
#include "zel/admin/catalogue_commands.h"

namespace zel {

// Lists, adds or deletes Variable definitions. The command line is checked completely before the
// session opens, so a usage error never touches the home. Listing only reads; adding and deleting
// change the session's VariableList in memory and then return the result of SaveVariables as the
// exit code.
const char* const kVarCommandUsage =
    "  ZEL var list               the Variables: name, type, description\n"
    "  ZEL var add NAME [--type string|number] [--description TEXT]\n"
    "                             a new Variable (a string by default)\n"
    "  ZEL var delete NAME        deletes a Variable\n";

int RunVarCommand(const Home& home, const std::vector<std::string>& args, std::FILE*,
                  std::FILE* out, std::FILE* err) {
  using namespace admin;
  // The numbers count the positional words including the verb: "add NAME" is 2. The later reads of
  // a[0] and a[1] depend on this.
  static const CommandSpec spec = {"var",
                                   kVarCommandUsage,
                                   {"--type", "--description"},
                                   {},
                                   {{"list", 1}, {"add", 2}, {"delete", 2}}};
  ParsedArgs parsed;
  if (std::optional<int> rc = ReadCommandLine(spec, args, out, err, &parsed)) return *rc;
  const ParsedArgs* p = &parsed;
  const std::vector<std::string>& a = p->positional;
  if (a[0] != "add" && !p->values.empty())
    return UsageError(err, "var", "--type and --description go with add", kVarCommandUsage);
  // Evaluated for list and delete as well, where the default lets them pass the check below.
  const std::string type = p->Value("--type").value_or("string");
  if (type != "string" && type != "number")
    return UsageError(err, "var", "--type is string or number, not " + type, kVarCommandUsage);

  std::unique_ptr<CatalogueSession> s;
  if (int rc = CatalogueSession::Open(home, err, &s); rc != kCatalogueDone) return rc;
  VariableList& vars = s->variables();
  if (a[0] == "list") {
    for (const Variable& v : vars.all())
      std::fprintf(out, "%s\t%s\t%s\n", GbkToLocale(v.name).c_str(),
                   v.IsString() ? "string" : "number", GbkToLocale(v.description).c_str());
    return kCatalogueDone;
  }
  if (a[0] == "add") {
    // The type is handed over as a character code, '0' for string and '1' for number. A refused
    // add returns before anything is saved.
    if (!AddVariable(vars, s->port(), a[1], type == "string" ? '0' : '1',
                     p->Value("--description").value_or("")))
      return kCatalogueRefused;
    return s->SaveVariables();
  }
  // Only delete gets this far, as list and add have returned. An unknown name is refused before
  // the question is asked.
  if (!vars.Find(a[1])) {
    s->port().ShowMessage("变量[" + a[1] + "]不存在!");
    return kCatalogueRefused;
  }
  s->port().AskYesNo("真的删除变量[" + a[1] + "]吗?");
  DeleteVariable(vars, a[1]);
  return s->SaveVariables();
}

}  // namespace zel
