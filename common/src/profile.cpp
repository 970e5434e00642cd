// The profile-file layer: see profile.h.
#include "zel/profile.h"

#include "zel/fields.h"
#include "zel/gbk.h"
#include "zel/textfile.h"

namespace zel {
namespace {

// "[name]" (spaces allowed around) -> name; false for other lines.
bool SectionName(std::string_view line, std::string_view& name) {
  std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  // Text after the closing bracket is ignored, so "[Main] x" still names the section "Main".
  std::size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// "key=value" -> key, value (both trimmed); false for lines without "=".
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  // Splits at the first "=", so the value may contain more of them: "a=b=c" gives key "a" and
  // value "b=c".
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return !key.empty();
}

}  // namespace

bool Profile::Load(const std::filesystem::path& path) {
  // Kept even when the read fails, so that a later Save() can create the file.
  path_ = path;
  std::string content;
  if (!ReadWholeFile(path, content)) {
    lines_.clear();
    finalNewline_ = true;
    finalCarriageReturn_ = false;
    return false;
  }
  Parse(content);
  return true;
}

void Profile::Parse(std::string_view content) {
  lines_ = SplitLines(content);
  // Empty content counts as ended, so the first lines added to a new profile get a final line end.
  finalNewline_ = content.empty() || content.back() == '\n';
  // A bare carriage return at the very end is no line end, and no part of
  // the last line's value either: it is written back as it was.
  finalCarriageReturn_ = !finalNewline_ && content.back() == '\r';
}

// The one lookup behind Get, GetInt, Has and Set. Besides the key's line it reports where the
// section starts and where its last key stands, which Set needs to place a new key; -1 means not
// found. The value is a view into lines, valid only until the lines change.
static bool FindKey(const std::vector<std::string>& lines, std::string_view section,
                    std::string_view key, std::string_view* value, long* sectionLine,
                    long* lastKeyLine, long* keyLine) {
  bool in = false;
  bool found = false;
  *sectionLine = -1;
  *lastKeyLine = -1;
  *keyLine = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (SectionName(lines[i], name)) {
      if (found) break;  // only the first section of that name counts
      in = AsciiIEquals(name, section);
      if (in) {
        // Starting lastKeyLine at the header makes the first key of an empty section go directly
        // below it.
        found = true;
        *sectionLine = static_cast<long>(i);
        *lastKeyLine = static_cast<long>(i);
      }
      continue;
    }
    if (!in) continue;
    std::string_view k, v;
    if (KeyValue(lines[i], k, v)) {
      *lastKeyLine = static_cast<long>(i);
      // The first of several equal keys wins, but the scan goes on, because lastKeyLine must still
      // reach the section's end.
      if (*keyLine < 0 && AsciiIEquals(k, key)) {
        *keyLine = static_cast<long>(i);
        if (value) *value = v;
      }
    }
  }
  return *keyLine >= 0;
}

std::string Profile::Get(std::string_view section, std::string_view key, std::string_view def,
                         std::size_t width) const {
  std::string_view v;
  long s, l, k;
  if (!FindKey(lines_, section, key, &v, &s, &l, &k)) return Fit(def, width);
  return Fit(v, width);
}

bool Profile::Has(std::string_view section, std::string_view key) const {
  long s, l, k;
  return FindKey(lines_, section, key, nullptr, &s, &l, &k);
}

int Profile::GetInt(std::string_view section, std::string_view key, int def) const {
  std::string_view v;
  long s, l, k;
  if (!FindKey(lines_, section, key, &v, &s, &l, &k)) return def;
  std::string_view t = Trim(v);
  // Requires a digit after an optional sign, so that "abc" or "-" gives def and not the 0
  // LeadingInt would return. "12abc" gives 12.
  std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  if (i >= t.size() || t[i] < '0' || t[i] > '9') return def;
  return LeadingInt(t);
}

// Changes the lines in memory only; nothing reaches the disk until Save or SaveAs. Three cases
// follow in order: the key exists, only its section exists, or neither does.
void Profile::Set(std::string_view section, std::string_view key, std::string_view value,
                  std::string_view markerPrefix) {
  std::string line = std::string(key) + "=" + std::string(value);
  long s, last, k;
  if (FindKey(lines_, section, key, nullptr, &s, &last, &k)) {
    // The key keeps the spelling it has in the file.
    std::string_view stored, old;
    KeyValue(lines_[static_cast<std::size_t>(k)], stored, old);
    // The new string is complete before it is assigned, so stored, a view into the old line, is
    // still valid while it is read. Spaces around the key and "=" are dropped: "Key = 1" set to 2
    // becomes "Key=2".
    lines_[static_cast<std::size_t>(k)] = std::string(stored) + "=" + std::string(value);
    return;
  }
  if (s >= 0) {
    // With the header at index 4, keys at 5 and 6 and a blank line at 7, the new line goes in at 7
    // and the blank line stays behind the section.
    lines_.insert(lines_.begin() + last + 1, line);
    return;
  }
  std::size_t at = lines_.size();
  if (!markerPrefix.empty()) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      // The marker must stand at the very start of the line and in the same case; an indented
      // marker does not match.
      if (lines_[i].compare(0, markerPrefix.size(), markerPrefix) == 0) {
        at = i;
        break;
      }
    }
  }
  // A section added at the end gets a final line end, which also stops Text() from writing a bare
  // carriage return that ended the old content.
  if (at == lines_.size() && !finalNewline_) finalNewline_ = true;
  // Header and key go in together, so the key is directly under its new section.
  lines_.insert(lines_.begin() + static_cast<long>(at), {"[" + std::string(section) + "]", line});
}

std::string Profile::Text() const {
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    // Lines are always separated, but the last one gets a line end only if the content had one or
    // Set turned it on.
    if (i + 1 < lines_.size() || finalNewline_) out += "\r\n";
  }
  if (!finalNewline_ && finalCarriageReturn_) out += '\r';
  return out;
}

bool Profile::Save() const { return SaveAs(path_); }

bool Profile::SaveAs(const std::filesystem::path& path) const {
  return ReplaceFileAtomically(path, Text());
}

std::string ReadProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key, std::string_view def, std::size_t width) {
  Profile p;
  p.Load(file);
  return p.Get(section, key, def, width);
}

int ReadProfileInt(const std::filesystem::path& file, std::string_view section,
                   std::string_view key, int def) {
  Profile p;
  p.Load(file);
  return p.GetInt(section, key, def);
}

bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value,
                        std::string_view markerPrefix) {
  Profile p;
  // The result is not checked: a missing file leaves an empty profile, and SaveAs then creates the
  // file.
  p.Load(file);
  p.Set(section, key, value, markerPrefix);
  return p.SaveAs(file);
}

}  // namespace zel
