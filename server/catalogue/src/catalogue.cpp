// The Catalogue: GroupList, ItemList, their files and the catalogue
// operations. See catalogue.h.
#include "zel/catalogue/catalogue.h"

#include <system_error>

#include "zel/catalogue/server_log.h"
#include "zel/fields.h"
#include "zel/fs_name.h"
#include "zel/gbk.h"
#include "zel/net/rights.h"
#include "zel/profile.h"
#include "zel/textfile.h"

namespace fs = std::filesystem;

namespace zel {
namespace {

// Read widths of the group and item keys (buffer sizes including the zero).
constexpr std::size_t kGroupNameReadWidth = 30;
constexpr std::size_t kItemDescriptionReadWidth = 100;
constexpr std::size_t kGroupNameMaxBytes = 29;

const char kTreeRootLabel[] = "项目组列表";

// The marker that ends the settings part of zel.ini, with the empty line after it.
const char kMarker[] = "end global!\r\n\r\n";

// Group names become file names under group/: besides the characters the
// catalogue rules exclude, path separators, control characters and the names
// "." and ".." are refused. GBK-aware: a trail byte equal to "\" belongs to
// its character. A name the file system's encoding cannot hold is refused too.
bool IsSafeFileStem(std::string_view name) {
  if (name == "." || name == ".." || !FsNameOk(name)) return false;
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t n = GbkCharLen(name, i);
    if (n == 1) {
      unsigned char c = static_cast<unsigned char>(name[i]);
      if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    i += n;
  }
  return true;
}

std::string GroupSection(int number, const Group& g) {
  std::string s;
  s += "[group" + std::to_string(number) + "]\n";
  s += "group_name=" + g.name + "\n";
  s += "group_sqlcount=" + std::to_string(g.itemCount) + "\n";
  s += "group_logiclink=" + g.logicLink + "\n";
  s += "group_sqlfilename=" + g.itemFile + "\n";
  s += "group_expfilename=" + g.formulaFile + "\n";
  s += "group_workbookname=" + g.workbook + "\n";
  s += "group_worksheetname=" + g.worksheet + "\n";
  s += "group_wordfilename=" + g.wordFile + "\n";
  s += "group_pptfilename=" + g.pptFile + "\n";
  s += "group_webfilename=" + g.webFile + "\n";
  return s;
}

std::string ItemSection(int number, const Item& it) {
  std::string s;
  s += "[sql" + std::to_string(number) + "]\n";
  s += "sql_name=" + it.name + "\n";
  s += "sql_odbc=" + it.connect + "\n";
  s += "sql_type=" + std::to_string(it.type) + "\n";
  s += "sql_index=" + std::to_string(it.index) + "\n";
  s += "sql_rowscount=" + std::to_string(it.rowsCount) + "\n";
  s += "sql_rowval=" + it.rowValues + "\n";
  s += "sql_descript=" + it.description + "\n";
  s += "sql_valcount=" + std::to_string(it.columnCount) + "\n";
  s += "sql_context=" + it.sql + "\n";
  return s;
}

// True for a line "[groupN]": the start of the Catalogue part.
bool IsGroupSectionLine(std::string_view line) {
  std::string_view t = Trim(line, " \t\r\n");
  if (t.size() < 8 || t.front() != '[' || t.back() != ']') return false;
  std::string_view name = Trim(t.substr(1, t.size() - 2));
  if (name.size() < 6 || !AsciiIEquals(name.substr(0, 5), "group")) return false;
  for (char c : name.substr(5))
    if (c < '0' || c > '9') return false;
  return true;
}

// The settings part of zel.ini: the bytes before the marker line, exactly as
// they stand. Whole lines are compared, whatever their length. Without a
// marker line the part ends before the first group section, so that group
// sections of the old file are not kept ahead of the new ones.
std::string SettingsPart(const std::string& content) {
  std::size_t pos = 0;
  std::size_t firstGroup = std::string::npos;
  while (pos < content.size()) {
    std::size_t nl = content.find('\n', pos);
    std::size_t end = nl == std::string::npos ? content.size() : nl + 1;
    std::string_view line(content.data() + pos, end - pos);
    if (line.substr(0, 3) == "end") return content.substr(0, pos);
    if (firstGroup == std::string::npos && IsGroupSectionLine(line)) firstGroup = pos;
    pos = end;
  }
  std::string part =
      content.substr(0, firstGroup == std::string::npos ? content.size() : firstGroup);
  if (!part.empty() && part.back() != '\n') part += "\r\n";  // a last line without its line end
  return part;
}

}  // namespace

// ---- GroupList ----

int GroupList::Insert(int position, const Group* g) {
  if (!g) return -2;
  if (groups_.size() >= kGroupListMax) return -1;
  if (position > static_cast<int>(groups_.size())) return -4;
  try {
    if (position < 0)
      groups_.push_back(*g);
    else
      groups_.insert(groups_.begin() + position, *g);
  } catch (const std::bad_alloc&) {
    return -3;
  }
  return 0;
}

int GroupList::Remove(const std::string& name) {
  int i = IndexOf(name);
  if (i < 0) return -1;
  groups_.erase(groups_.begin() + i);
  return 0;
}

Group* GroupList::At(std::size_t index) {
  return index < groups_.size() ? &groups_[index] : nullptr;
}
const Group* GroupList::At(std::size_t index) const {
  return index < groups_.size() ? &groups_[index] : nullptr;
}

Group* GroupList::Find(const std::string& name) {
  int i = IndexOf(name);
  return i < 0 ? nullptr : &groups_[static_cast<std::size_t>(i)];
}
const Group* GroupList::Find(const std::string& name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : &groups_[static_cast<std::size_t>(i)];
}

int GroupList::IndexOf(const std::string& name) const {
  for (std::size_t i = 0; i < groups_.size(); ++i)
    if (groups_[i].name == name) return static_cast<int>(i);
  return -1;
}

// ---- ItemList ----

int ItemList::Insert(int position, const Item* it) {
  if (!it) return -2;
  if (items_.size() >= kItemListMax) return -1;
  if (position > static_cast<int>(items_.size())) return -4;
  try {
    if (position < 0)
      items_.push_back(*it);
    else
      items_.insert(items_.begin() + position, *it);
  } catch (const std::bad_alloc&) {
    return -3;
  }
  return 0;
}

int ItemList::RemoveFirstOfGroup(const std::string& group) {
  for (auto i = items_.begin(); i != items_.end(); ++i) {
    if (i->group == group) {
      items_.erase(i);
      return 0;
    }
  }
  return -1;
}

int ItemList::Remove(const std::string& group, const std::string& name) {
  for (auto i = items_.begin(); i != items_.end(); ++i) {
    if (i->group == group && i->name == name) {
      items_.erase(i);
      return 0;
    }
  }
  return -1;
}

Item* ItemList::At(std::size_t index) { return index < items_.size() ? &items_[index] : nullptr; }
const Item* ItemList::At(std::size_t index) const {
  return index < items_.size() ? &items_[index] : nullptr;
}

Item* ItemList::FindNextOfGroup(const std::string& group, std::size_t from, std::size_t* index) {
  const ItemList& self = *this;
  return const_cast<Item*>(self.FindNextOfGroup(group, from, index));
}

const Item* ItemList::FindNextOfGroup(const std::string& group, std::size_t from,
                                      std::size_t* index) const {
  for (std::size_t i = from; i < items_.size(); ++i) {
    if (items_[i].group == group) {
      if (index) *index = i;
      return &items_[i];
    }
  }
  return nullptr;
}

Item* ItemList::Find(const std::string& group, const std::string& name) {
  const ItemList& self = *this;
  return const_cast<Item*>(self.Find(group, name));
}

const Item* ItemList::Find(const std::string& group, const std::string& name) const {
  for (const Item& it : items_)
    if (it.group == group && it.name == name) return &it;
  return nullptr;
}

std::vector<const Item*> ItemList::OfGroup(const std::string& group) const {
  std::vector<const Item*> out;
  for (const Item& it : items_)
    if (it.group == group) out.push_back(&it);
  return out;
}

std::vector<std::size_t> ItemList::IndexesOfGroup(const std::string& group) const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].group == group) out.push_back(i);
  return out;
}

