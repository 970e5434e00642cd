// Marker syntax, the value table read from the result files, and the resolver.
#include "markers.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "zel/fs_name.h"
#include "zel/gbk.h"

namespace zel::office {

// Splits the text between "${" and "}" into a Marker. Every failing path returns before m is
// written, so m keeps its old state when the result is false. A leading "=" makes all the rest a
// label, dots included.
bool ParseMarker(std::string_view content, Marker& m) {
  if (content.empty()) return false;
  if (content[0] == '=') {
    if (content.size() < 2) return false;
    m.result = true;
    m.name.assign(content.substr(1));
    m.column = 0;
    return true;
  }
  // "." and digits never occur inside a GBK or UTF-8 multi-byte character, so
  // the last byte "." is the last character ".".
  std::size_t dot = content.rfind('.');
  // The last dot divides title from column, so "a.b.2" is title "a.b", column 2. Both sides must
  // be non-empty: ".2" and "a." are refused.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= content.size()) return false;
  std::string_view digits = content.substr(dot + 1);
  // Six digits keep n at 999999 or less, so the sum below cannot overflow an int. Column 0 passes
  // here and is turned down in Lookup, where it gets a message of its own.
  if (digits.size() > 6) return false;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  m.result = false;
  m.name.assign(content.substr(0, dot));
  m.column = n;
  return true;
}

namespace {

// Position of the "}" that closes content starting at from, or npos when the
// content is too long or holds a character no marker may hold.
std::size_t FindClose(std::string_view text, std::size_t from, bool gbk) {
  // In GBK the second byte of a character can have the value of "{" or "}", so the walk goes by
  // whole characters. UTF-8 can go byte by byte, since the bytes of its multi-byte characters are
  // all 0x80 or above.
  std::size_t i = from;
  while (i < text.size() && i - from <= kMaxMarkerContent) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = gbk ? GbkCharLen(text, i) : 1;
    if (len == 1) {
      if (c == '}') return i;
      if (c == '{' || c == '<' || c == '>' || c == '\r' || c == '\n' || c == '$') {
        return std::string_view::npos;
      }
    }
    i += len;
  }
  return std::string_view::npos;
}

}  // namespace

// Finds the markers from left to right. Hits never overlap, because the search resumes behind the
// closing brace, and each holds content that ParseMarker accepted.
std::vector<MarkerHit> ScanMarkers(std::string_view text, bool gbk) {
  std::vector<MarkerHit> hits;
  std::size_t p = 0;
  // "$" (0x24) is never part of a double-byte GBK or UTF-8 character, so any
  // "$" byte is a character boundary and the byte after it starts a character.
  while (p < text.size()) {
    const void* found = std::memchr(text.data() + p, '$', text.size() - p);
    if (!found) break;
    p = static_cast<const char*>(found) - text.data();
    // "$${a.1}" is an escaped marker: the hit begins at the first "$", while the content begins
    // after the brace.
    bool escaped = p + 2 < text.size() && text[p + 1] == '$' && text[p + 2] == '{';
    std::size_t open = escaped ? p + 2 : p + 1;
    if (open < text.size() && text[open] == '{') {
      std::size_t close = FindClose(text, open + 1, gbk);
      Marker m;
      if (close != std::string_view::npos &&
          ParseMarker(text.substr(open + 1, close - open - 1), m)) {
        hits.push_back({p, close + 1, open + 1, close, escaped});
        p = close + 1;
        continue;
      }
    }
    // Moves on by just one byte, so a marker inside a broken one is still found: in "${${a.1}" the
    // first "$" fails and the second gives a hit.
    p += 1;
  }
  return hits;
}

// Accepts an optional sign, digits with an optional fraction, and an optional exponent, and
// nothing else: "-0.5", ".5" and "1e3" pass, "1,000" and empty text do not.
bool IsNumberText(std::string_view v) {
  std::size_t i = 0;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
  std::size_t intStart = i;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
  std::size_t intDigits = i - intStart;
  std::size_t fracDigits = 0;
  if (i < v.size() && v[i] == '.') {
    ++i;
    std::size_t f = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    fracDigits = i - f;
  }
  if (intDigits + fracDigits == 0) return false;
  // A leading zero before further digits marks a code rather than a quantity: "007" stays text,
  // "0" and "0.7" are numbers.
  if (intDigits > 1 && v[intStart] == '0') return false;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    std::size_t e = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    if (i == e) return false;
  }
  return i == v.size();
}

