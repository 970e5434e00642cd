// The SQL editor's own colouring: the 48 keywords, numbers, quoted text and
// "//" comments, with a backslash at a line's end carrying an open quote or
// comment into the next line.
//
// Console thread only (it lives inside its editor).
#pragma once

#include <Qsci/qscilexercustom.h>

#include <string_view>

namespace zel::console {

// The SQL editor's colouring.
class CSqlLexer : public QsciLexerCustom {
  Q_OBJECT
 public:
  enum Style { kDefault = 0, kKeyword = 1, kNumber = 2, kQuoted = 3, kComment = 4 };
  // What a line hands on to the next one.
  enum Carry { kCarryNone = 0, kCarryDouble = 1, kCarrySingle = 2, kCarryComment = 3 };

  explicit CSqlLexer(QObject* parent = nullptr);

  const char* language() const override { return "ZEL SQL"; }
  QString description(int style) const override;
  QColor defaultColor(int style) const override;
  QFont defaultFont(int style) const override;
  void styleText(int start, int end) override;

  // True when the word (letters, digits, "_" and ".") is one of the keywords,
  // compared in lower case.
  static bool IsKeyword(std::string_view word);
  // Styles of one line's bytes (without its line end) given what the line
  // before carried; returns what this line carries on. styles gets one entry
  // per byte.
  static int StyleLine(std::string_view line, int carryIn, std::string* styles);
};

}  // namespace zel::console
