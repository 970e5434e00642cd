// The Catalogue: Groups and their Items in memory (GroupList, ItemList), their
// group sections in param/zel.ini and their item and formula files in group/.
//
// Threading: changed only on the console thread. The run engine and the
// command handlers read it from their own threads without a lock of its own;
// runs read it while holding RunMutex.
#pragma once

#include <string>
#include <vector>

#include "zel/catalogue/console_port.h"
#include "zel/catalogue/home.h"

namespace zel {

class ServerLog;

// Field widths (buffer sizes including the terminating zero).
inline constexpr std::size_t kGroupNameWidth = 32;  // at most 29 bytes by the rules
inline constexpr std::size_t kLogicLinkWidth = 1500;
inline constexpr std::size_t kFileNameWidth = 35;
inline constexpr std::size_t kItemGroupWidth = 30;
inline constexpr std::size_t kItemNameWidth = 15;
inline constexpr std::size_t kConnectWidth = 200;
inline constexpr std::size_t kDescriptionWidth = 103;
inline constexpr std::size_t kRowValuesWidth = 4000;
inline constexpr std::size_t kSqlWidth = 3000;
inline constexpr std::size_t kGroupListMax = 30;
inline constexpr std::size_t kItemListMax = 500;

struct Group {
  int changed = 0;
  int loaded = 0;
  int execute = 0;
  std::string name;
  int itemCount = 0;
  std::string logicLink;    // item names each followed by ";"
  std::string itemFile;     // name + ".sql"
  std::string formulaFile;  // name + ".exp"
  std::string workbook;
  std::string worksheet;
  std::string wordFile;
  std::string pptFile;
  std::string webFile;
};

struct Item {
  int execute = 0;
  std::string group;
  std::string name;
  std::string connect;  // "ODBC;DSN=...;UID=...;PWD=" scrambled password
  std::string description;
  int columnCount = 0;
  int type = 0;   // 1: group-by Item with fixed return rows
  int index = 0;  // label column of a group-by Item
  int rowsCount = 0;
  std::string rowValues;  // each label followed by ","
  std::string sql;        // as typed, every CR LF replaced by "~"
};

// The list operations and their codes (insert: 0, -1 full, -2 no record,
// -3 no memory, -4 position past the end; removes: 0 or -1 not found).
// Insert copies the record; position 0 makes it the first entry. Names are
// compared byte for byte. Pointers stay valid until the next insert or remove.
// Not safe for concurrent use (see the file comment for who reads it when).
class GroupList {
 public:
  int Insert(int position, const Group* g);  // negative position appends
  int Remove(const std::string& name);
  Group* At(std::size_t index);
  const Group* At(std::size_t index) const;
  Group* Find(const std::string& name);
  const Group* Find(const std::string& name) const;
  int IndexOf(const std::string& name) const;  // -1 when absent
  std::size_t Count() const { return groups_.size(); }
  const std::vector<Group>& all() const { return groups_; }
  void Clear() { groups_.clear(); }

 private:
  std::vector<Group> groups_;
};

class ItemList {
 public:
  int Insert(int position, const Item* it);
  int RemoveFirstOfGroup(const std::string& group);
  int Remove(const std::string& group, const std::string& name);
  Item* At(std::size_t index);
  const Item* At(std::size_t index) const;
  // The first entry at or after from with that group name; its index in *index.
  Item* FindNextOfGroup(const std::string& group, std::size_t from, std::size_t* index = nullptr);
  const Item* FindNextOfGroup(const std::string& group, std::size_t from,
                              std::size_t* index = nullptr) const;
  Item* Find(const std::string& group, const std::string& name);
  const Item* Find(const std::string& group, const std::string& name) const;
  // The Group's Items in position order.
  std::vector<const Item*> OfGroup(const std::string& group) const;
  // The indexes in ItemList of the Group's Items, in position order.
  std::vector<std::size_t> IndexesOfGroup(const std::string& group) const;
  std::size_t Count() const { return items_.size(); }
  void Clear() { items_.clear(); }