// ---- Catalogue ----

Catalogue::Catalogue(Home home, ConsolePort& port, ServerLog& log)
    : home_(std::move(home)), port_(port), log_(log) {}

void Catalogue::Log(const std::string& message) { log_.AddServerLog(consoleUser_, message); }

void Catalogue::LoadGroups(int groupcount) {
  Profile p;
  p.Load(home_.SettingsFile());
  for (int i = 0; i < groupcount; ++i) {
    std::string sec = "group" + std::to_string(i);
    Group g;
    g.name = p.Get(sec, "group_name", "", kGroupNameReadWidth);
    g.itemCount = p.GetInt(sec, "group_sqlcount", 0);
    g.logicLink = p.Get(sec, "group_logiclink", "", kLogicLinkWidth);
    g.itemFile = p.Get(sec, "group_sqlfilename", "", kFileNameWidth);
    g.formulaFile = p.Get(sec, "group_expfilename", "", kFileNameWidth);
    g.workbook = p.Get(sec, "group_workbookname", "", kFileNameWidth);
    g.worksheet = p.Get(sec, "group_worksheetname", "", kFileNameWidth);
    g.wordFile = p.Get(sec, "group_wordfilename", "", kFileNameWidth);
    g.pptFile = p.Get(sec, "group_pptfilename", "", kFileNameWidth);
    g.webFile = p.Get(sec, "group_webfilename", "", kFileNameWidth);
    if (groups_.Insert(-1, &g) != 0) break;  // the list is full
  }
}

