// Markers in template text and the values they name: marker syntax and
// scanning, the table of values read from a data file and a formula result
// file, and the resolver that turns a marker into its replacement text.
// Private to the office library.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zel/encoding.h"

namespace zel::office {

// Width of the title field of a data record and of the label field of a
// formula result line.
inline constexpr std::size_t kTitleWidth = 20;
// Longest marker content looked for; a longer "${...}" is plain text.
inline constexpr std::size_t kMaxMarkerContent = 128;

struct Marker {
  bool result = false;  // ${=label} when true, ${title.N} otherwise
  std::string name;     // the title or the label, as written
  int column = 0;       // N, from 1 (0 for a result)
};

// Parses the text between "${" and "}". False when it is no marker: then the
// text stays as it is in the document. "=label" needs a label; "title.N" needs
// a title and a decimal N after the last "." (N = 0 parses, and is reported
// as a bad column when looked up). The syntax is plain ASCII, so the same
// parse serves GBK and UTF-8 text.
bool ParseMarker(std::string_view content, Marker& m);

// One marker found in a text: [begin, end) is the whole "${...}" (or
// "$${...}" when escaped), [contentBegin, contentEnd) its content.
struct MarkerHit {
  std::size_t begin = 0, end = 0;
  std::size_t contentBegin = 0, contentEnd = 0;
  bool escaped = false;  // "$${...}": stands for the literal text "${...}"
};

// Every marker of text, left to right. gbk: the text is GBK and is scanned
// by whole characters (a trail byte may equal "{" or "}"); otherwise UTF-8.
std::vector<MarkerHit> ScanMarkers(std::string_view text, bool gbk);

// True for a value that an Excel cell may hold as a number: an optional "-"
// or "+", digits with at most one ".", an optional exponent; a leading zero
// only directly before "." or alone, so codes such as "007" stay text.
bool IsNumberText(std::string_view v);

// value with & < > " ' as HTML character references.
std::string HtmlEscape(std::string_view value);

// The 20-byte key of a title or label: its first 20 bytes, padded with spaces.
std::string TitleKey(std::string_view name);

// Values of the records and results that the markers of one document need.
// Reading keeps only what was asked for, so memory follows the template, not
// the size of the data file. Not safe for concurrent use.
class ValueTable {
 public:
  // Asks for the record or result the marker names (GBK).
  void Need(const Marker& m);

  // Reads the asked-for records of a data file (first record of a title
  // wins). False with a message when the file cannot be read.
  bool LoadData(const std::filesystem::path& file, std::string& error);
  // Reads the asked-for lines of a formula result file; false with a message
  // when it cannot be read (then results stay unknown).
  bool LoadResults(const std::filesystem::path& file, std::string& error);
  void SetNoResults() { haveResults_ = false; }

  // The value a marker names (GBK, spaces trimmed), or false with the reason.
  bool Lookup(const Marker& m, std::string& value, std::string& why) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Found {
    bool present = false;
    std::string values;
  };
  using Table = std::unordered_map<std::string, Found, Hash, std::equal_to<>>;

  bool Load(const std::filesystem::path& file, char separator, Table& table, std::string& error);

  Table records_;
  Table results_;
  bool haveResults_ = true;
};

// Turns markers into replacement text for one document. In collecting mode it
// only tells the table what the document needs. Not safe for concurrent use.
class MarkerResolver {
 public:
  // utf8: the document's text is UTF-8 (Office Open XML, a UTF-8 web page),
  // otherwise GBK.
  MarkerResolver(ValueTable& table, GbkUtf8Codec& codec, bool utf8);

  void SetCollecting(bool collecting) { collecting_ = collecting; }
  bool collecting() const { return collecting_; }

  struct Replacement {
    std::string text;      // in the document's encoding, not escaped
    bool value = false;    // text is a value (not a literal or a placeholder)
    bool numeric = false;  // ... that IsNumberText accepts
  };
  // The text that replaces a hit whose content is given (in the document's
  // encoding): the value, the literal "${...}" of an escaped hit, or the
  // placeholder "#?{content}" when the marker names nothing (one problem
  // line is noted per distinct marker).
  Replacement Resolve(std::string_view content, bool escaped);

  // Problem lines noted so far (at most kMaxProblemLines, then one line that
  // counts the rest), and the number of placeholders written.
  std::vector<std::string> ProblemLines() const;
  int unresolved() const { return unresolved_; }

  static constexpr int kMaxProblemLines = 20;

 private:
  ValueTable& table_;
  GbkUtf8Codec& codec_;
  bool utf8_;
  bool collecting_ = false;
  int unresolved_ = 0;
  std::unordered_set<std::string> seen_;
  std::vector<std::string> problems_;
  int moreProblems_ = 0;
};

// text with every marker replaced through the resolver; replacement values
// pass through escape (when given), the rest of the bytes stay as they are.
std::string ReplaceMarkers(std::string_view text, bool gbk, MarkerResolver& resolver,
                           std::string (*escape)(std::string_view));

}  // namespace zel::office
