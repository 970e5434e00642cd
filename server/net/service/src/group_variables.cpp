// The Variables of a Group for the handlers: see group_variables.h.
#include "zel/net/group_variables.h"

#include <algorithm>

#include "zel/engine/run_driver.h"

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/variables.h"
#include "zel/engine/run_engine.h"
#include "zel/engine/sqltext.h"
#include "zel/gbk.h"

namespace zel {

// Lists the Variables that the SQL of a Group's Items uses. Read and ReadLocked both collect the
// SQL through SqlTexts under RunMutex and turn it into text in Entries; Read takes the mutex
// itself and lets it go before the parsing. NamesOf remembers the names found per SQL text under
// namesMutex_, so the same SQL is not parsed again while remembered.
GroupVariableReader::GroupVariableReader(Catalogue& catalogue, const VariableList& variables,
                                         RunEngine& engine)
    : catalogue_(catalogue), variables_(variables), engine_(engine) {}

std::string GroupVariableReader::Read(const std::string& group) {
  std::vector<std::string> sql;
  {
    std::lock_guard<OwnedMutex> lock(engine_.RunMutex);
    sql = SqlTexts(group);
  }
  return Entries(sql);
}

// The caller holds RunMutex throughout, parsing included; calling Read instead would lock it a
// second time.
std::string GroupVariableReader::ReadLocked(const std::string& group) {
  engine_.RequireRunMutex("GroupVariableReader::ReadLocked");
  return Entries(SqlTexts(group));
}

std::vector<std::string> GroupVariableReader::SqlTexts(const std::string& group) {
  std::vector<std::string> out;
  if (!catalogue_.groups().Find(group)) return out;
  catalogue_.LoadItems(group);
  for (const Item* it : catalogue_.items().OfGroup(group)) out.push_back(it->sql);
  return out;
}

std::string GroupVariableReader::NamesOf(const std::string& sql) {
  {
    std::lock_guard<std::mutex> lock(namesMutex_);
    auto it = names_.find(sql);
    if (it != names_.end()) return it->second;
  }
  // Parsed without the lock: two threads may work on the same text at once, and emplace keeps the
  // first entry.
  std::string names = VariableNamesOfSql(sql);
  std::lock_guard<std::mutex> lock(namesMutex_);
  if (names_.size() >= kMaxRemembered) names_.clear();
  names_.emplace(sql, names);
  return names;
}

std::string GroupVariableReader::Entries(const std::vector<std::string>& sqlTexts) {
  std::string out;
  std::vector<std::string> seen;
  for (const std::string& sql : sqlTexts)
    AppendVariableEntries(NamesOf(sql), variables_, seen, out);
  return out;
}

}  // namespace zel
