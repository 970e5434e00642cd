// Readers of fetched "datafmt.txt" and "opfmt.txt" files.
//
// Lines are read whole, however long: a data record of many columns is longer
// than any fixed line buffer, and a cut line would lose its last values. A
// value is returned whole as well.
#include "zel/client/result_files.h"

#include <fstream>

#include "zel/fields.h"
#include "zel/gbk.h"

namespace zel::client {

namespace {

// Blanks around a line or a value: spaces, tabs and the line end.
constexpr std::string_view kBlanks = " \t\r\n";

constexpr std::size_t kTitleWidth = 20;
constexpr std::size_t kKeyWidth = kTitleWidth + 1;  // the title and ":"

}  // namespace

std::string ReadItemText(const std::filesystem::path& file, const std::string& item, int row,
                         int column) {
  return FindItemText(file, item, row, column).value_or("");
}

std::optional<std::string> FindItemText(const std::filesystem::path& file, const std::string& item,
                                        int row, int column) {
  std::ifstream in(file, std::ios::binary);
  if (!in || column < 1) return std::nullopt;
  std::string raw;
  while (std::getline(in, raw)) {
    std::string_view line = Trim(raw, kBlanks);
    if (line.size() < kKeyWidth) continue;
    std::string_view title = line.substr(0, kTitleWidth);
    std::size_t paren = GbkFind(title, '(');
    // The name part: up to "(" when the title has one, else the title without
    // the spaces it was padded with.
    std::string_view name =
        paren == npos ? title.substr(0, title.find_last_not_of(' ') + 1) : title.substr(0, paren);
    if (name != item) continue;

    if (paren == npos) {
      // A one-row result: its only row is row 1, and no later line can be
      // another row of the same select.
      if (row != 1) return std::nullopt;
    } else {
      std::string_view number = title.substr(paren + 1);
      std::size_t close = GbkFind(number, ')');
      if (close != npos) number = number.substr(0, close);
      if (LeadingInt(number) != row) continue;
    }

    std::string_view values = line.substr(kKeyWidth);
    std::size_t start = 0;
    int index = 1;
    while (true) {
      std::size_t comma = GbkFind(values, ',', start);
      if (comma == npos) break;
      if (index == column) return std::string(Trim(values.substr(start, comma - start), kBlanks));
      start = comma + 1;
      ++index;
    }
    // Fewer values than asked for: this line does not answer.
  }
  return std::nullopt;
}

std::string ReadOpResult(const std::filesystem::path& file, const std::string& name) {
  return FindOpResult(file, name).value_or("");
}

std::optional<std::string> FindOpResult(const std::filesystem::path& file,
                                        const std::string& name) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::optional<std::string> result;
  std::string raw;
  while (std::getline(in, raw)) {
    std::size_t eq = GbkFind(raw, '=');
    if (eq == npos) continue;
    std::string_view sv(raw);
    if (Trim(sv.substr(0, eq), kBlanks) == name)
      result = std::string(Trim(sv.substr(eq + 1), kBlanks));
  }
  return result;
}

}  // namespace zel::client
