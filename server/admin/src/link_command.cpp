// "ZEL link": a Group's logic link, the chain of its Items.
#include "command_support.h"
#include "zel/admin/catalogue_commands.h"
#include "zel/gbk.h"

namespace zel {

const char* const kLinkCommandUsage =
    "  ZEL link GROUP \"a;b;\"      sets the Group's logic link to its Items a, b,\n"
    "                             ... in that order (fewer than two clear it)\n";

int RunLinkCommand(const Home& home, const std::vector<std::string>& args, std::FILE*,
                   std::FILE* out, std::FILE* err) {
  using namespace admin;
  static const CommandSpec spec = {"link", kLinkCommandUsage, {}, {}, {}};
  ParsedArgs parsed;
  if (std::optional<int> rc = ReadCommandLine(spec, args, out, err, &parsed)) return *rc;
  const ParsedArgs* p = &parsed;
  if (p->positional.size() != 2)
    return UsageError(err, "link", "GROUP and the chain of Items are needed", kLinkCommandUsage);
  const std::string& group = p->positional[0];

  std::unique_ptr<CatalogueSession> s;
  if (int rc = CatalogueSession::Open(home, err, &s); rc != kCatalogueDone) return rc;
  Group* g = s->GroupNamed(group);
  if (!g) return kCatalogueRefused;
  // The chain is made of the Group's Items, each once, as the editor offers them.
  std::string text;
  std::vector<std::string> seen;
  for (const std::string& name : GbkSplit(p->positional[1], ';')) {
    if (name.empty()) continue;
    if (!s->catalogue().items().Find(group, name)) {
      s->port().ShowMessage("没有发现项目[" + name + "]!");
      return kCatalogueRefused;
    }
    for (const std::string& n : seen) {
      if (n == name) {
        s->port().ShowMessage("项目[" + name + "]在逻辑链中重复!");
        return kCatalogueRefused;
      }
    }
    seen.push_back(name);
    text += name + ";";
  }
  // The field holds 1499 bytes; a cut chain would name a wrong last Item.
  if (text.size() > kLogicLinkWidth - 1) {
    s->port().ShowMessage("逻辑链太长!");
    return kCatalogueRefused;
  }
  g->logicLink = seen.size() >= 2 ? text : std::string();
  g->changed = 1;
  s->catalogue().SetChanged(true);
  return s->Save();
}

}  // namespace zel
