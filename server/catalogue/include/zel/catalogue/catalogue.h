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
inline constexpr std::size_t kGroupNameWidth = 32;   // at most 29 bytes by the rules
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
  std::string logicLink;  // item names each followed by ";"
  std::string itemFile;   // name + ".sql"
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
  int type = 0;      // 1: group-by Item with fixed return rows
  int index = 0;     // label column of a group-by Item
  int rowsCount = 0;
  std::string rowValues;  // each label followed by ","
  std::string sql;        // as typed, every CR LF replaced by "~"
};

// The list operations and their codes (insert: 0, -1 full, -2 no record,
// -3 no memory, -4 position past the end; removes: 0 or -1 not found).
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
  std::size_t Count() const { return items_.size(); }
  void Clear() { items_.clear(); }

 private:
  std::vector<Item> items_;
};

// What the Catalogue tells the users module when a Group appears, goes or is
// renamed, so that a non-root console user's group list follows (the user
// file is rewritten there).
class GroupListHook {
 public:
  virtual ~GroupListHook() = default;
  virtual void GroupAdded(const std::string& name) = 0;
  virtual void GroupDeleted(const std::string& name) = 0;
  virtual void GroupRenamed(const std::string& oldName, const std::string& newName) = 0;
};

class Catalogue {
 public:
  // consoleUser names the console user in the server log lines.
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

  void LoadGroups(int groupcount);
  void LoadItems(const std::string& group);
  // 0 on success, -1 when nothing was written; see the implementation notes.
  int SaveCatalogue();

  // 0, -1 too long, -2 empty, -3 bad character, -4 exists. The message is shown
  // through the port. positionGroup may be empty (append); before selects "上".
  int AddGroup(const std::string& name, const std::string& positionGroup, bool before);
  // After the console's confirmation checks: see Catalogue.cpp. True when deleted.
  bool DeleteGroup(const std::string& name);
  // True when the new name is accepted.
  bool RenameGroup(const std::string& oldName, const std::string& newName);
  // p counts from 1; true when inserted.
  bool AddItem(const Item& item, int p);
  bool ChangeItem(const Item& item);
  // rowNumber (from 1) is used in the questions. True when deleted.
  bool DeleteItem(const std::string& group, const std::string& name, int rowNumber);
  void SetGroupExecute(const std::string& name, bool on);
  int IsItemInLogicLink(const std::string& group, const std::string& name) const;

 private:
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
