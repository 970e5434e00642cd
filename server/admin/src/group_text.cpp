// The Group text format: see group_text.h.
#include "zel/admin/group_text.h"

#include <cstdio>
#include <map>

#include "zel/fs_name.h"
#include "zel/gbk.h"

namespace zel {

namespace {

// Converts a GroupText to line-based UTF-8 text and back. WriteGroupText puts each value on a "key
// value" line through Encode, and SQL and formulas into blocks closed by an end line.
// ReadGroupText walks the lines with one index shared with its block reader and fills the Item
// opened last, so order counts: the group line first, its settings and Variables before the first
// item. Encode and Decode must stay inverses, as must SplitExact and Join, or a Group changes on
// its way through.
const char kHeader[] = "# ZEL group";
const char kEndSql[] = "end sql";
const char kEndFormulas[] = "end formulas";

// Built on first use and shared by Encode and Decode.
const FsNameCodec& Utf8() {
  static const FsNameCodec codec("UTF-8");
  return codec;
}

// The pieces of s between the delimiters, the last one always included, so
// that joining them with the delimiter gives s back. GBK-aware.
std::vector<std::string> SplitExact(const std::string& s, const std::string& delimiter) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    // A plain byte search could cut a character in two: "~" is 0x7E, which is also a valid second
    // byte in GBK.
    std::size_t at = GbkFindStr(s, delimiter, from);
    if (at == npos) break;
    out.push_back(s.substr(from, at - from));
    from = at + delimiter.size();
  }
  // "a~" gives "a" and an empty piece, and an empty text gives one empty piece; Join needs both to
  // restore the text.
  out.push_back(s.substr(from));
  return out;
}

std::string Join(const std::vector<std::string>& pieces, const std::string& delimiter) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? delimiter : "") + pieces[i];
  return out;
}

void EscapeByte(std::string& out, unsigned char c) {
  char b[8];
  std::snprintf(b, sizeof b, "\\x%02X", c);
  out += b;
}

