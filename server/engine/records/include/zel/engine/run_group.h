// RunGroup: the record of one Group entered into the current Run, and the
// RunGroup list of a Run (at most 30 records).
//
// Concurrency (see also run_engine.h):
// - The list is appended to under RunMutex (start and join of a Run) while
//   other threads look records up by number without a lock (a client's wait,
//   the result writers, SubstituteVariables). Records therefore never move
//   once appended, and lookups by number are safe without RunMutex.
// - Group name, number, result folder, file names and variable values do not
//   change once the record has been made (variable values may be rewritten
//   by the run start before any worker runs), so they are read without a lock.
// - The chain text is read and changed under RunMutex only.
// - The three flags are set under RunMutex and only ever set during a Run;
//   they are atomic so that a client's wait may read formulas-done unlocked.
// - The failed-items field is guarded by RunEngine::FailedItemsMutex and is
//   reached through RunEngine only.
// - The places in the RunGroup's two result files are guarded by the
//   RunGroup's own DataFileMutex (DataFilePlaces below).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace zel {

// Field widths (buffer sizes including the terminating zero).
inline constexpr std::size_t kRunGroupNameWidth = 32;
inline constexpr std::size_t kChainTextWidth = 1500;
inline constexpr std::size_t kVariableValuesWidth = 500;
inline constexpr std::size_t kResultFolderWidth = 200;
inline constexpr std::size_t kRunGroupFileNameWidth = 35;
inline constexpr std::size_t kFailedItemsWidth = 503;
inline constexpr std::size_t kRunGroupListMax = 30;

// What the run driver supplies when it makes a RunGroup.
struct RunGroupInit {
  std::string groupName;               // cut to 31 bytes
  std::string chainText;               // the Group's LogicLink; cut to 1499 bytes
  std::string variableValues;          // name "'" value ";" per used Variable; kept whole
  std::filesystem::path resultFolder;  // kept whole
  // The Group's file and template names (group_sqlfilename ... group_webfilename),
  // each cut to 34 bytes.
  std::string itemFile;
  std::string formulaFile;
  std::string workbook;
  std::string worksheet;
  std::string wordFile;
  std::string pptFile;
  std::string webFile;
};

// Where the records of a RunGroup's selects go in its two result files,
// N "data.txt" and N "databak.txt". The records of one select form one block
// in each file, and the blocks follow one another in the order in which their
// writers came to DataFileMutex after fetching.
//
// A writer that fetched a block into files of its own takes the next place in
// each result file under DataFileMutex and copies its bytes there afterwards
// with no lock held, so the copies of several Items run side by side. While
// the result files are still empty, the block's files take their place by
// rename instead of a copy. A writer that writes into the result files
// themselves (a RunGroup of one Item) holds DataFileMutex from opening them to
// closing them, and starts once no copy is in flight.
struct DataFilePlaces {
  std::mutex DataFileMutex;
  // State below is guarded by DataFileMutex.
  std::condition_variable copiesDone;  // notified when copiesInFlight drops to 0
  int copiesInFlight = 0;              // blocks given a place and not yet copied
  bool endsKnown = false;              // ends read from the files since the last direct write
  std::uint64_t dataEnd = 0;           // bytes of N "data.txt" given out
  std::uint64_t companionEnd = 0;      // bytes of N "databak.txt" given out
};

class RunGroup {
 public:
  RunGroup(int number, const RunGroupInit& init);
  RunGroup(const RunGroup&) = delete;
  RunGroup& operator=(const RunGroup&) = delete;

  const std::string& groupName() const { return groupName_; }
  // 0, 1, 2 ... in the order the RunGroups were made; its rows carry it in column 13.
  int number() const { return number_; }

  // Guarded by RunMutex. The remaining chain: Item names each followed by ";",
  // consumed from the front as the chain is executed.
  const std::string& chainText() const { return chainText_; }
  void SetChainText(std::string text);
  // Takes the next chain link: the name before the first ";" into name, and
  // that entry (name and ";") off the front. False, with the chain left as
  // it is, when the chain holds no ";" (exhausted). RunMutex held.
  bool TakeNextChainEntry(std::string& name);

  // Set under RunMutex; never cleared during the Run.
  bool chainRunning() const { return chainRunning_.load(); }
  void SetChainRunning() { chainRunning_.store(1); }
  bool fetchDone() const { return fetchDone_.load(); }
  void SetFetchDone() { fetchDone_.store(1); }
  // May be read without RunMutex (a client's wait polls it).
  bool formulasDone() const { return formulasDone_.load(); }
  void SetFormulasDone() { formulasDone_.store(1); }

  // Read without a lock once workers run.
  const std::string& variableValues() const { return variableValues_; }
  // Only while the Run is being started, under RunMutex, before any worker
  // that could read it has been started.
  void SetVariableValues(std::string values) { variableValues_ = std::move(values); }

  const std::filesystem::path& resultFolder() const { return resultFolder_; }
  const std::string& itemFile() const { return itemFile_; }
  const std::string& formulaFile() const { return formulaFile_; }
  const std::string& workbook() const { return workbook_; }
  const std::string& worksheet() const { return worksheet_; }
  const std::string& wordFile() const { return wordFile_; }
  const std::string& pptFile() const { return pptFile_; }
  const std::string& webFile() const { return webFile_; }

  // The places in the result files; used by the result writers without
  // RunMutex (see DataFilePlaces).
  DataFilePlaces& dataFilePlaces() const { return places_; }

 private:
  friend class RunEngine;  // the failed-items field, under FailedItemsMutex

  const std::string groupName_;
  const int number_;
  std::string chainText_;             // guarded by RunMutex
  std::atomic<int> chainRunning_{0};  // set under RunMutex
  std::atomic<int> fetchDone_{0};     // set under RunMutex
  std::atomic<int> formulasDone_{0};  // set under RunMutex, read without it
  std::string variableValues_;        // fixed once workers run
  const std::filesystem::path resultFolder_;
  const std::string itemFile_, formulaFile_, workbook_, worksheet_, wordFile_, pptFile_, webFile_;
  std::string failedItems_;  // guarded by RunEngine::FailedItemsMutex
  mutable DataFilePlaces places_;
};

// True when itemName is one of the entries of a chain text (the texts before
// each ";", whole names compared: «a» is not in «ba;»).
bool ChainHasEntry(const std::string& chainText, const std::string& itemName);

// The RunGroups of one Run, in the order they were made. A record's number is
// its position in the list.
//
// Append and Clear need RunMutex (RunEngine checks it); Find, Count and At
// may be called without a lock while the Run is in progress. Clear is only
// allowed when no thread holds a RunGroup pointer any more (the Run ended,
// or it is being started).
class RunGroupList {
 public:
  // Makes a record numbered Count() and appends it; its number, or -1 when
  // the list holds 30 records already (nothing is appended).
  int Append(const RunGroupInit& init);
  void Clear();
  int Count() const { return count_.load(std::memory_order_acquire); }
  // The record numbered n; nullptr when there is none.
  RunGroup* Find(int n);
  const RunGroup* Find(int n) const;
  // The record numbered n whose Group name is groupName; nullptr otherwise.
  RunGroup* Find(const std::string& groupName, int n);

 private:
  std::array<std::unique_ptr<RunGroup>, kRunGroupListMax> slots_;
  std::atomic<int> count_{0};
};

}  // namespace zel