// Works byte by byte for GBK as well as UTF-8, because the five escaped characters lie below 0x40,
// where no second byte of a double-byte GBK character falls.
std::string HtmlEscape(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Cuts or pads with spaces to the fixed title width of the files, so that keys compare equal to
// the raw title bytes of a line. Names that agree in their first kTitleWidth bytes share one key.
std::string TitleKey(std::string_view name) {
  std::string key(name.substr(0, kTitleWidth));
  key.resize(kTitleWidth, ' ');
  return key;
}

// Registers a wanted title or label; Load keeps values for registered keys alone, so this must
// come first. The column is not part of the key: "${A.1}" and "${A.2}" share one entry.
void ValueTable::Need(const Marker& m) {
  Table& t = m.result ? results_ : records_;
  t.try_emplace(TitleKey(m.name));
}

bool ValueTable::Load(const std::filesystem::path& file, char separator, Table& table,
                      std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!f) {
    error = "cannot read " + GbkPathText(file);
    return false;
  }
  std::size_t wanted = table.size();
  // Tested after the open, so that an unreadable file is reported even when no marker needs it.
  if (wanted == 0) return true;
  // Read in blocks and look at each line: the key is its first 20 bytes, the
  // separator stands right after them. A line longer than the block is kept
  // whole in carry until its end comes.
  std::string carry;
  std::vector<char> block(64 << 10);
  std::size_t filled = 0;
  auto takeLine = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() <= kTitleWidth || line[kTitleWidth] != separator) return;
    auto it = table.find(line.substr(0, kTitleWidth));
    // The first line with a given title wins; later duplicates are ignored.
    if (it == table.end() || it->second.present) return;
    it->second.present = true;
    it->second.values.assign(line.substr(kTitleWidth + 1));
    ++filled;
  };
  for (;;) {
    std::size_t n = std::fread(block.data(), 1, block.size(), f.get());
    if (n == 0) break;
    std::string_view chunk(block.data(), n);
    std::size_t start = 0;
    for (;;) {
      const void* nl = std::memchr(chunk.data() + start, '\n', chunk.size() - start);
      if (!nl) break;
      std::size_t end = static_cast<const char*>(nl) - chunk.data();
      if (!carry.empty()) {
        carry.append(chunk.substr(start, end - start));
        takeLine(carry);
        carry.clear();
      } else {
        takeLine(chunk.substr(start, end - start));
      }
      start = end + 1;
      // Stops as soon as every wanted key has its line; the rest of the file is not read.
      if (filled == wanted) return true;
    }
    carry.append(chunk.substr(start));
  }
  // fread gives 0 both at the end and on an error, so the two are told apart here, before an
  // unfinished line in carry could be taken as complete.
  if (std::ferror(f.get())) {
    error = "cannot read " + GbkPathText(file);
    return false;
  }
  // The last line may lack its line end.
  if (!carry.empty()) takeLine(carry);
  return true;
}

bool ValueTable::LoadData(const std::filesystem::path& file, std::string& error) {
  return Load(file, ':', records_, error);
}

// Remembers the outcome, so that Lookup can tell a missing result file from a missing label.
bool ValueTable::LoadResults(const std::filesystem::path& file, std::string& error) {
  haveResults_ = Load(file, '=', results_, error);
  return haveResults_;
}

