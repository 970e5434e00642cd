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

// Builds the text of the variable entries for the Items of one Group. The Items' SQL texts are
// collected from the catalogue, the variable names in each text are worked out or taken from a
// memory keyed by the text, and these names are turned into entries with the VariableList. The
// catalogue part needs the engine's run mutex: Read takes it itself, while ReadLocked is for a
// caller that already holds it.
GroupVariableReader::GroupVariableReader(Catalogue& catalogue, const VariableList& variables,
                                         RunEngine& engine)
    : catalogue_(catalogue), variables_(variables), engine_(engine) {}

std::string GroupVariableReader::Read(const std::string& group) {
  std::vector<std::string> sql;
  {
    std::lock_guard<OwnedMutex> lock(engine_.RunMutex);
    sql = SqlTexts(group);
  }
  // The texts are copies, so the names are worked out after the run mutex is released.
  return Entries(sql);
}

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

std::vector<std::string> GroupVariableReader::NamesOf(const std::vector<std::string>& sqlTexts) {
  // One pass under the lock for the texts seen before (every request of a
  // Group asks for the same ones), the new ones worked out outside it.
  std::vector<std::string> names(sqlTexts.size());
  // Indexes into sqlTexts, so that names keeps the order of the input.
  std::vector<std::size_t> missing;
  {
    MutexLock lock(namesMutex_);
    for (std::size_t i = 0; i < sqlTexts.size(); ++i) {
      auto it = names_.find(sqlTexts[i]);
      if (it != names_.end())
        names[i] = it->second;
      else
        missing.push_back(i);
    }
  }
  if (missing.empty()) return names;
  for (std::size_t i : missing) names[i] = VariableNamesOfSql(sqlTexts[i]);
  MutexLock lock(namesMutex_);
  // The memory is bounded by emptying it whole. This costs only repeated work, as names already
  // holds all answers of this call.
  if (names_.size() + missing.size() > kMaxRemembered) names_.clear();
  for (std::size_t i : missing) names_.emplace(sqlTexts[i], names[i]);
  return names;
}

std::string GroupVariableReader::Entries(const std::vector<std::string>& sqlTexts) {
  std::string out;
  std::vector<std::string> seen;
  for (const std::string& names : NamesOf(sqlTexts))
    AppendVariableEntries(names, variables_, seen, out);
  return out;
}

}  // namespace zel