// GBK bytes to the file's UTF-8, escaping what is no printable character.
std::string Encode(const std::string& gbk) {
  std::string out;
  std::size_t i = 0;
  while (i < gbk.size()) {
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    // Doubled so that Decode can tell it from the start of an escape. A 0x5C that is the second
    // byte of a character does not get here, because whole characters are stepped over below.
    if (c == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (c < 0x80) {
      // Line breaks are escaped, so a value cannot spill onto a second line: 0x0A becomes \x0A. A
      // tab stays as it is.
      if (c < 0x20 && c != '\t')
        EscapeByte(out, c);
      else
        out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t n = GbkCharLen(gbk, i);
    std::optional<std::string> u = n == 2 ? Utf8().ToDisk(gbk.substr(i, 2)) : std::nullopt;
    // Used only if the UTF-8 leads back to the same two bytes. Otherwise the bytes are escaped, so
    // that Decode restores them exactly.
    if (u && Utf8().ToGbk(*u) == gbk.substr(i, 2)) {
      out += *u;
    } else {
      for (std::size_t k = 0; k < n; ++k) EscapeByte(out, static_cast<unsigned char>(gbk[i + k]));
    }
    i += n;
  }
  return out;
}

// Returns -1 for anything else, which Decode uses as its test. Lowercase is accepted although
// EscapeByte writes uppercase.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The file's UTF-8 back to GBK; nullopt for a character GBK lacks or a broken escape.
std::optional<std::string> Decode(const std::string& utf8) {
  std::string out, run;
  // Converts the UTF-8 gathered between two escapes in one go, so a multibyte character is not
  // split. Escaped bytes skip the codec and go straight to out.
  auto flush = [&]() -> bool {
    if (run.empty()) return true;
    std::optional<std::string> g = Utf8().ToGbk(run);
    if (!g) return false;
    out += *g;
    run.clear();
    return true;
  };
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '\\') {
      run += utf8[i];
      continue;
    }
    // The pending text goes out ahead of the escaped byte, or the two would change places.
    if (!flush()) return std::nullopt;
    if (i + 1 < utf8.size() && utf8[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < utf8.size() && utf8[i + 1] == 'x' && HexDigit(utf8[i + 2]) >= 0 &&
               HexDigit(utf8[i + 3]) >= 0) {
      // \x81 gives 8 * 16 + 1 = 129, the byte 0x81. Adding 3, plus the loop's own step, passes all
      // four characters.
      out += static_cast<char>(HexDigit(utf8[i + 2]) * 16 + HexDigit(utf8[i + 3]));
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  if (!flush()) return std::nullopt;
  return out;
}

// A block line: a line that reads as the block's end is written with its
// first letter escaped.
std::string BlockLine(const std::string& gbk, const char* end) {
  std::string e = Encode(gbk);
  // The line "end sql" becomes "\x65nd sql", which no longer equals the marker but decodes to the
  // same text. This works because both markers begin with "e", 0x65.
  if (e == end) e = "\\x65" + e.substr(1);
  return e;
}

void Put(std::string& out, const char* key, const std::string& gbkValue) {
  out += key;
  // Written even before an empty value. The reader splits at the first space only, so a value's
  // own leading spaces survive.
  out += ' ';
  out += Encode(gbkValue);
  out += '\n';
}

}  // namespace

// Keeps the text up to and including ";PWD=" and drops everything after it. "DSN=a;PWD=x" becomes
// "DSN=a;PWD=" with hadPassword true; with nothing after the "=" the text is unchanged and
// hadPassword is false.
std::string ConnectWithoutPassword(const std::string& connect, bool* hadPassword) {
  const std::size_t at = GbkFindStr(connect, ";PWD=");
  if (at == npos) {
    *hadPassword = false;
    return connect;
  }
  const std::size_t end = at + 5;
  *hadPassword = end < connect.size();
  return connect.substr(0, end);
}

std::string WriteGroupText(const GroupText& t) {
  const Group& g = t.group;
  std::string out = std::string(kHeader) + "\n";
  Put(out, "group", g.name);
  Put(out, "item-file", g.itemFile);
  Put(out, "formula-file", g.formulaFile);
  Put(out, "logic-link", g.logicLink);
  Put(out, "workbook", g.workbook);
  Put(out, "worksheet", g.worksheet);
  Put(out, "word", g.wordFile);
  Put(out, "ppt", g.pptFile);
  Put(out, "web", g.webFile);
  // These lines have to come before the first item, since ReadGroupText accepts them only while no
  // Item is open.
  for (const Variable& v : t.variables)
    Put(out, "variable", v.name + (v.IsString() ? " string " : " number ") + v.description);
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    const Item& it = t.items[i];
    out += "\n";
    Put(out, "item", it.name);
    Put(out, "connect", it.connect);
    // An Item beyond the end of passwords counts as "none", so the list may be shorter than items.
    Put(out, "password", i < t.passwords.size() && t.passwords[i] ? "stored" : "none");
    Put(out, "description", it.description);
    Put(out, "columns", std::to_string(it.columnCount));
    Put(out, "group-by", std::to_string(it.type));
    Put(out, "label-column", std::to_string(it.index));
    Put(out, "row-count", std::to_string(it.rowsCount));
    Put(out, "row-values", it.rowValues);
    out += "sql\n";
    // In an Item "~" stands between the lines of the SQL: "select 1~from t" is written as two
    // lines, and the reader joins them with "~" again.
    for (const std::string& line : SplitExact(it.sql, "~")) out += BlockLine(line, kEndSql) + "\n";
    out += std::string(kEndSql) + "\n";
  }
  // Unset formulas write no block, while an empty text writes a block with one empty line, so the
  // two stay distinct.
  if (t.formulas) {
    out += "\nformulas\n";
    for (const std::string& line : SplitExact(*t.formulas, "\r\n"))
      out += BlockLine(line, kEndFormulas) + "\n";
    out += std::string(kEndFormulas) + "\n";
  }
  return out;
}

std::optional<GroupText> ReadGroupText(const std::string& utf8, std::string* problem) {
  std::vector<std::string> lines = SplitExact(utf8, "\n");
  // No data is lost here, because Encode writes a carriage return inside a value as \x0D.
  for (std::string& l : lines)
    if (!l.empty() && l.back() == '\r') l.pop_back();  // a file saved with CR LF
  GroupText t;
  bool haveGroup = false;
  auto fail = [&](std::size_t n, const std::string& why) {
    *problem = "line " + std::to_string(n + 1) + ": " + why;
    return std::nullopt;
  };
  std::size_t i = 0;
  while (i < lines.size() && (lines[i].empty() || lines[i][0] == '#')) ++i;
  // Reads the lines of a block up to its end line.
  auto block = [&](const char* end, const std::string& delimiter) -> std::optional<std::string> {
    std::vector<std::string> body;
    // Starts after the key line and stops with i on the end line, which the outer loop then steps
    // past. Blank lines and lines with "#" are body text here, not skipped.
    for (++i; i < lines.size(); ++i) {
      // Compared before decoding, so a line that BlockLine escaped is not taken for the end.
      if (lines[i] == end) return Join(body, delimiter);
      std::optional<std::string> d = Decode(lines[i]);
      if (!d) return std::nullopt;
      body.push_back(*d);
    }
    return std::nullopt;
  };
  for (; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    std::optional<std::string> value =
        Decode(space == std::string::npos ? std::string() : line.substr(space + 1));
    if (!value) return fail(i, "a character GBK lacks, or a broken \\ escape");
    // Fetched anew for each line, because adding an Item can move the vector's storage. Null means
    // that no item line has come yet.
    Item* it = t.items.empty() ? nullptr : &t.items.back();
    auto number = [&](int* out) {
      // atoi gives 0 for text that is no number, so empty or lettered values are turned away
      // first.
      if (value->empty() || value->find_first_not_of("-0123456789") != std::string::npos)
        return false;
      *out = std::atoi(value->c_str());
      return true;
    };
    // Maps a key to the member it fills. A new text setting needs an entry here and a Put in
    // WriteGroupText under the same key.
    static const std::map<std::string, std::string Group::*> groupFields = {
        {"item-file", &Group::itemFile},   {"formula-file", &Group::formulaFile},
        {"logic-link", &Group::logicLink}, {"workbook", &Group::workbook},
        {"worksheet", &Group::worksheet},  {"word", &Group::wordFile},
        {"ppt", &Group::pptFile},          {"web", &Group::webFile}};
    static const std::map<std::string, int Item::*> itemNumbers = {{"columns", &Item::columnCount},
                                                                   {"group-by", &Item::type},
                                                                   {"label-column", &Item::index},
                                                                   {"row-count", &Item::rowsCount}};
    if (key == "group") {
      if (haveGroup) return fail(i, "a second group in one file");
      t.group.name = *value;
      haveGroup = true;
    } else if (!haveGroup) {
      return fail(i, "the file begins with \"group NAME\"");
    } else if (auto f = groupFields.find(key); f != groupFields.end() && !it) {
      t.group.*(f->second) = *value;
    } else if (key == "variable" && !it) {
      std::vector<std::string> f = SplitExact(*value, " ");
      if (f.size() < 2 || (f[1] != "string" && f[1] != "number"))
        return fail(i, "variable NAME string|number DESCRIPTION");
      Variable v;
      v.name = f[0];
      v.type = f[1] == "string" ? '0' : '1';
      // Finds the space after the type, so the description may hold spaces. In "rate number per
      // cent" the search starts at 5, finds 11, and the description is "per cent" from 12.
      const std::size_t second = value->find(' ', f[0].size() + 1);
      v.description = second == std::string::npos ? "" : value->substr(second + 1);
      t.variables.push_back(v);
    } else if (key == "formulas" && space == std::string::npos) {
      // Kept for the message, because block moves i on.
      const std::size_t start = i;
      std::optional<std::string> f = block(kEndFormulas, "\r\n");
      if (!f) return fail(start, "the formulas block has no \"end formulas\" line");
      t.formulas = *f;
    } else if (key == "item") {
      Item n;
      // The name is known by now, since any line before the group line has been refused.
      n.group = t.group.name;
      n.name = *value;
      t.items.push_back(n);
      // Keeps passwords as long as items, so back() below belongs to the Item being filled.
      t.passwords.push_back(false);
    } else if (!it) {
      return fail(i, "unknown key \"" + key + "\" before the first item");
    } else if (key == "connect") {
      it->connect = *value;
    } else if (key == "password") {
      if (*value != "none" && *value != "stored") return fail(i, "password none|stored");
      t.passwords.back() = *value == "stored";
    } else if (key == "description") {
      it->description = *value;
    } else if (key == "row-values") {
      it->rowValues = *value;
    } else if (auto f = itemNumbers.find(key); f != itemNumbers.end()) {
      if (!number(&(it->*(f->second)))) return fail(i, key + " takes a number");
    } else if (key == "sql" && space == std::string::npos) {
      std::optional<std::string> sql = block(kEndSql, "~");
      if (!sql) return fail(i, "the sql block has no \"end sql\" line, or a line does not read");
      it->sql = *sql;
    } else {
      return fail(i, "unknown key \"" + key + "\"");
    }
  }
  // Reached only by a text of blank and "#" lines; any other key without a group has already
  // failed.
  if (!haveGroup) {
    *problem = "no \"group NAME\" line";
    return std::nullopt;
  }
  // Counted from the Items read, as the text carries no count of its own.
  t.group.itemCount = static_cast<int>(t.items.size());
  return t;
}

}  // namespace zel
