// Colouring of the SQL editor.
#include "sql_lexer.h"

#include <Qsci/qsciscintilla.h>

#include <QColor>
#include <QFont>
#include <array>
#include <cctype>
#include <string>

namespace zel::console {

namespace {

// Entries must be in lower case, because IsKeyword folds only the word it is given. The size must
// follow the list: a longer list does not compile, and a shorter one leaves empty entries that
// would match an empty word.
constexpr std::array<std::string_view, 48> kKeywords = {
    "select", "from", "where",   "drop",     "create",  "table",    "view",   "group",
    "and",    "or",   "order",   "between",  "as",      "truncate", "extern", "delete",
    "insert", "into", "by",      "like",     "not",     "in",       "to",     "set",
    "cursor", "loop", "close",   "open",     "commit",  "rollback", "long",   "null",
    "number", "real", "varchar", "varchar2", "integer", "data",     "char",   "datetime",
    "date",   "time", "update",  "rename",   "every",   "row",      "exp",    "distinct"};

// The dot belongs to a word, so "t.date" is looked up whole and is not coloured as the keyword
// "date". The parameter is unsigned because std::isalnum is undefined for negative values.
bool IsWordByte(unsigned char c) { return std::isalnum(c) || c == '_' || c == '.'; }
// The limit to ASCII keeps bytes of 0x80 and above from starting a word, whatever the locale says
// about them.
bool IsAsciiLetter(unsigned char c) { return c < 0x80 && (std::isalpha(c) || c == '_'); }

}  // namespace

CSqlLexer::CSqlLexer(QObject* parent) : QsciLexerCustom(parent) {}

QString CSqlLexer::description(int style) const {
  switch (style) {
    case kDefault:
      return QStringLiteral("Default");
    case kKeyword:
      return QStringLiteral("Keyword");
    case kNumber:
      return QStringLiteral("Number");
    case kQuoted:
      return QStringLiteral("Quoted text");
    case kComment:
      return QStringLiteral("Comment");
  }
  // An empty description is how QScintilla is told that a style number is not in use.
  return QString();
}

QColor CSqlLexer::defaultColor(int style) const {
  switch (style) {
    case kKeyword:
      return QColor(0, 0, 192);
    case kNumber:
      return QColor(0, 128, 128);
    case kQuoted:
      return QColor(160, 0, 64);
    case kComment:
      return QColor(0, 128, 0);
  }
  return QColor(0, 0, 0);
}

QFont CSqlLexer::defaultFont(int style) const {
  QFont f(QStringLiteral("Courier"), 10);
  f.setStyleHint(QFont::TypeWriter);
  if (style == kKeyword) f.setBold(true);
  return f;
}

bool CSqlLexer::IsKeyword(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view k : kKeywords)
    if (k == lower) return true;
  return false;
}