void Catalogue::LoadItems(const std::string& group) {
  Group* g = groups_.Find(group);
  if (!g || g->loaded) return;
  Profile p;
  // A missing item file reads as Items with empty fields and zero numbers.
  if (!g->itemFile.empty()) p.Load(home_.GroupFile(g->itemFile));
  for (int i = 0; i < g->itemCount; ++i) {
    std::string sec = "sql" + std::to_string(i);
    Item it;
    it.group = Fit(g->name, kItemGroupWidth);
    it.name = p.Get(sec, "sql_name", "", kItemNameWidth);
    it.connect = p.Get(sec, "sql_odbc", "", kConnectWidth);
    it.type = p.GetInt(sec, "sql_type", 0);
    it.index = p.GetInt(sec, "sql_index", 0);
    it.rowsCount = p.GetInt(sec, "sql_rowscount", 0);
    it.rowValues = p.Get(sec, "sql_rowval", "", kRowValuesWidth);
    it.description = p.Get(sec, "sql_descript", "", kItemDescriptionReadWidth);
    it.columnCount = p.GetInt(sec, "sql_valcount", 0);
    it.sql = p.Get(sec, "sql_context", "", kSqlWidth);
    if (items_.Insert(-1, &it) != 0) break;  // ItemList is full: loading stops here
  }
  g->loaded = 1;
}

std::string Catalogue::CatalogueFileText(const std::string& oldContent) const {
  std::string text = SettingsPart(oldContent);
  text += kMarker;
  std::string groups;
  for (std::size_t i = 0; i < groups_.Count(); ++i)
    groups += GroupSection(static_cast<int>(i), *groups_.At(i));
  text += ToCrLf(groups);
  // groupcount is updated in place (or added to section global, which is
  // created before the marker when missing), as a profile write would do it.
  Profile p;
  p.Parse(text);
  p.Set("global", "groupcount", std::to_string(groups_.Count()));
  return p.Text();
}

std::string Catalogue::ItemFileText(const std::string& group) const {
  std::string text;
  int n = 0;
  for (const Item* it : items_.OfGroup(group)) text += ItemSection(n++, *it);
  return ToCrLf(text);
}

int Catalogue::SaveCatalogue() {
  std::string old;
  if (!ReadWholeFile(home_.SettingsFile(), old)) return -1;  // nothing is written
  std::string next = CatalogueFileText(old);

  // The item files go first: should the settings file fail after them, the
  // item files hold every Item and the next save brings the two in step.
  int result = 0;
  for (std::size_t i = 0; i < groups_.Count(); ++i) {
    const Group& g = *groups_.At(i);
    // A Group whose Items are not in memory has nothing new to write; writing
    // would empty its file.
    if (!g.changed || !g.loaded || g.itemFile.empty()) continue;
    if (!ReplaceFileAtomically(home_.GroupFile(g.itemFile), ItemFileText(g.name))) result = -2;
  }
  // The new file is written completely and renamed over the old one, so the
  // settings file is always either the old or the new content.
  if (!ReplaceFileAtomically(home_.SettingsFile(), next)) return -1;
  if (result == 0) changed_ = false;
  return result;
}

