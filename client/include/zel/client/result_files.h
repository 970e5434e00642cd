// Readers of fetched result files: one value of an Item from a Group's
// "datafmt.txt" and one formula result from its "opfmt.txt". They touch no
// network and keep no state; safe for concurrent use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zel::client {

// The column-th value (from 1) of row `row` of Item `item` in a data file:
// lines whose 20-byte title names the Item ("item" alone for a one-row
// result, "item(k)" for row k), the values after the 21-byte key each
// followed by ",", blanks trimmed. Empty when the file cannot be read or the
// value is not there.
std::string ReadItemText(const std::filesystem::path& file, const std::string& item, int row,
                         int column);
// The same, with nullopt where ReadItemText gives an empty text because the
// file or the value is not there (an empty value found gives "").
std::optional<std::string> FindItemText(const std::filesystem::path& file, const std::string& item,
                                        int row, int column);

// The value of the last line "label=value" whose trimmed label equals name in
// a formula result file; empty when none.
std::string ReadOpResult(const std::filesystem::path& file, const std::string& name);
// The same, nullopt when no line has that label.
std::optional<std::string> FindOpResult(const std::filesystem::path& file, const std::string& name);

}  // namespace zel::client