// Each pass of the main loop consumes at least one byte, so it ends for any input. Bytes that no
// branch claims keep the default style assigned first.
int CSqlLexer::StyleLine(std::string_view line, int carryIn, std::string* styles) {
  styles->assign(line.size(), static_cast<char>(kDefault));
  std::size_t i = 0;
  int open = kCarryNone;  // what is still open at the line's end
  auto quoteRun = [&](char quote) {
    // From i (inside the quote) to the closing quote; a backslash before a
    // quote does not end it.
    while (i < line.size()) {
      char c = line[i];
      (*styles)[i++] = static_cast<char>(kQuoted);
      // The byte after a backslash is consumed with it, so 'a\'b' is one run of six bytes. A
      // backslash that is the last byte has no partner; the loop ends and the quote counts as
      // still open.
      if (c == '\\' && i < line.size()) {
        (*styles)[i++] = static_cast<char>(kQuoted);
        continue;
      }
      if (c == quote) return false;
    }
    return true;  // still open
  };
  // A carried comment takes the whole line, quotes included, and goes on to the next line only if
  // this one ends in a backslash too.
  if (carryIn == kCarryComment) {
    styles->assign(line.size(), static_cast<char>(kComment));
    i = line.size();
    open = kCarryComment;
  } else if (carryIn == kCarryDouble || carryIn == kCarrySingle) {
    if (quoteRun(carryIn == kCarryDouble ? '"' : '\'')) open = carryIn;
  }
  while (i < line.size()) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
      for (; i < line.size(); ++i) (*styles)[i] = static_cast<char>(kComment);
      open = kCarryComment;
    } else if (c == '"' || c == '\'') {
      (*styles)[i++] = static_cast<char>(kQuoted);
      if (quoteRun(static_cast<char>(c))) open = c == '"' ? kCarryDouble : kCarrySingle;
    } else if (std::isdigit(c)) {
      std::size_t b = i++;
      if (c == '0' && i < line.size() && (line[i] == 'x' || line[i] == 'X')) {
        ++i;
        while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
      } else {
        // Signs and exponent letters are taken wherever they stand, not parsed: "1e+5" is one run,
        // and so is "3-2".
        while (i < line.size()) {
          unsigned char d = static_cast<unsigned char>(line[i]);
          if (!(std::isdigit(d) || d == '+' || d == '-' || d == '.' || d == 'e' || d == 'E')) break;
          ++i;
        }
      }
      for (std::size_t k = b; k < i; ++k) (*styles)[k] = static_cast<char>(kNumber);
    } else if (IsAsciiLetter(c)) {
      std::size_t b = i;
      while (i < line.size() && static_cast<unsigned char>(line[i]) < 0x80 &&
             IsWordByte(static_cast<unsigned char>(line[i])))
        ++i;
      // The word is taken whole before the lookup, so "selected" is not coloured for its first six
      // letters.
      if (IsKeyword(line.substr(b, i - b)))
        for (std::size_t k = b; k < i; ++k) (*styles)[k] = static_cast<char>(kKeyword);
    } else {
      ++i;
    }
  }
  // Only a backslash at the very end carries what is open into the next line.
  if (!line.empty() && line.back() == '\\') return open;
  return kCarryNone;
}

void CSqlLexer::styleText(int start, int end) {
  QsciScintilla* ed = editor();
  if (!ed) return;
  const long length = ed->SendScintilla(QsciScintilla::SCI_GETLENGTH);
  int line = static_cast<int>(ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, start));
  const int endLine = static_cast<int>(ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, end));
  const int lineCount = static_cast<int>(ed->SendScintilla(QsciScintilla::SCI_GETLINECOUNT));
  // The line state holds what StyleLine returned for a line, so styling can begin in mid-document
  // without reading from the top. The first line has nothing before it.
  int carry = line > 0
                  ? static_cast<int>(ed->SendScintilla(QsciScintilla::SCI_GETLINESTATE, line - 1))
                  : kCarryNone;
  std::string styles;
  for (; line < lineCount; ++line) {
    long b = ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line);
    long e = ed->SendScintilla(QsciScintilla::SCI_GETLINEENDPOSITION, line);
    long next = line + 1 < lineCount
                    ? ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line + 1)
                    : length;
    // The text range call writes a terminating zero after the bytes.
    std::string bytes(static_cast<std::size_t>(e - b) + 1, '\0');
    if (e > b) ed->SendScintilla(QsciScintilla::SCI_GETTEXTRANGE, b, e, bytes.data());
    bytes.pop_back();
    int out = StyleLine(bytes, carry, &styles);
    // Styling restarts at the line's beginning, even if the asked range begins inside it, because
    // StyleLine needs the whole line.
    startStyling(b);
    std::size_t k = 0;
    while (k < styles.size()) {
      std::size_t run = k;
      while (run < styles.size() && styles[run] == styles[k]) ++run;
      setStyling(static_cast<int>(run - k), styles[k]);
      k = run;
    }
    // The line-end bytes are not part of what StyleLine saw; they are styled here so that no byte
    // up to the next line is left out.
    if (next > e) setStyling(static_cast<int>(next - e), kDefault);
    // The old state must be read before it is overwritten, as the exit test compares the two. If a
    // comment line loses its final backslash, its state goes from 3 to 0 and the next line is
    // restyled too, until a line's state comes out unchanged.
    int before = static_cast<int>(ed->SendScintilla(QsciScintilla::SCI_GETLINESTATE, line));
    ed->SendScintilla(QsciScintilla::SCI_SETLINESTATE, line, out);
    carry = out;
    // Past the asked range, go on only while what a line carries changed.
    if (line >= endLine && before == out) break;
  }
}

}  // namespace zel::console