int Catalogue::AddGroup(const std::string& name, const std::string& positionGroup, bool before) {
  std::string n(Trim(name, " \t\r\n"));
  std::string stripped;
  for (char c : n)
    if (c != ' ') stripped += c;
  n = stripped;
  if (n.size() > kGroupNameMaxBytes) {
    port_.ShowMessage("组名太长!");
    return -1;
  }
  if (n.empty()) {
    port_.ShowMessage("无效的组名!");
    return -2;
  }
  if (n.find_first_of("(),:$;") != std::string::npos || !IsSafeFileStem(n)) {
    port_.ShowMessage("无效的组名!");
    return -3;
  }
  // The tree's root carries this label: a Group of that name could not be
  // told from it (the rename refuses it the same way).
  if (groups_.Find(n) || n == kTreeRootLabel) {
    port_.ShowMessage("组已存在!");
    return -4;
  }
  if (groups_.Count() >= kGroupListMax) {
    port_.ShowMessage("组的个数已达上限(30个)!");
    return -5;
  }
  Group g;
  g.changed = 1;
  g.loaded = 1;  // a new Group has no Items to load
  g.name = n;
  g.itemFile = n + ".sql";
  g.formulaFile = n + ".exp";
  int index = positionGroup.empty() ? -1 : groups_.IndexOf(positionGroup);
  int position = before ? index : index + 1;
  if (groups_.Insert(position, &g) != 0) {
    port_.ShowMessage("组的个数已达上限(30个)!");
    return -5;
  }
  changed_ = true;
  if (hook_ && consoleUser_ != kRootUserName) hook_->GroupAdded(n);
  Log("增加组[" + n + "]");
  // Failing to create them is not fatal: the Group works on without them.
  WriteWholeFile(home_.GroupFile(g.itemFile), "");
  WriteWholeFile(home_.GroupFile(g.formulaFile), "");
  return 0;
}

bool Catalogue::DeleteGroup(const std::string& name) {
  Group* g = groups_.Find(name);
  if (!g) return false;
  if (groups_.Count() <= 1) {
    port_.ShowMessage("不能删除最后一个组!");
    return false;
  }
  if (!port_.AskDestructive("删除组将删除该组中的所有项目 ,真的删除组[" + name + "]吗?"))
    return false;
  std::string itemFile = g->itemFile;
  std::string formulaFile = g->formulaFile;
  for (int i = 0; i < g->itemCount; ++i)
    if (items_.RemoveFirstOfGroup(name) != 0) break;
  groups_.Remove(name);
  if (hook_ && consoleUser_ != kRootUserName) hook_->GroupDeleted(name);
  Log("删除组[" + name + "]");
  std::error_code ec;
  if (!itemFile.empty()) fs::remove(home_.GroupFile(itemFile), ec);
  if (!formulaFile.empty()) fs::remove(home_.GroupFile(formulaFile), ec);
  changed_ = true;
  return true;
}

bool Catalogue::RenameGroup(const std::string& oldName, const std::string& newName) {
  Group* g = groups_.Find(oldName);
  if (!g) return false;
  if (newName.find_first_of(" ,():$;") != std::string::npos ||
      newName.size() > kGroupNameMaxBytes || !IsSafeFileStem(newName)) {
    port_.ShowMessage("无效组名!");
    return false;
  }
  if (newName.empty() || newName == oldName) return false;
  if (newName == kTreeRootLabel || groups_.Find(newName)) {
    port_.ShowMessage("组已存在!");
    return false;
  }
  // The Items must be in memory to move with the Group: the save rewrites the
  // renamed item file from ItemList.
  LoadItems(oldName);
  g = groups_.Find(oldName);
  std::string itemGroup = Fit(newName, kItemGroupWidth);
  for (std::size_t i = 0; i < items_.Count(); ++i) {
    Item* it = items_.At(i);
    if (it->group == oldName) it->group = itemGroup;
  }
  g->name = newName;
  // Every user granted the Group keeps it, whoever renames it.
  if (hook_) hook_->GroupRenamed(oldName, newName);
  Log("修改组名[" + oldName + "]->[" + newName + "]");
  std::string oldItemFile = g->itemFile;
  std::string oldFormulaFile = g->formulaFile;
  g->itemFile = newName + ".sql";
  g->formulaFile = newName + ".exp";
  g->changed = 1;
  changed_ = true;
  std::error_code ec;
  if (!oldItemFile.empty())
    fs::rename(home_.GroupFile(oldItemFile), home_.GroupFile(g->itemFile), ec);
  if (!oldFormulaFile.empty())
    fs::rename(home_.GroupFile(oldFormulaFile), home_.GroupFile(g->formulaFile), ec);
  return true;
}

