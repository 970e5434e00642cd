// The SQL text operations: see sqltext.h.
#include "zel/engine/sqltext.h"

#include <array>
#include <string_view>
#include <vector>

#include "zel/gbk.h"

namespace zel {

namespace {

// Prepares SQL texts for checking and running: it cleans and flattens them, checks the kinds of
// statement, lists the ":" references and puts values in their place. Literals are tracked by
// marks in the text itself: MarkQuotes turns quotes into braces, and "|" stands in for a character
// that a later pass must not see inside a literal. Extraction works on a stripped, flattened copy,
// while substitution marks the caller's own text, replaces the references and then undoes the
// marks. The names found and their SQL values reach ReplaceReferences as two lists paired by
// index.
constexpr std::string_view kWhite = " \t\r\n\v\f";
// Characters that end a Variable reference.
constexpr std::string_view kNameEnd = "~ \t;\r\n@";

// Single quotes alternately to "{" and "}". True when they were balanced.
bool MarkQuotes(std::string& s) {
  // A doubled quote closes one literal and opens the next, so 'it''s' becomes {it}{s}; the pairs
  // stay balanced and turn back into the same text. When the result is false, the marks already
  // made remain in s.
  bool open = false;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = GbkCharLen(s, i);
    if (n == 1 && s[i] == '\'') {
      s[i] = open ? '}' : '{';
      open = !open;
    }
    i += n;
  }
  return !open;
}

// Replaces c by r inside the marked literals: from each "{" up to the next
// "}" (a literal that is never closed runs to the end).
void ReplaceInLiterals(std::string& s, char c, char r) {
  // Relies on the braces, so MarkQuotes must have run on s and they must not have been turned back
  // yet.
  bool inside = false;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = GbkCharLen(s, i);
    if (n == 1) {
      if (!inside && s[i] == '{')
        inside = true;
      else if (inside && s[i] == '}')
        inside = false;
      else if (inside && s[i] == c)
        s[i] = r;
    }
    i += n;
  }
}

void RemoveChar(std::string& s, char c) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = GbkCharLen(s, i);
    if (!(n == 1 && s[i] == c)) out.append(s, i, n);
    i += n;
  }
  s = std::move(out);
}

// Every run of spaces becomes one space. A space is never part of a
// double-byte character, so this goes byte by byte.
void CollapseSpaces(std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  s = std::move(out);
}

// Step 2 of FlattenSql for one stretch outside the literals. before is the
// character in front of the stretch (0 at the start of the text).
void FlattenStretch(std::string& stretch, char before) {
  // Each CR LF is overwritten by two characters, so positions stay valid during the scan. The
  // space goes on the side where FlattenSql's "~ " replacement can drop it: "a CR LF CR LF b"
  // without its spaces becomes "a ~ ~b" here and "a ~~b" there. A GBK trail byte is never ";" or a
  // space, so looking at the single byte before p is enough.
  std::size_t p = 0;
  while ((p = GbkFindStr(stretch, "\r\n", p)) != npos) {
    char prev = p > 0 ? stretch[p - 1] : before;
    if (prev == ';' || prev == ' ') {
      stretch[p] = '~';
      stretch[p + 1] = ' ';
    } else {
      stretch[p] = ' ';
      stretch[p + 1] = '~';
    }
    p += 2;
  }
  CollapseSpaces(stretch);
}

std::vector<std::string> SplitNames(const std::string& names) { return GbkSplit(names, ';', true); }

}  // namespace

void StripSqlComments(std::string& text) {
  while (true) {
    std::size_t start = GbkFindStr(text, "//");
    if (start == npos) return;
    // Comments end at CR LF, so this must run before line breaks are flattened. The break goes
    // with the comment, and the space left in its place keeps the words on both sides apart. Every
    // pass shortens the text, which ends the loop.
    std::size_t crlf = GbkFindStr(text, "\r\n", start + 2);
    std::size_t end = crlf == npos ? text.size() : crlf + 2;
    std::string comment = text.substr(start, end - start);
    text = GbkReplaceAll(text, comment, " ");
  }
}

