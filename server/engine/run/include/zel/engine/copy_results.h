// Completing a client's result folder: the copies of a shared RunGroup's
// result files, and the hook that fills a RunGroup's Office and web templates
// once its formulas are done.
//
// Both run on the calling thread and keep no state; concurrent calls are
// safe as long as they write into different folders.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace zel {

class RunGroup;

// The names CopyResults reads and writes, for a RunGroup of Group N.
struct ResultCopySource {
  std::string groupName;                                        // N
  std::filesystem::path resultFolder;                           // S
  std::string workbook, worksheet, wordFile, pptFile, webFile;  // bare template names
};
ResultCopySource CopySourceOf(const RunGroup& g);

// Copies S/N"datafmt.txt" and S/N"opfmt.txt" into the client folder under the
// same names, and each filled document the Group names (the workbook only
// together with a worksheet) to N plus the document's own extension (see
// DocumentExtension: N".xlsx" for "book.xlsx", N".xls" for "book.xls"), or,
// when that copy fails, to N"1" plus the extension. No copy overwrites an
// existing file; every failure (a missing source, an existing target) is
// ignored.
void CopyResults(const ResultCopySource& source, const std::filesystem::path& clientFolder);
void CopyResults(const RunGroup& g, const std::filesystem::path& clientFolder);

// Copies from to to unless to exists; true when copied.
bool CopyWithoutOverwrite(const std::filesystem::path& from, const std::filesystem::path& to);

// The fill hook: fills the templates that the RunGroup names from its
// N"datafmt.txt" (N"data.txt" when the Group has no formulas) and N"opfmt.txt"
// into its result folder, under the templates' own names. Called by the
// formula worker after the RunGroup's formulas and before its formulas-done
// flag is set, only when autocell is 1. Every line the filling reports goes
// to logLine (the run log), naming files relative to the WorkDirectory.
// Returns the number of documents written.
int FillRunGroupTemplates(const RunGroup& g, const std::filesystem::path& home,
                          const std::function<void(const std::string&)>& logLine);

}  // namespace zel
