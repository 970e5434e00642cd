// The profile-file layer: files of sections in square brackets and key=value
// lines, as the settings file, the item files and the user file use them.
//
// Reading looks a key up by section and key name anywhere in the file (names
// compared case-insensitively for ASCII, surrounding spaces ignored); the
// first matching section and key win. Writing changes only the line of that
// key: every other line is kept byte for byte. A key missing from an existing
// section is added after the section's last key line; a missing section is
// created before the marker line (the first line beginning with "end", when a
// marker is given), else at the end of the file. Lines are written with CR LF.
//
// Not safe for concurrent use of one object; separate objects are independent.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

class Profile {
 public:
  Profile() = default;

  // Parses the file; a missing or unreadable file gives an empty profile
  // (returns false then). The path is kept for Save().
  bool Load(const std::filesystem::path& path);
  // Parses text (for tests and in-memory use).
  void Parse(std::string_view content);

  // The value of key in section, cut to width - 1 bytes; def when missing.
  std::string Get(std::string_view section, std::string_view key, std::string_view def = "",
                  std::size_t width = 4096) const;
  // The value read by its leading digits; def when the key is missing or has
  // no leading digits.
  int GetInt(std::string_view section, std::string_view key, int def = 0) const;
  bool Has(std::string_view section, std::string_view key) const;

  // Sets key in section (see the file comment for where new lines go).
  // markerPrefix: a section that does not exist is created before the first
  // line beginning with this text; empty means at the end.
  void Set(std::string_view section, std::string_view key, std::string_view value,
           std::string_view markerPrefix = "end");

  // The content as bytes, lines ended by CR LF (lines kept as read).
  std::string Text() const;
  // Writes Text() to the loaded path (or to path) atomically.
  bool Save() const;
  bool SaveAs(const std::filesystem::path& path) const;

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::filesystem::path path_;
  std::vector<std::string> lines_;  // without line ends
  bool finalNewline_ = true;
  bool finalCarriageReturn_ = false;  // the text ends in a bare "\r"
};

// One-call forms that read or update the file itself (the Windows profile
// functions' shape). WriteProfileString returns false when the file cannot be
// written; a missing file is created.
std::string ReadProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key, std::string_view def, std::size_t width);
int ReadProfileInt(const std::filesystem::path& file, std::string_view section,
                   std::string_view key, int def);
bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value,
                        std::string_view markerPrefix = "end");

}  // namespace zel
