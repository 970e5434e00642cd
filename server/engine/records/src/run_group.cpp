// RunGroup records and the RunGroup list: see run_group.h.
#include "zel/engine/run_group.h"

#include "zel/fields.h"
#include "zel/gbk.h"

namespace zel {

RunGroup::RunGroup(int number, const RunGroupInit& init)
    : groupName_(Fit(init.groupName, kRunGroupNameWidth)),
      number_(number),
      chainText_(Fit(init.chainText, kChainTextWidth)),
      // Kept whole: 20 Variables with their longest values need more than the
      // nominal 500 bytes, and a cut would silently run with wrong values.
      variableValues_(init.variableValues),
      // Kept whole: a cut path would send the results somewhere else.
      resultFolder_(init.resultFolder),
      itemFile_(Fit(init.itemFile, kRunGroupFileNameWidth)),
      formulaFile_(Fit(init.formulaFile, kRunGroupFileNameWidth)),
      workbook_(Fit(init.workbook, kRunGroupFileNameWidth)),
      worksheet_(Fit(init.worksheet, kRunGroupFileNameWidth)),
      wordFile_(Fit(init.wordFile, kRunGroupFileNameWidth)),
      pptFile_(Fit(init.pptFile, kRunGroupFileNameWidth)),
      webFile_(Fit(init.webFile, kRunGroupFileNameWidth)) {}

void RunGroup::SetChainText(std::string text) { chainText_ = Fit(text, kChainTextWidth); }

bool RunGroup::TakeNextChainEntry(std::string& name) {
  std::size_t semi = GbkFind(chainText_, ';');
  if (semi == npos) return false;
  name = chainText_.substr(0, semi);
  chainText_.erase(0, semi + 1);
  return true;
}

bool ChainHasEntry(const std::string& chainText, const std::string& itemName) {
  for (const std::string& entry : GbkSplit(chainText, ';'))
    if (entry == itemName) return true;
  return false;
}

int RunGroupList::Append(const RunGroupInit& init) {
  int n = count_.load(std::memory_order_relaxed);
  if (n >= static_cast<int>(kRunGroupListMax)) return -1;
  slots_[static_cast<std::size_t>(n)] = std::make_unique<RunGroup>(n, init);
  // Publishes the new record to lock-free readers.
  count_.store(n + 1, std::memory_order_release);
  return n;
}

void RunGroupList::Clear() {
  int n = count_.load(std::memory_order_relaxed);
  count_.store(0, std::memory_order_release);
  for (int i = 0; i < n; ++i) slots_[static_cast<std::size_t>(i)].reset();
}

RunGroup* RunGroupList::Find(int n) {
  if (n < 0 || n >= Count()) return nullptr;
  return slots_[static_cast<std::size_t>(n)].get();
}

const RunGroup* RunGroupList::Find(int n) const {
  if (n < 0 || n >= Count()) return nullptr;
  return slots_[static_cast<std::size_t>(n)].get();
}

RunGroup* RunGroupList::Find(const std::string& groupName, int n) {
  RunGroup* g = Find(n);
  return g && g->groupName() == groupName ? g : nullptr;
}

}  // namespace zel
