// The formula engine: see formula_engine.h.
#include "zel/engine/formula_engine.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <unordered_map>

#include "zel/fields.h"
#include "zel/gbk.h"
#include "zel/textfile.h"

namespace fs = std::filesystem;

namespace zel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Operator codes: 1 "^", 2 "*", 3 "/", 4 "+", 5 "-", 6 "(", 7 ")", 8 end.
constexpr int kIncoming[9] = {0, 5, 3, 3, 2, 2, 5, 1, 1};
constexpr int kStacked[9] = {0, 4, 3, 3, 2, 2, 0, 0, 0};
constexpr int kOpen = 6, kClose = 7, kEnd = 8;

int OperatorCode(char c) {
  switch (c) {
    case '^':
      return 1;
    case '*':
      return 2;
    case '/':
      return 3;
    case '+':
      return 4;
    case '-':
      return 5;
    case '(':
      return 6;
    case ')':
      return 7;
    default:
      return 0;
  }
}

// Beyond this many factors the product has long left the range of a double
// (or stays at 0 or 1 in magnitude), so only its sign is still to be found.
constexpr double kPowerLoopLimit = 1e6;

double Power(double a, double b) {
  if (!(b > 1)) return a;
  if (b > kPowerLoopLimit) {
    double n = std::ceil(b);
    bool odd = std::isfinite(n) && std::fmod(n, 2.0) == 1.0;
    double mag = std::fabs(a);
    double r = mag > 1 ? HUGE_VAL : (mag < 1 ? 0.0 : 1.0);
    return (a < 0 && odd) ? -r : r;
  }
  // ceil(b) factors of a, by squaring: a few dozen multiplications however
  // large the exponent.
  auto n = static_cast<long long>(std::ceil(b));
  double r = 1, base = a;
  while (n > 0) {
    if (n & 1) r *= base;
    n >>= 1;
    if (n > 0) base *= base;
  }
  return r;
}

double Apply(int op, double a, double b) {
  switch (op) {
    case 1:
      return Power(a, b);
    case 2:
      return a * b;
    case 3:
      return std::fabs(b) < 0.0000001 ? kDivideByZeroValue : a / b;
    case 4:
      return a + b;
    case 5:
      return a - b;
    default:
      return 0;
  }
}

// GbkReplaceAll in place; a text without from is left as it is, uncopied.
void ReplaceAllInPlace(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty() || s.find(from) == std::string::npos) return;
  s = GbkReplaceAll(s, from, to);
}

// Appends the "%.2f" text of a value (FormatFormulaValue).
void AppendValue(std::string& out, double v) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  if (r.ec != std::errc()) {
    out += Trim(std::to_string(v));
  } else {
    out.append(buf, r.ptr);
  }
}

// A formula of the formula file, spaces removed, as it lies in the buffer
// of all formulas, and the first of its reference pieces.
struct FormulaLine {
  std::uint32_t offset, size;
  std::uint32_t firstPiece;
};

// A reference piece of a formula's expression, in the same buffer, and the
// reference it was registered as.
struct Piece {
  std::uint32_t offset, size;
  std::uint32_t ref;
};

// Operands of an expression: the texts between operators and parentheses.
struct Token {
  std::string text;
  bool operand;
};

std::vector<Token> Tokenize(std::string_view expr) {
  std::vector<Token> out;
  std::size_t i = 0;
  std::string cur;
  while (i < expr.size()) {
    std::size_t n = GbkCharLen(expr, i);
    if (n == 1 && OperatorCode(expr[i]) != 0) {
      if (!cur.empty()) out.push_back({cur, true});
      cur.clear();
      out.push_back({std::string(1, expr[i]), false});
    } else {
      cur.append(expr.substr(i, n));
    }
    i += n;
  }
  if (!cur.empty()) out.push_back({cur, true});
  return out;
}

std::string Join(const std::vector<Token>& tokens) {
  std::string s;
  for (const Token& t : tokens) s += t.text;
  return s;
}

bool IsPieceDelimiter(char c) {
  return c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == ',';
}

// Calls each(piece) for the operand texts of a formula's expression that
// name references: the pieces between operators (and ","), parentheses cut
// off at both ends, that are not plain numbers; in order, repeats included.
template <typename F>
void ForEachReferencePiece(std::string_view expr, F&& each) {
  auto piece = [&](std::string_view p) {
    p = Trim(p, "()");
    if (!p.empty() && !IsPlainNumber(p)) each(p);
  };
  std::size_t start = 0, i = 0;
  while (i < expr.size()) {
    std::size_t n = GbkCharLen(expr, i);
    if (n == 1 && IsPieceDelimiter(expr[i])) {
      piece(expr.substr(start, i - start));
      start = i + 1;
    }
    i += n;
  }
  piece(expr.substr(start));
}