int FlattenSql(std::string& text) {
  if (!MarkQuotes(text)) return -1;

  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t open = GbkFind(text, '{', pos);
    if (open == npos) {
      out.append(text, pos, npos);  // after the last literal: unchanged
      break;
    }
    std::string stretch = text.substr(pos, open - pos);
    // The last character already written decides the form of a line break that opens the stretch;
    // after a literal it is "}", which gives " ~".
    FlattenStretch(stretch, out.empty() ? '\0' : out.back());
    out += stretch;
    std::size_t close = GbkFind(text, '}', open + 1);
    // Balanced quotes always supply a closing mark, so only a "{" that was in the text beforehand
    // gets here.
    if (close == npos) {
      out.append(text, open, npos);
      break;
    }
    out.append(text, open, close - open + 1);
    pos = close + 1;
  }

  // This comes before the CR LF replacement, so a space following a break in a literal or in the
  // tail survives: "a", CR LF, " b" there ends as "a~ b", not "a~b".
  out = GbkReplaceAll(out, "~ ", "~");
  out = GbkReplaceAll(out, "\r\n", "~");
  text = std::string(Trim(out, kWhite));
  return 0;
}

int CheckSql(const std::string& text) {
  static constexpr std::array<std::string_view, 10> kKinds = {
      "select ", "insert ", "drop ta", "drop vi", "create ",
      "delete ", "truncat", "rollbac", "rename ", "update "};

  std::string low = GbkAsciiLower(Trim(text, kWhite));
  int result = 0;
  if (low.empty() || low.back() != ';') result = -1;

  std::string select;
  int selects = 0;
  // The pieces before each ";"; a text without a final ";" also has its tail
  // checked (its result is -1 anyway unless a piece fails).
  for (const std::string& raw : GbkSplit(low, ';', true)) {
    std::string_view piece = Trim(raw, kWhite);
    std::string_view head7 = piece.substr(0, 7);
    // A bare "commit" has six characters once trimmed and could not equal a seven-character kind,
    // so it is compared separately.
    bool known = piece.substr(0, 6) == "commit";
    for (std::string_view k : kKinds)
      if (head7 == k) known = true;
    if (!known) return -2;
    if (piece.substr(0, 6) == "select") {
      if (++selects > 1) return -3;
      select = std::string(piece);
    }
  }

  if (selects == 1 && result == 0) {
    std::size_t from = GbkFindStr(select, "from", 6);
    // For "select a,b from t" the first "from" is at 11, the span is " a,b " and its one comma
    // gives 2 columns. Without a "from" the span runs to the end of the statement.
    std::string_view span = std::string_view(select).substr(6, from == npos ? npos : from - 6);
    int commas = 0;
    std::size_t i = 0;
    while ((i = GbkFind(span, ',', i)) != npos) {
      ++commas;
      ++i;
    }
    return 1 + commas;
  }
  return result;
}

int ExtractVariableNames(const std::string& text, std::string& names) {
  names.clear();
  if (text.empty()) return -1;
  std::string s = text;
  StripSqlComments(s);
  if (FlattenSql(s) != 0) return -1;
  // Hides colons in literals from the search below. In "y=:year and r=':x';" only "year" is found,
  // and names becomes "year;".
  ReplaceInLiterals(s, ':', '|');

  std::vector<std::string> seen;
  std::size_t i = 0;
  while ((i = GbkFind(s, ':', i)) != npos) {
    std::size_t end = GbkFindAny(s, kNameEnd, i + 1);
    if (end == npos) end = s.size();
    std::string name = s.substr(i + 1, end - i - 1);
    bool known = false;
    for (const std::string& n : seen)
      if (n == name) known = true;
    if (!known) {
      seen.push_back(name);
      names += name;
      names += ';';
    }
    i = end;
  }
  return 0;
}

std::string VariableNamesOfSql(const std::string& storedSql) {
  std::string names;
  // Stored breaks must be CR LF again first; otherwise a "//" comment would find no end and
  // swallow the references on later lines.
  if (ExtractVariableNames(GbkReplaceAll(storedSql, "~", "\r\n"), names) != 0) names.clear();
  return names;
}

int FindUndefinedVariables(const std::string& names, const VariableList& variables,
                           std::string& out) {
  out.clear();
  for (const std::string& name : SplitNames(names)) {
    if (!variables.Find(name)) {
      out += name;
      out += '\n';
    }
  }
  return 0;
}