bool Catalogue::FitItem(Item& it) {
  if (it.connect.size() > kConnectWidth - 1) {
    // A cut connection string would lose the end of its password.
    port_.ShowMessage("[数据库连接串]非法!");
    return false;
  }
  it.group = Fit(it.group, kItemGroupWidth);
  it.name = Fit(it.name, kItemNameWidth);
  it.description = Fit(it.description, kItemDescriptionReadWidth);
  it.rowValues = Fit(it.rowValues, kRowValuesWidth);
  it.sql = Fit(it.sql, kSqlWidth);
  return true;
}

bool Catalogue::AddItem(const Item& item, int p) {
  Group* g = groups_.Find(item.group);
  if (!g) return false;
  LoadItems(g->name);
  Item it = item;
  if (!FitItem(it)) return false;
  std::vector<std::size_t> at = items_.IndexesOfGroup(g->name);
  int count = g->itemCount;
  int position;
  if (p == 1) {
    position = at.empty() ? -1 : static_cast<int>(at.front());
  } else if (p == count + 1) {
    position = at.empty() ? -1 : static_cast<int>(at.back() + 1);
  } else if (p > 1 && p <= count && static_cast<std::size_t>(p - 1) < at.size()) {
    position = static_cast<int>(at[static_cast<std::size_t>(p - 1)]);
  } else {
    return false;
  }
  if (position >= static_cast<int>(items_.Count())) position = -1;
  if (items_.Insert(position, &it) != 0) {
    port_.ShowMessage("项目的个数已达上限(500个)!");
    return false;
  }
  g->changed = 1;
  g->itemCount += 1;
  changed_ = true;
  return true;
}

bool Catalogue::ChangeItem(const Item& item) { return ChangeItem(item.name, item); }

bool Catalogue::ChangeItem(const std::string& oldName, const Item& item) {
  Group* g = groups_.Find(item.group);
  if (!g) return false;
  Item* target = items_.Find(item.group, oldName);
  if (!target) return false;
  Item it = item;
  if (!FitItem(it)) return false;
  it.execute = target->execute;  // marking for execution is not the editor's business
  *target = it;
  g->changed = 1;
  changed_ = true;
  return true;
}

bool Catalogue::DeleteItem(const std::string& group, const std::string& name, int rowNumber) {
  Group* g = groups_.Find(group);
  if (!g || !items_.Find(group, name)) return false;
  if (!port_.AskDestructive("删除项目[" + std::to_string(rowNumber) + "]吗?")) return false;
  if (ItemLogicLinkMembership(group, name) == LogicLinkMembership::kInLink) {
    if (!port_.AskDestructive("项目[" + std::to_string(rowNumber) +
                              "]在逻辑链中,删除项目系统将清除该组的逻辑链,继续吗?"))
      return false;
    g->logicLink.clear();
  }
  items_.Remove(group, name);
  g->itemCount -= 1;
  g->changed = 1;
  changed_ = true;
  return true;
}

void Catalogue::SetGroupExecute(const std::string& name, bool on) {
  Group* g = groups_.Find(name);
  if (!g) return;
  int flag = on ? 1 : 0;
  if (on ? g->execute == 1 : g->execute != 1) return;
  std::size_t from = 0;
  for (int k = 0; k < g->itemCount; ++k) {
    std::size_t i = 0;
    Item* it = items_.FindNextOfGroup(name, from, &i);
    if (!it) break;
    it->execute = flag;
    from = i + 1;
  }
  g->execute = flag;
}

LogicLinkMembership Catalogue::ItemLogicLinkMembership(const std::string& group,
                                                       const std::string& name) const {
  const Group* g = groups_.Find(group);
  if (!g) return LogicLinkMembership::kNoGroup;
  for (const std::string& entry : GbkSplit(g->logicLink, ';'))
    if (entry == name) return LogicLinkMembership::kInLink;
  return LogicLinkMembership::kNotInLink;
}

}  // namespace zel