std::string_view TitleOf(std::string_view reference) {
  std::size_t dot = GbkFind(reference, '.');
  return dot == npos ? reference : reference.substr(0, dot);
}

int ColumnOf(std::string_view reference) {
  std::size_t dot = GbkFind(reference, '.');
  if (dot == npos) return 0;
  return LeadingInt(reference.substr(dot + 1));
}

struct Formula {
  std::string label;  // up to and including the first "="; empty when there is none
  std::string expr;   // the rest
  bool ok = false;
  double value = 0;
};

int Evaluate(Formula& f) {
  double v = 0;
  int rc = EvaluateExpression(f.expr, v);
  f.ok = rc == 0;
  f.value = v;
  return rc;
}

// The operand texts that stand for the results of evaluated formulas: a
// label and the label followed by ".1" give the value (a negative one as
// "(0-v)", so that it may stand after an operator).
using FormulaResults = std::unordered_map<std::string, std::string>;

FormulaResults ResultsOf(const std::vector<Formula>& formulas) {
  FormulaResults results;
  for (const Formula& f : formulas) {
    if (!f.ok || f.label.size() < 2) continue;
    std::string name = f.label.substr(0, f.label.size() - 1);
    std::string text = FormatFormulaValue(f.value);
    if (!text.empty() && text[0] == '-') text = "(0" + text + ")";
    results.emplace(name, text);
    results.emplace(name + ".1", text);
  }
  return results;
}

// An operand token without the parentheses at its ends ("(x" stands for x
// after a "(").
struct OperandCore {
  std::size_t begin, end;
  std::string_view text;
};
OperandCore CoreOf(const std::string& t) {
  std::size_t b = 0, e = t.size();
  while (b < e && t[b] == '(') ++b;
  while (e > b && t[e - 1] == ')') --e;
  return {b, e, std::string_view(t).substr(b, e - b)};
}
void ReplaceCore(Token& t, const OperandCore& c, const std::string& by) {
  t.text = t.text.substr(0, c.begin) + by + t.text.substr(c.end);
  t.operand = false;  // resolved: no later step replaces it again
}

// Puts results in place of the unresolved operands of tokens, except those
// naming label itself. True when one was replaced.
bool PutResults(std::vector<Token>& tokens, const FormulaResults& results,
                const std::string& label) {
  const std::string self = label.empty() ? std::string() : label.substr(0, label.size() - 1);
  bool hit = false;
  for (Token& t : tokens) {
    if (!t.operand) continue;
    OperandCore c = CoreOf(t.text);
    if (c.text.empty() || IsPlainNumber(c.text)) continue;
    if (!self.empty() && (c.text == self || c.text == self + ".1")) continue;
    auto it = results.find(std::string(c.text));
    if (it == results.end()) continue;
    ReplaceCore(t, c, it->second);
    hit = true;
  }
  return hit;
}

// Puts 0 in place of every operand of tokens that is no plain number. True
// when one was replaced.
bool PutZeros(std::vector<Token>& tokens) {
  bool hit = false;
  for (Token& t : tokens) {
    if (!t.operand) continue;
    OperandCore c = CoreOf(t.text);
    if (!IsPlainNumber(c.text)) {
      ReplaceCore(t, c, "0");
      hit = true;
    }
  }
  return hit;
}

// One level after the first: unresolved operands of failed formulas take the
// results of formulas that evaluated earlier. True when something changed.
bool RunLevel(std::vector<Formula>& formulas) {
  FormulaResults results = ResultsOf(formulas);
  if (results.empty()) return false;
  bool changed = false;
  for (Formula& f : formulas) {
    if (f.ok) continue;
    std::vector<Token> tokens = Tokenize(f.expr);
    if (!PutResults(tokens, results, std::string())) continue;
    changed = true;
    f.expr = Join(tokens);
  }
  if (!changed) return false;
  for (Formula& f : formulas)
    if (!f.ok) Evaluate(f);
  return true;
}

void ReplaceUnresolvedByZero(std::vector<Formula>& formulas) {
  for (Formula& f : formulas) {
    if (f.ok) continue;
    std::vector<Token> tokens = Tokenize(f.expr);
    if (!PutZeros(tokens)) continue;
    Formula trial = f;
    trial.expr = Join(tokens);
    if (Evaluate(trial) == 0) f = trial;
  }
}