bool ValueTable::Lookup(const Marker& m, std::string& value, std::string& why) const {
  if (m.result) {
    if (!haveResults_) {
      why = "no formula results";
      return false;
    }
    auto it = results_.find(TitleKey(m.name));
    if (it == results_.end() || !it->second.present) {
      why = "no formula result labelled \"" + m.name + "\"";
      return false;
    }
    value.assign(Trim(it->second.values, " "));
    return true;
  }
  if (m.column < 1) {
    why = "columns count from 1";
    return false;
  }
  auto it = records_.find(TitleKey(m.name));
  if (it == records_.end() || !it->second.present) {
    why = "no record titled \"" + m.name + "\"";
    return false;
  }
  // Values are each followed by ","; a value is never split inside a
  // double-byte character.
  std::vector<std::string> values = GbkSplit(it->second.values, ',', true);
  if (static_cast<std::size_t>(m.column) > values.size()) {
    why = "record \"" + m.name + "\" has " + std::to_string(values.size()) + " values";
    return false;
  }
  value.assign(Trim(values[m.column - 1], " "));
  return true;
}

MarkerResolver::MarkerResolver(ValueTable& table, GbkUtf8Codec& codec, bool utf8)
    : table_(table), codec_(codec), utf8_(utf8) {}

// Serves two passes: while collecting it registers the marker's key in the table, afterwards it
// looks the value up.
MarkerResolver::Replacement MarkerResolver::Resolve(std::string_view content, bool escaped) {
  Replacement r;
  // The default is the marker's own text with a single "$", which is how an escaped "$${a.1}"
  // comes out as "${a.1}".
  r.text = std::string("${").append(content).append("}");
  if (escaped) return r;
  std::string gbk;
  bool convertible = utf8_ ? codec_.ToGbk(content, gbk) : (gbk.assign(content), true);
  Marker m;
  ParseMarker(convertible ? std::string_view(gbk) : content, m);
  if (collecting_) {
    if (convertible) table_.Need(m);
    return r;
  }
  std::string value, why;
  if (!convertible) {
    why = "its text has characters outside GBK";
  } else if (table_.Lookup(m, value, why)) {
    r.value = true;
    // Tested before the next line, which may move value away.
    r.numeric = IsNumberText(value);
    r.text = utf8_ ? codec_.ToUtf8(value) : std::move(value);
    return r;
  }
  ++unresolved_;
  std::string key(content);
  // unresolved_ counts every occurrence, but each distinct marker is reported once, and beyond
  // kMaxProblemLines it is merely counted.
  if (seen_.insert(key).second) {
    if (problems_.size() < static_cast<std::size_t>(kMaxProblemLines)) {
      std::string shown = convertible ? gbk : std::string("?");
      problems_.push_back("marker ${" + shown + "} left unfilled: " + why);
    } else {
      ++moreProblems_;
    }
  }
  r.text = std::string("#?{").append(content).append("}");
  return r;
}

std::vector<std::string> MarkerResolver::ProblemLines() const {
  std::vector<std::string> lines = problems_;
  if (moreProblems_ > 0) {
    lines.push_back(std::to_string(moreProblems_) + " more markers left unfilled");
  }
  return lines;
}

// Run with the resolver collecting, this returns an empty string that is no document text; the
// replaced text comes from the later pass. escape may be null, and values then go in as they are.
std::string ReplaceMarkers(std::string_view text, bool gbk, MarkerResolver& resolver,
                           std::string (*escape)(std::string_view)) {
  std::vector<MarkerHit> hits = ScanMarkers(text, gbk);
  if (resolver.collecting()) {
    for (const MarkerHit& h : hits) {
      resolver.Resolve(text.substr(h.contentBegin, h.contentEnd - h.contentBegin), h.escaped);
    }
    return {};
  }
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t pos = 0;
  for (const MarkerHit& h : hits) {
    out.append(text.substr(pos, h.begin - pos));
    std::string_view content = text.substr(h.contentBegin, h.contentEnd - h.contentBegin);
    MarkerResolver::Replacement r = resolver.Resolve(content, h.escaped);
    // Values are escaped; the literal of an escaped marker and a placeholder
    // consist of the document's own bytes and stay as they were.
    out.append(r.value && escape ? escape(r.text) : r.text);
    pos = h.end;
  }
  // Copies what follows the last marker, or the whole text when there was none.
  out.append(text.substr(pos));
  return out;
}

}  // namespace zel::office
