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
#include <vector>

namespace zel {

// A data file (N "data.txt" format) for ReferenceBatch: its lines of at
// least 10 characters, in order. A file is streamed, so memory does not grow
// with the file; bytes held in memory are split into lines once.
class DataFileReading {
 public:
  // Remembers the file; false when it cannot be read (then every reference
  // stays unresolved).
  bool Load(const std::filesystem::path& path);
  // Reads from bytes held in memory.
  void LoadBytes(std::string content);
  bool loaded() const { return loaded_; }

 private:
  friend class ReferenceBatch;

  // Calls each(index, line) for every line of 10 or more characters, in
  // order, until it returns false.
  template <typename F>
  void ForEachLine(F&& each) const;

  bool loaded_ = false;
  bool inMemory_ = false;
  std::filesystem::path path_;
  std::string content_;
  std::vector<std::string_view> lines_;  // bytes in memory: the lines of 10 or more characters
};

// A batch of references "title.N" answered in one pass over a data file. The
// value of each is the one ReferenceValueView gives on the first line that
// contains the title at a character boundary, as a scan from the top of the
// file finds it. Only the titles and the values are kept,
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

// The value that reference "title.N" names in a data line, as a view into
// the line: the N-th value after the line's first ":", spaces trimmed; empty
// when there is none.
std::string_view ReferenceValueView(std::string_view line, int column);

}  // namespace zel