// After zero replacement: a formula rescued with 0 in place of the label of
// another rescued formula is evaluated again with that formula's value, as a
// level would have done had the value been there; what is still unresolved
// stays 0. Each call goes one step deeper. unresolved holds the formulas as
// the levels left them, settled their values after zero replacement. True
// when a value changed.
bool RunRescueLevel(const std::vector<Formula>& unresolved, std::vector<Formula>& settled) {
  const FormulaResults results = ResultsOf(settled);
  bool changed = false;
  for (std::size_t k = 0; k < settled.size(); ++k) {
    if (unresolved[k].ok || !settled[k].ok) continue;
    std::vector<Token> tokens = Tokenize(unresolved[k].expr);
    if (!PutResults(tokens, results, unresolved[k].label)) continue;
    PutZeros(tokens);
    Formula trial = unresolved[k];
    trial.expr = Join(tokens);
    if (Evaluate(trial) != 0 || trial.value == settled[k].value) continue;
    settled[k] = trial;
    changed = true;
  }
  return changed;
}

void RemoveQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

bool IsReadableFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

bool IsPlainNumber(std::string_view text) {
  int dots = 0;
  for (char c : text) {
    if (c == '.') {
      ++dots;
    } else if (!IsDigit(c)) {
      return false;
    }
  }
  return dots <= 1;
}

int EvaluateExpression(std::string_view text, double& result) {
  // Working texts and stacks kept by each thread from one call to the next,
  // so that evaluating many formulas allocates nothing.
  thread_local std::string s, t;
  thread_local std::vector<double> values;
  thread_local std::vector<int> ops;
  s.assign(text);
  s += "+0";
  std::size_t plus = 0;
  while (plus < s.size() && s[plus] == '+') ++plus;
  s.erase(0, plus);
  if (!s.empty() && s[0] == '-') s.insert(0, "0");

  std::size_t opens = 0, closes = 0;
  for (char c : s) {
    if (c == '(') ++opens;
    if (c == ')') ++closes;
  }
  if (opens != closes) return kExprSyntax;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(' && i > 0 && IsDigit(s[i - 1])) return kExprSyntax;
    if (s[i] == ')' && i + 1 < s.size() && IsDigit(s[i + 1])) return kExprSyntax;
  }
  t.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if ((c == '-' || c == '+') && i > 0 && s[i - 1] == '(') t.push_back('0');
    if (c == ')') t += "+0";
    t.push_back(c);
  }
  if (t.empty() || !(t[0] == '(' || t[0] == '+' || t[0] == '-' || IsDigit(t[0])))
    return kExprSyntax;

  values.clear();
  ops.assign(1, kOpen);  // the bottom mark
  std::size_t i = 0;
  while (true) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    int c;
    if (i >= t.size()) {
      c = kEnd;
    } else if (IsDigit(t[i])) {
      // Digits, then at most one "." and more digits. A "." anywhere else
      // (".5", the second one of "1.2.3") is no number: -2 below.
      std::size_t b = i;
      while (i < t.size() && IsDigit(t[i])) ++i;
      if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && IsDigit(t[i])) ++i;
      }
      double v = 0;
      std::from_chars(t.data() + b, t.data() + i, v);
      values.push_back(v);
      continue;
    } else {
      c = OperatorCode(t[i]);
      if (c == 0) return kExprBadCharacter;
      ++i;
    }
    while (!ops.empty() && ops.back() != kOpen && kIncoming[c] <= kStacked[ops.back()]) {
      int op = ops.back();
      ops.pop_back();
      if (values.empty()) return kExprNoRightOperand;
      double b = values.back();
      values.pop_back();
      if (values.empty()) return kExprNoLeftOperand;
      double a = values.back();
      values.pop_back();
      values.push_back(Apply(op, a, b));
    }
    if (c == kEnd) {
      if (values.empty()) return kExprNoResult;
      result = values.back();
      return kExprOk;
    }
    if (ops.empty()) return kExprNoOperator;
    if (c == kClose) {
      // The bottom mark is no "(" of the text: a ")" that closes nothing.
      if (ops.size() == 1) return kExprMissingParen;
      ops.pop_back();
      continue;
    }
    ops.push_back(c);
  }
}

std::string FormatFormulaValue(double v) {
  std::string s;
  AppendValue(s, v);
  return s;
}

FormulaOptions FormulaOptionsFromSettings(int computenum, int replaceto0) {
  FormulaOptions o;
  o.levels = computenum < 1 ? 1 : computenum;
  o.replaceByZero = replaceto0 == 0;
  return o;
}