bool FindVariableValue(const std::string& values, const std::string& name, std::string& value) {
  value.clear();
  for (const std::string& entry : GbkSplit(values, ';')) {
    // The first quote separates name from value, so a value may hold further quotes but no ";".
    // For "region" in "year'2002;region'north;" the second entry matches and gives "north". With
    // duplicate names the first entry wins.
    std::size_t q = GbkFind(entry, '\'');
    if (q == npos) continue;
    if (std::string_view(entry).substr(0, q) == name) {
      value = entry.substr(q + 1);
      return true;
    }
  }
  return false;
}

namespace {

// The replacement itself, with the value of each name already known.
SubstituteResult ReplaceReferences(std::string& text, const std::vector<std::string>& names,
                                   const std::vector<std::string>& values) {
  if (!MarkQuotes(text)) return SubstituteResult::kBadText;
  ReplaceInLiterals(text, ':', '|');

  for (std::size_t k = 0; k < names.size(); ++k) {
    std::string ref = ":" + names[k];
    const std::string& value = values[k];
    // Repeated until no reference is left, as a replacement can join text
    // into a new one; a value that itself holds the reference would never
    // end that, so it gets the one pass.
    bool once = GbkFindStr(value, ref) != npos;
    do {
      text = GbkReplaceAll(text, ref, value);
    } while (!once && GbkFindStr(text, ref) != npos);
  }

  GbkReplaceChar(text, '|', ':');
  ReplaceInLiterals(text, '@', '|');
  RemoveChar(text, '@');
  GbkReplaceChar(text, '{', '\'');
  GbkReplaceChar(text, '}', '\'');
  GbkReplaceChar(text, '|', '@');
  return SubstituteResult::kDone;
}

std::string SqlValue(const Variable& v, const std::string& value) {
  // An empty value of a string Variable still yields '', a complete literal, whereas for other
  // kinds the reference simply disappears.
  return v.IsString() ? "'" + value + "'" : value;
}

}  // namespace

SubstituteResult ReferencedVariables(const std::string& text, const VariableList& variables,
                                     std::vector<std::string>& names, std::string& message) {
  // Cleared first, so names is empty on both failures; message is written only when Variables are
  // undefined.
  names.clear();
  std::string list;
  if (ExtractVariableNames(text, list) != 0) return SubstituteResult::kBadText;
  std::string undefined;
  FindUndefinedVariables(list, variables, undefined);
  if (!undefined.empty()) {
    message = undefined;
    return SubstituteResult::kUndefinedVariables;
  }
  names = SplitNames(list);
  return SubstituteResult::kDone;
}

SubstituteResult SubstituteVariables(std::string& text, const std::string& values,
                                     const VariableList& variables, std::string& message) {
  std::vector<std::string> used;
  if (SubstituteResult rc = ReferencedVariables(text, variables, used, message);
      rc != SubstituteResult::kDone)
    return rc;
  std::vector<std::string> sqlValues;
  for (const std::string& name : used) {
    std::string value;
    // The result can be ignored because value is left empty when there is no entry. The
    // dereference below relies on ReferencedVariables having found every name.
    FindVariableValue(values, name, value);
    sqlValues.push_back(SqlValue(*variables.Find(name), value));
  }
  return ReplaceReferences(text, used, sqlValues);
}

SubstituteResult SubstituteCurrentValues(std::string& text, const std::vector<std::string>& names,
                                         const VariableList& variables) {
  std::vector<std::string> sqlValues;
  for (const std::string& name : names) {
    // Find is not checked here, so every name must be defined in this same variables list.
    const Variable& v = *variables.Find(name);
    sqlValues.push_back(SqlValue(v, v.value));
  }
  return ReplaceReferences(text, names, sqlValues);
}

SubstituteResult SubstituteCurrentValues(std::string& text, const VariableList& variables,
                                         std::string& message) {
  std::vector<std::string> used;
  if (SubstituteResult rc = ReferencedVariables(text, variables, used, message);
      rc != SubstituteResult::kDone)
    return rc;
  return SubstituteCurrentValues(text, used, variables);
}

}  // namespace zel
