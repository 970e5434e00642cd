// GroupVariableReader: the Variables that a Group's Items use, in the form of
// the run driver's GroupVariableList ("name,type,description;" per Variable,
// in order of first use, each once), for the handlers of many Sessions.
//
// RunDriver::GroupVariableList parses every Item's SQL text while its caller
// holds RunMutex, so concurrent GETGROUPVARS requests queue behind each other
// and behind the Run's workers. The reader holds RunMutex only to load the
// Group's Items and copy their SQL texts; the parse runs outside it, and the
// names found in each SQL text are remembered (a pure function of the text),
// so a repeated query costs little. The Variable definitions are looked up
// anew every time.
//
// Safe for concurrent use. The Catalogue is read under RunMutex; the
// VariableList is read without a lock (it changes only on the console
// thread, as the Variables' own header says).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "zel/mutex.h"

namespace zel {

class Catalogue;
class RunEngine;
class VariableList;

class GroupVariableReader {
 public:
  // Every reference must outlive the reader.
  GroupVariableReader(Catalogue& catalogue, const VariableList& variables, RunEngine& engine);

  // The entries of group (empty for a Group the Catalogue lacks). Takes
  // RunMutex for the Catalogue; the caller must not hold it.
  std::string Read(const std::string& group);
  // The same for a caller that holds RunMutex.
  std::string ReadLocked(const std::string& group);

 private:
  std::vector<std::string> SqlTexts(const std::string& group);  // RunMutex held
  std::string Entries(const std::vector<std::string>& sqlTexts);
  // The ";"-ended Variable names of each SQL text as stored ("~" for line
  // ends), in order.
  std::vector<std::string> NamesOf(const std::vector<std::string>& sqlTexts);

  Catalogue& catalogue_;
  const VariableList& variables_;
  RunEngine& engine_;

  // Guards names_: SQL text -> its Variable names. Dropped whole when it
  // grows past kMaxRemembered texts (edited Items leave old texts behind).
  Mutex namesMutex_;
  std::unordered_map<std::string, std::string> names_ GUARDED_BY(namesMutex_);
  static constexpr std::size_t kMaxRemembered = 2000;
};

}  // namespace zel