 private:
  std::vector<Item> items_;
};

// What the Catalogue tells the users module when a Group appears, goes or is
// renamed, so that a non-root console user's group list follows (the user
// file is rewritten there). A rename reaches it whoever the console user is:
// every user's grant of the old name follows.
class GroupListHook {
 public:
  virtual ~GroupListHook() = default;
  virtual void GroupAdded(const std::string& name) = 0;
  virtual void GroupDeleted(const std::string& name) = 0;
  virtual void GroupRenamed(const std::string& oldName, const std::string& newName) = 0;
};

// Messages and questions go through the port; log lines name the console user
// set with SetConsoleUser. port and log must outlive the Catalogue.
// Where an Item stands towards its Group's LogicLink.
enum class LogicLinkMembership : int { kNoGroup = -1, kNotInLink = 0, kInLink = 1 };

class Catalogue {
 public:
  Catalogue(Home home, ConsolePort& port, ServerLog& log);

  void SetConsoleUser(const std::string& user) { consoleUser_ = user; }
  void SetGroupListHook(GroupListHook* hook) { hook_ = hook; }

  GroupList& groups() { return groups_; }
  const GroupList& groups() const { return groups_; }
  ItemList& items() { return items_; }
  const ItemList& items() const { return items_; }
  bool changed() const { return changed_; }
  void SetChanged(bool c) { changed_ = c; }
  const Home& home() const { return home_; }

  // Appends the Groups of sections group0 .. group<groupcount-1> of zel.ini
  // (flags 0; a missing section gives a Group with an empty name); stops when
  // the list is full.
  void LoadGroups(int groupcount);
  // Appends the Group's Items from its item file once (the loaded flag). A
  // missing file gives Items with empty fields; a full ItemList stops loading.
  void LoadItems(const std::string& group);
  // Writes the Catalogue: the item file of every changed Group whose Items are
  // loaded, then zel.ini as its settings part byte for byte (the lines before
  // the first line beginning with "end"; without such a line, those before the
  // first [groupN] section), "end global!" and an empty line, the group
  // sections, and groupcount set in section global. Each file is written
  // completely and renamed over the old one. Returns 0 (and clears the changed
  // flag), -1 when zel.ini cannot be read or written (it keeps its old
  // content), -2 when zel.ini was written but an item file was not. The
  // Groups' changed flags stay set.
  int SaveCatalogue();
  // The bytes SaveCatalogue writes to zel.ini, given the file's old bytes.
  std::string CatalogueFileText(const std::string& oldContent) const;
  // The bytes of the Group's item file, from its Items in ItemList.
  std::string ItemFileText(const std::string& group) const;

  // 0, -1 too long, -2 empty, -3 bad character, -4 exists, -5 GroupList full.
  // The message is shown through the port. positionGroup may be empty or
  // unknown (index -1); before selects "上" (insert at its index, -1 appends),
  // otherwise "下" (index + 1). Creates the two empty group files and logs
  // "增加组[%s]".
  int AddGroup(const std::string& name, const std::string& positionGroup, bool before);
  // The command after the console's right check: refuses the last Group with
  // "不能删除最后一个组!", asks the confirmation through the port, then removes
  // the Group, its Items and its two files. True when deleted.
  bool DeleteGroup(const std::string& name);
  // The end of label editing: the checks and messages of the rename, the
  // Items follow (they are loaded first), the files are renamed. True when the
  // new name is accepted; an empty or unchanged name is refused silently.
  bool RenameGroup(const std::string& oldName, const std::string& newName);
  // p counts from 1; true when inserted. The Group's Items are loaded first.
  // Fields are cut to their widths; a connection string longer than 199 bytes
  // is refused with "[数据库连接串]非法!" (a cut would lose its password).
  bool AddItem(const Item& item, int p);
  // Replaces the record of the Item item.group / item.name by item (the
  // execute flag is kept). True when found.
  bool ChangeItem(const Item& item);
  // The same for an Item whose name the editor changed from oldName.
  bool ChangeItem(const std::string& oldName, const Item& item);
  // Asks the confirmations through the port (rowNumber, from 1, is shown in
  // them), clears the LogicLink when the Item is in it, removes the Item.
  // True when deleted.
  bool DeleteItem(const std::string& group, const std::string& name, int rowNumber);
  void SetGroupExecute(const std::string& name, bool on);
  // Whether name is one of the LogicLink's entries of the Group (whole names).
  LogicLinkMembership ItemLogicLinkMembership(const std::string& group,
                                              const std::string& name) const;

 private:
  void Log(const std::string& message);
  // Cuts an Item's fields to their widths; false (with the message) when the
  // connection string does not fit.
  bool FitItem(Item& it);

  Home home_;
  ConsolePort& port_;
  ServerLog& log_;
  std::string consoleUser_;
  GroupListHook* hook_ = nullptr;
  GroupList groups_;
  ItemList items_;
  bool changed_ = false;
};

}  // namespace zel
