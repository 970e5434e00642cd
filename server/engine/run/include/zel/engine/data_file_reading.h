// Reading of a Group's data file for the formula engine: the first line that
// holds each title, found in one pass, and the values of a line.
//
// A DataFileReading object is for one thread.
#pragma once

#include <cstddef>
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
  // Calls each(index, line) for every line of 10 or more characters, in
  // order, until it returns false.
  template <typename F>
  void ForEachLine(F&& each) const;
  int Scan(std::string_view title) const;
  void Keep(int index, std::string_view line) const;

  bool loaded_ = false;
  bool inMemory_ = false;
  std::filesystem::path path_;
  std::string content_;
  std::vector<std::string_view> lines_;  // bytes in memory: the lines of 10 or more characters
  mutable std::unordered_map<std::string, int> first_;
  mutable std::unordered_map<int, std::string> kept_;  // a file: the lines that answered
};

// The value that reference "title.N" names in a data line: the N-th value
// after the line's first ":", spaces trimmed; empty when there is none.
std::string ReferenceValue(std::string_view line, int column);

}  // namespace zel
