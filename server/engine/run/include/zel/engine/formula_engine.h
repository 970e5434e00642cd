// The formula engine: the arithmetic evaluator, the reference resolution over
// a Group's data file, and the evaluation of a formula file into the op and
// operr files. The formula worker (formula_worker.h) applies it to a RunGroup;
// the console's formula calculator applies it to any data file.
//
// Formula file: lines; a line whose first six bytes are "[exp]:" holds one
// formula "label=expression"; every other line is ignored. Spaces and line
// breaks are removed from a formula, tabs only at both ends.
//
// Iteration levels (setting computenum) and zero replacement (setting
// replaceto0) act as follows; 1 level without zero replacement is exactly the
// one-round evaluation of the classic engine:
//   - Level 1: every reference "title.N" is resolved against the data file
//     (first line containing the title, column N), then every formula is
//     evaluated.
//   - Levels 2 .. computenum: each formula that has failed so far gets its
//     still unresolved operands replaced by the results of formulas that have
//     evaluated: an operand equal to such a formula's label, or to that label
//     followed by ".1", takes its value (a negative value is put in as
//     "(0-v)" so that it may stand after an operator). Then it is evaluated
//     again. So a formula may use the result of another one, up to
//     computenum - 1 steps deep; the levels stop early when one changes
//     nothing.
//   - Zero replacement, after the last level: each formula that still fails
//     gets every operand that is neither a plain number nor resolved replaced
//     by 0, and is evaluated once more. Syntax faults (unbalanced
//     parentheses, a digit before "(") still fail. Then, with more than one
//     level, the rescued values are put in like the levels' results: a
//     rescued formula that named another rescued one is evaluated again with
//     its value (and 0 for what is still unresolved), up to computenum - 1
//     steps deep, so that "x=v.1+zz.1" (zz unknown) and "y=x+1" give y = x + 1.
// Results are written in formula file order: each formula gives one line in
// op.txt (evaluated) or in operr.txt (failed), whatever level settled it.
//
// Lines of the formula file and of the data file are read whole (a line is
// not cut at 999 bytes), so long formulas and wide records are used entirely.
//
// The two passes meet in memory: the formulas with their references replaced
// are not written to a work file and read back. All the references of a
// formula file are resolved in one reading of the data file, which is
// streamed; memory grows with the formulas and their references, not with
// the data file.
//
// Safe for concurrent use on different files; a DataFileReading object is for
// one thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zel/engine/data_file_reading.h"

namespace zel {

// Codes of EvaluateExpression.
inline constexpr int kExprOk = 0;
inline constexpr int kExprSyntax = -1;        // unbalanced "(" ")", a digit before "(" or
                                              // after ")", a bad first character
inline constexpr int kExprBadCharacter = -2;  // neither digit, ".", space, tab nor operator,
                                              // or a "." outside a number ("1+.5", "1.2.3")
inline constexpr int kExprNoRightOperand = -3;
inline constexpr int kExprNoLeftOperand = -4;
inline constexpr int kExprNoOperator = -5;    // an operator stack without its bottom mark
inline constexpr int kExprMissingParen = -6;  // a ")" without its "("
inline constexpr int kExprNoResult = -7;

// The value of a division whose divisor is nearly zero (|b| < 0.0000001).
inline constexpr double kDivideByZeroValue = -1.7e308;

// True when text is only digits with at most one "." (the empty text
// included).
bool IsPlainNumber(std::string_view text);

// Evaluates an arithmetic expression of numbers, "+ - * / ^" and parentheses:
// "^" first and from the right, then "*" "/", then "+" "-", from the left.
// A "+" or "-" may lead the text or follow "(". "a/b" with |b| < 0.0000001 is
// -1.7e308; "a^b" is a when b <= 1, else a multiplied by itself until the
// number of factors is at least b (2^2.5 = 8). Returns 0 with *result set, or
// one of the negative codes above.
int EvaluateExpression(std::string_view text, double& result);

// The "%.2f" text of a value, as op.txt holds it.
std::string FormatFormulaValue(double v);

// The iteration and zero-replacement choices.
struct FormulaOptions {
  int levels = 1;              // computenum; values below 1 count as 1
  bool replaceByZero = false;  // replaceto0 set to "是"
};

// The files of one evaluation.
struct FormulaFiles {
  std::filesystem::path formulaFile;  // group/N.exp
  std::filesystem::path dataFile;     // D/N data.txt
  std::filesystem::path workFile;     // where earlier versions kept the formulas between the
                                      // passes; never written, removed when found
  std::filesystem::path opFile;       // D/N op.txt
  std::filesystem::path operrFile;    // D/N operr.txt; deleted when nothing failed
};

// Codes of EvaluateFormulas.
inline constexpr int kFormulasDone = 0;
inline constexpr int kFormulasNoFormulaFile = -1;  // nothing written
inline constexpr int kFormulasCannotWrite = -2;    // the work, op or operr file failed

// Steps 2 to 6 of a RunGroup's formula evaluation: reads the formulas,
// resolves their references against the data file, evaluates them and
// appends the op and operr lines. The op file is made even when the formula
// file holds no formula. Returns one of the codes above. Safe to call from
// several threads at once on different files.
int EvaluateFormulas(const FormulaFiles& files, const FormulaOptions& options);

// The options from the settings: levels = computenum, zero replacement when
// replaceto0 is 0 ("是").
FormulaOptions FormulaOptionsFromSettings(int computenum, int replaceto0);

}  // namespace zel
