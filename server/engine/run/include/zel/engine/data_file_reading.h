// Reading of a Group's data file for the formula engine: the first line that
// holds each title, found in one pass, and the values of a line.
//
// A DataFileReading or ReferenceBatch object is for one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zel {

// A data file (N "data.txt" format) read once. Answers, for a title, the first
// line of at least 10 characters that contains it (at a character boundary),
// exactly as a scan from the start of the file would, without rereading. A
// file is streamed: only the lines that answer a title are kept, so memory
// does not grow with the file.
class DataFileReading {
 public:
  // Remembers the file; false when it cannot be read (then every reference
  // stays unresolved).
  bool Load(const std::filesystem::path& path);
  // Reads from bytes held in memory (tests, the console's calculator).
  void LoadBytes(std::string content);
  bool loaded() const { return loaded_; }

  // Finds the first matching line of every title in one pass over the file.
  // Titles not prepared are found by a scan on first use and remembered.
  void Prepare(const std::vector<std::string>& titles);
  // The index of the first matching line, or -1.
  int FirstLineContaining(const std::string& title) const;
  // The text (without its line end) of a line that FirstLineContaining
  // returned; of any line for bytes in memory.
  std::string_view Line(int i) const;
  // The lines of 10 or more characters, for bytes in memory.
  std::size_t LineCount() const { return lines_.size(); }

 private:
  friend class ReferenceBatch;

  // Calls each(index, line) for every line of 10 or more characters, in
  // order, until it returns false.
  template <typename F>
  void ForEachLine(F&& each) const;
  int Scan(std::string_view title) const;
  void Keep(int index, std::string_view line) const;

  // Where a kept line lies in keptBytes_.
  struct Span {
    std::size_t offset, size;
  };

  bool loaded_ = false;
  bool inMemory_ = false;
  std::filesystem::path path_;
  std::string content_;
  std::vector<std::string_view> lines_;  // bytes in memory: the lines of 10 or more characters
  mutable std::unordered_map<std::string, int> first_;
  // A file: the lines that answered, one after another in one buffer.
  mutable std::string keptBytes_;
  mutable std::unordered_map<int, Span> kept_;
};

// A batch of references "title.N" answered in one pass over a data file. The
// value of each is the one ReferenceValue gives on the line that
// FirstLineContaining(title) finds. Only the titles and the values are kept,
// each in one buffer, so memory grows with the number of references, not
// with the size of the file or of its lines.
class ReferenceBatch {
 public:
  // Names no reference: what Add gives for a column below 1, which never
  // resolves.
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Room for this many references whose titles have this many bytes in all.
  void Reserve(std::size_t references, std::size_t titleBytes);
  // Registers a reference and returns the number that names it in Value().
  std::uint32_t Add(std::string_view title, int column);
  // Finds the values of all the references added, reading data once (a file
  // is streamed and left as soon as every title has been met).
  void Resolve(const DataFileReading& data);
  // The value of a reference; empty when it does not resolve (no line holds
  // the title, or the line has no such column) or before Resolve.
  std::string_view Value(std::uint32_t ref) const;

 private:
  struct Ref {
    std::uint32_t titleOffset, titleSize;  // in titleBytes_
    int column;
    std::uint32_t valueOffset = 0, valueSize = 0;  // in values_
  };

  std::string_view TitleOf(const Ref& r) const {
    return std::string_view(titleBytes_).substr(r.titleOffset, r.titleSize);
  }

  std::string titleBytes_;  // the titles of the references, one after another
  std::vector<Ref> refs_;
  std::string values_;
};

// The value that reference "title.N" names in a data line: the N-th value
// after the line's first ":", spaces trimmed; empty when there is none.
std::string ReferenceValue(std::string_view line, int column);
// The same, as a view into the line.
std::string_view ReferenceValueView(std::string_view line, int column);

}  // namespace zel
