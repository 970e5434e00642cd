// Result data files of a Run: the data file N "data.txt" and its companion
// N "databak.txt" (N the Group name) that the item workers append a record to
// for every row of a select, and the conversion of a formula result file
// (label "=" value lines) into its fixed-width "fmt" form.
//
// Record bytes (all line breaks on disk are CR LF):
//   data record       CR LF, 20-byte title, ":", values
//   companion record  CR LF, "TITLE:", Item description, CR LF, 20-byte title, ":", values
// where values is, for each column, the value's text right-aligned with spaces
// to at least 15 bytes (an empty value or NULL as "0"), each followed by ",".
//
// Concurrency: the writers may run on several item workers at once. Each call
// holds the mutex it is given (a RunGroup's DataFileMutex when it writes the
// RunGroup's files) from opening the two files to closing them, so the records
// of one select are contiguous. They never take RunMutex and must not be
// called while it is held.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zel/fd.h"

namespace zel {

class ResultSet;

// Writing a result file failed (the system refused bytes: disk full, I/O
// error). The item worker reports it as it reports a failed fetch.
class ResultWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file opened for appending in text mode: every "\n" given to Write becomes CR LF
// on disk; every other byte is written unchanged. Output is buffered and
// written in large blocks. Not safe for concurrent use.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();  // closes; a failure at that point is swallowed
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens path for appending, creating it when missing. False when it cannot
  // be opened.
  bool Open(const std::filesystem::path& path);
  bool IsOpen() const noexcept { return fd_.valid(); }
  // Throws ResultWriteError when the buffered bytes cannot be written.
  void Write(std::string_view text);
  // Appends bytes already in the stored form (each line break CR LF), as
  // they are. Throws as Write.
  void WriteStored(std::string_view bytes);
  // Writes what is buffered and closes. Throws ResultWriteError when that
  // fails (the file is closed all the same). Safe to call when closed.
  void Close();

 private:
  void Flush();
  UniqueFd fd_;
  std::string buffer_;
};

// A Group's file inside a result folder: the Group's name (GBK) followed by
// suffix, converted to the file system's encoding.
std::filesystem::path GroupFilePath(const std::filesystem::path& resultFolder,
                                    std::string_view groupName, std::string_view suffix);
// The two files of a Group inside a result folder.
std::filesystem::path DataFilePath(const std::filesystem::path& resultFolder,
                                   std::string_view groupName);  // N "data.txt"
std::filesystem::path CompanionFilePath(const std::filesystem::path& resultFolder,
                                        std::string_view groupName);  // N "databak.txt"

// Appends the values text of the result set's current row to out: each
// column's text right-aligned to 15 bytes ("0" for empty and NULL), then ",".
void AppendValuesText(const ResultSet& rs, std::string& out);

// Appends one data record and one companion record. The title field is 20
// spaces overwritten by the first min(20, size) bytes of title (a cut may
// split a double-byte character, as the format allows).
void WriteRecord(AppendFile& dataFile, AppendFile& companionFile, std::string_view values,
                 std::string_view description, std::string_view title);

// Writes every row of an open result set as one record each, from the current
// row to the end: titled with the Item name for a one-row result, and with the
// Item name followed by "(k)" for every row of a longer one. Files are
// resultFolder/N "data.txt" and N "databak.txt"; when either cannot be opened
// the rows are not written (and not read). Holds dataFileMutex from opening
// the files to closing them.
// Throws DatabaseError when reading the result set fails and ResultWriteError
// when writing fails; the records written before stay in the files.
void WriteResultRows(ResultSet& rs, std::string_view description, std::string_view itemName,
                     std::string_view groupName, const std::filesystem::path& resultFolder,
                     std::mutex& dataFileMutex);

// Group-by Item with fixed return rows: reads the whole result set first
// (without the mutex), then writes exactly one record per label of `labels`
// (labels each followed by ","; a last label without "," is ignored), in label
// order, titled Item name "(k)" with k counting the labels from 1. A label's
// record is the first result row whose value in column labelColumn (counting
// from 1) equals the label right-aligned to 15 bytes, compared without regard
// to the case of ASCII letters (double-byte characters compared whole); a label
// without such a row gets a row of "0" values with the label in labelColumn.
// Errors as WriteResultRows.
void WriteReturnRows(ResultSet& rs, std::string_view description, std::string_view itemName,
                     std::string_view groupName, int labelColumn, std::string_view labels,
                     const std::filesystem::path& resultFolder, std::mutex& dataFileMutex);

// What an item worker knows of the Item whose select it hands over (the
// columns of its RunQueue row).
struct SelectResultItem {
  std::string_view itemName;     // column 1
  std::string_view description;  // column 5
  std::string_view groupName;    // column 8
  int type = 0;                  // column 9: 1 = group-by Item with fixed return rows
  int labelColumn = 0;           // column 10 (sql_index), counting from 1
  int returnRowCount = 0;        // column 11 (sql_rowscount)
  std::string_view rowLabels;    // column 12 (sql_rowval), labels each followed by ","
  int columnCount = 0;           // column 2; informational, the writers count the result's columns
};

// The choice of the item worker: WriteReturnRows when type is 1 and the return
// row count is not 0, WriteResultRows otherwise. Errors as the writers.
void WriteSelectResult(ResultSet& rs, const SelectResultItem& item,
                       const std::filesystem::path& resultFolder, std::mutex& dataFileMutex);

// Converts the file at path (lines of label, separator, value) into the file
// named like it without its last 4 characters followed by "fmt.txt" (appended
// to): each line with the separator becomes the label cut or padded to
// labelWidth bytes, "=", and the value right-aligned to valueWidth characters
// together with the line break that ended it, then the line breaks removed (so
// a value from a line that had a line break stands in valueWidth - 1
// characters). Lines without the separator are skipped; source lines are read
// in pieces of at most 999 bytes; the aligned value is cut to 99 bytes (never
// inside a double-byte character). The source is deleted on success.
// Returns 0; -1 when the target cannot be opened or written (the source then
// stays); -2 when the source cannot be opened; -3 when a width is above 100
// (or negative).
int FormatResultFile(const std::filesystem::path& path, char separator, int labelWidth,
                     int valueWidth);

}  // namespace zel
