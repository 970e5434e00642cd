// Whole-file helpers. Text files of the system are written with CR LF line
// ends, byte for byte: every "\n" given becomes "\r\n" on disk (a "\r\n"
// already present is kept as it is, never doubled).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// "\n" -> "\r\n" (an existing "\r\n" stays).
std::string ToCrLf(std::string_view text);

// Reads the whole file; false when it cannot be opened.
bool ReadWholeFile(const std::filesystem::path& p, std::string& out);

// Writes bytes exactly (binary), replacing the file. False on any failure.
bool WriteWholeFile(const std::filesystem::path& p, std::string_view bytes);

// Writes bytes to a temporary file beside p, flushes it to disk and renames it
// over p, so that p is always either the old or the new content.
bool ReplaceFileAtomically(const std::filesystem::path& p, std::string_view bytes);

// Appends text in text mode ("\n" -> "\r\n"). False when it cannot be opened.
bool AppendTextFile(const std::filesystem::path& p, std::string_view text);

// Writes text in text mode, replacing the file.
bool WriteTextFile(const std::filesystem::path& p, std::string_view text);

// One line of content, as a text-mode read gives it.
struct TextLine {
  std::string_view text;  // without its "\n" and a "\r" before it
  bool ended;             // false for a last line without a "\n"
  std::size_t next;       // where the line after it starts
};

// The line that starts at pos (below content.size()): the bytes up to the
// next "\n", or to the end of content when there is none.
inline TextLine LineAt(std::string_view content, std::size_t pos) {
  const std::size_t nl = content.find('\n', pos);
  if (nl == std::string_view::npos) return {content.substr(pos), false, content.size()};
  std::size_t end = nl;
  if (end > pos && content[end - 1] == '\r') --end;
  return {content.substr(pos, end - pos), true, nl + 1};
}

// Splits file content into lines without their line ends ("\r\n" or "\n").
// A last line without a line end is included, less a final "\r"; a final line
// end adds no line.
std::vector<std::string> SplitLines(std::string_view content);

}  // namespace zel