int EvaluateFormulas(const FormulaFiles& files, const FormulaOptions& options) {
  // A work file of an earlier engine, which wrote the formulas with their
  // references replaced between the two passes, is not left behind.
  RemoveQuietly(files.workFile);
  std::string formulaText;
  if (!IsReadableFile(files.formulaFile) || !ReadWholeFile(files.formulaFile, formulaText))
    return kFormulasNoFormulaFile;

  // First pass: the formulas, one after another in one buffer, with the
  // reference pieces of each.
  std::string text;
  std::vector<FormulaLine> lines;
  std::vector<Piece> pieces;
  text.reserve(formulaText.size());
  for (std::size_t at = 0; at < formulaText.size();) {
    const TextLine textLine = LineAt(formulaText, at);
    at = textLine.next;
    const std::string_view raw = textLine.text;
    if (raw.substr(0, 6) != "[exp]:") continue;
    // The line holds no line feed: only the spaces are left to remove.
    FormulaLine line{static_cast<std::uint32_t>(text.size()), 0,
                     static_cast<std::uint32_t>(pieces.size())};
    for (char c : Trim(raw.substr(6), " \t\r\n\v\f"))
      if (c != ' ') text.push_back(c);
    line.size = static_cast<std::uint32_t>(text.size() - line.offset);
    std::string_view f = std::string_view(text).substr(line.offset, line.size);
    std::size_t eq = GbkFind(f, '=');
    ForEachReferencePiece(eq == npos ? f : f.substr(eq + 1), [&](std::string_view p) {
      pieces.push_back({static_cast<std::uint32_t>(p.data() - text.data()),
                        static_cast<std::uint32_t>(p.size()), ReferenceBatch::kNone});
    });
    lines.push_back(line);
  }
  std::string().swap(formulaText);

  // The references, all resolved in one reading of the data file.
  ReferenceBatch batch;
  {
    std::size_t titleBytes = 0;
    for (const Piece& p : pieces) titleBytes += p.size;
    batch.Reserve(pieces.size(), titleBytes);
    for (Piece& p : pieces) {
      std::string_view r = std::string_view(text).substr(p.offset, p.size);
      p.ref = batch.Add(TitleOf(r), ColumnOf(r));
    }
    DataFileReading data;
    if (!pieces.empty() && data.Load(files.dataFile)) batch.Resolve(data);
  }

  std::FILE* op = std::fopen(files.opFile.c_str(), "ab");
  std::FILE* operr = op ? std::fopen(files.operrFile.c_str(), "ab") : nullptr;
  if (!op || !operr) {
    if (op) std::fclose(op);
    return kFormulasCannotWrite;
  }
  bool failed = false;
  std::string out;
  // Writes the result of a formula: its value to op, or, when it failed, the
  // expression with its references replaced (less every "$") to operr.
  auto write = [&](const Formula& settled, const std::string& resolvedExpr) {
    out.assign(settled.label);
    std::FILE* to = op;
    if (settled.ok) {
      AppendValue(out, settled.value);
    } else {
      failed = true;
      for (char c : resolvedExpr)
        if (c != '$') out.push_back(c);  // "$" is never part of a double-byte character
      to = operr;
    }
    out += "\r\n";
    std::fwrite(out.data(), 1, out.size(), to);
  };

  // Second pass: each formula with its references replaced, one piece after
  // the other, every occurrence of it at a time; line breaks that values
  // brought in are removed, and an empty formula is skipped. With one level
  // and no zero replacement each result is written at once.
  const bool oneRound = options.levels <= 1 && !options.replaceByZero;
  std::vector<Formula> formulas;
  if (!oneRound) formulas.reserve(lines.size());
  std::string line;
  Formula f;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    line.assign(text, lines[k].offset, lines[k].size);
    const std::size_t end = k + 1 < lines.size() ? lines[k + 1].firstPiece : pieces.size();
    for (std::size_t p = lines[k].firstPiece; p < end; ++p) {
      std::string_view value = batch.Value(pieces[p].ref);
      if (!value.empty())
        ReplaceAllInPlace(line, std::string_view(text).substr(pieces[p].offset, pieces[p].size),
                          value);
    }
    ReplaceAllInPlace(line, "\n", "");
    ReplaceAllInPlace(line, "\r", "");
    if (line.empty()) continue;
    std::size_t eq = GbkFind(line, '=');
    if (eq != npos) {
      f.label.assign(line, 0, eq + 1);
      f.expr.assign(line, eq + 1);
    } else {
      f.label.clear();
      f.expr = line;
    }
    Evaluate(f);
    if (oneRound) {
      write(f, f.expr);
    } else {
      formulas.push_back(f);
    }
  }
  if (!oneRound) {
    for (int level = 2; level <= options.levels; ++level)
      if (!RunLevel(formulas)) break;
    std::vector<Formula> settled = formulas;
    if (options.replaceByZero) {
      ReplaceUnresolvedByZero(settled);
      // The rescued values reach the formulas that use them, so that the
      // results never contradict each other.
      for (int level = 2; level <= options.levels; ++level)
        if (!RunRescueLevel(formulas, settled)) break;
    }
    for (std::size_t k = 0; k < settled.size(); ++k) write(settled[k], formulas[k].expr);
  }
  std::fclose(op);
  std::fclose(operr);
  if (!failed) RemoveQuietly(files.operrFile);
  return kFormulasDone;
}

}  // namespace zel
