// The formula engine: the evaluator's codes and operators, reference
// resolution over a data file read once, and the op / operr files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <random>
#include <string>

#include "test_support.h"
#include "zel/engine/formula_engine.h"
#include "zel/engine/result_files.h"
#include "zel/gbk.h"

namespace fs = std::filesystem;
using zel::DataFileReading;
using zel::EvaluateExpression;

namespace {

// A data record as the result writers make it: CR LF, the 20-byte title,
// ":", each value right-aligned to 15 and followed by ",".
std::string Record(const std::string& title, const std::vector<std::string>& values) {
  std::string t = title.substr(0, 20);
  t.resize(20, ' ');
  std::string r = "\r\n" + t + ":";
  for (const std::string& v : values) {
    std::string f = v.size() < 15 ? std::string(15 - v.size(), ' ') + v : v;
    r += f + ",";
  }
  return r;
}

struct ExprCase {
  const char* text;
  int code;
  double value;
};

TEST(EvaluateExpression, OperatorsPrioritiesAndCodes) {
  const ExprCase cases[] = {
      {"2^3^2", 0, 512},
      {"(1+2)*3", 0, 9},
      {"-(2)", 0, -2},
      {"1+2*3", 0, 7},
      {"8/2/2", 0, 2},
      {"1-2-3", 0, -4},
      {"2*3^2", 0, 18},
      {"(-2)*3", 0, -6},
      {"+3", 0, 3},
      {"++3", 0, 3},
      {"3-(-(2))", 0, 5},
      {"1.5*2", 0, 3},
      {"2^2.5", 0, 8},
      {"2^1", 0, 2},
      {"2^0", 0, 2},
      {"3^-1", -4, 0},
      {"", 0, 0},
      {"1 +\t2 ", 0, 3},
      {"((4))", 0, 4},
      {"10/4", 0, 2.5},
      {"2(3)", -1, 0},
      {"(2)3", -1, 0},
      {"(1+2", -1, 0},
      {"1+2)", -1, 0},
      {"*2", -1, 0},
      {"a+1", -1, 0},
      {"1+a", -2, 0},
      {" 1", -1, 0},
      {"1+总额.1", -2, 0},
      {"1,2", -2, 0},
      {"1+", -4, 0},
      {"1**2", -4, 0},
      {"()", -4, 0},
      {"1)+(2", -6, 0},
      {"5+-3", -4, 0},
      // A number starts with a digit and holds at most one "."; any other
      // "." is a character the evaluator does not know.
      {"5.", 0, 5},
      {"1.2.3", -2, 0},
      {"1.2.3*2", -2, 0},
      {"1+.5", -2, 0},
      {".5", -1, 0},
  };
  for (const ExprCase& c : cases) {
    double v = -999;
    int rc = EvaluateExpression(c.text, v);
    EXPECT_EQ(rc, c.code) << c.text;
    if (rc == 0 && c.code == 0) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

TEST(EvaluateExpression, NearZeroDivisorGivesTheMarkerValue) {
  for (const char* text : {"1/0", "5/0.00000001", "(2+3)/(1-1)"}) {
    double v = 0;
    ASSERT_EQ(EvaluateExpression(text, v), 0) << text;
    EXPECT_EQ(v, -1.7e308) << text;
  }
  double v = 0;
  ASSERT_EQ(EvaluateExpression("1/0.000001", v), 0);
  EXPECT_DOUBLE_EQ(v, 1e6);
  // Printed like any value, with two decimals.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.2f", -1.7e308);
  EXPECT_EQ(zel::FormatFormulaValue(-1.7e308), buf);
  EXPECT_EQ(zel::FormatFormulaValue(42), "42.00");
  EXPECT_EQ(zel::FormatFormulaValue(-0.125), "-0.12");
}

TEST(EvaluateExpression, HugePowersEndWithoutLooping) {
  double v = 0;
  ASSERT_EQ(EvaluateExpression("2^100000000000", v), 0);
  EXPECT_TRUE(std::isinf(v) && v > 0);
  ASSERT_EQ(EvaluateExpression("(0-1)^100000000001", v), 0);
  EXPECT_EQ(v, -1);
  ASSERT_EQ(EvaluateExpression("0.5^100000000000", v), 0);
  EXPECT_EQ(v, 0);
}

TEST(EvaluateExpression, LargePowersCostAFewMultiplications) {
  // 2000 powers of a million factors each: a thousand million
  // multiplications one by one, some forty thousand by squaring.
  std::string line = "1.0000001^999999";
  for (int i = 1; i < 2000; ++i) line += "+1.0000001^999999";
  double v = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(EvaluateExpression(line, v), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_NEAR(v, 2000 * std::exp(999999 * std::log1p(1e-7)), 1e-6);
  // Whole powers stay exact; a fractional exponent counts its factors up.
  for (auto [text, want] : {std::pair{"3^13", 1594323.0},
                            {"(0-2)^21", -2097152.0},
                            {"1.5^2.01", 3.375},
                            {"10^15", 1e15}}) {
    ASSERT_EQ(EvaluateExpression(text, v), 0) << text;
    EXPECT_EQ(v, want) << text;
  }
}

TEST(IsPlainNumber, DigitsWithAtMostOneDot) {
  EXPECT_TRUE(zel::IsPlainNumber(""));
  EXPECT_TRUE(zel::IsPlainNumber("12"));
  EXPECT_TRUE(zel::IsPlainNumber("12.5"));
  EXPECT_TRUE(zel::IsPlainNumber(".5"));
  EXPECT_FALSE(zel::IsPlainNumber("1.2.3"));
  EXPECT_FALSE(zel::IsPlainNumber("总额.1"));
  EXPECT_FALSE(zel::IsPlainNumber("-1"));
  EXPECT_FALSE(zel::IsPlainNumber("1e5"));
}

TEST(ReferenceValue, Columns) {
  std::string line = Record("总额", {"12", "30", "0"}).substr(2);
  EXPECT_EQ(zel::ReferenceValueView(line, 1), "12");
  EXPECT_EQ(zel::ReferenceValueView(line, 2), "30");
  EXPECT_EQ(zel::ReferenceValueView(line, 3), "0");
  EXPECT_EQ(zel::ReferenceValueView(line, 4), "");
  EXPECT_EQ(zel::ReferenceValueView(line, 0), "");
  EXPECT_EQ(zel::ReferenceValueView("no colon here, at all,", 1), "");
}

// The one-pass answer must be the answer of a scan from the top of the file,
// for every title, including titles that are parts of longer titles, of
// values, or that straddle a double-byte character. The last value of each
// record is its line number, so that a value tells which line answered.
TEST(DataFileReading, OnePassMatchesAScanFromTheTop) {
  std::mt19937 rng(7);
  const std::vector<std::string> alphabet = {"a", "b",  "1",  "2",        "(",        ")",
                                             " ", "总", "额", "\xB1\x61", "\x81\x40", "."};
  auto word = [&](int n) {
    std::string w;
    for (int i = 0; i < n; ++i) w += alphabet[rng() % alphabet.size()];
    return w;
  };
  for (int round = 0; round < 20; ++round) {
    std::string content;
    std::vector<std::string> lines;  // the records without their line ends
    for (int l = 0; l < 60; ++l) {
      std::string record =
          Record(word(1 + rng() % 6), {word(1 + rng() % 3), word(2), std::to_string(l)});
      lines.push_back(record.substr(2));
      content += record;
    }
    std::vector<std::string> titles;
    for (int t = 0; t < 80; ++t) titles.push_back(word(1 + rng() % 3));
    titles.push_back("");
    titles.push_back("\x61\x81");  // trail byte of one character and lead of the next

    DataFileReading data;
    data.LoadBytes(content);
    // The batch gets every title, most of them twice and some with a
    // column that no line has or that never resolves.
    zel::ReferenceBatch batch;
    std::vector<std::pair<std::uint32_t, int>> refs;  // number, expected line
    std::vector<int> columns;
    for (const std::string& t : titles) {
      int expect = -1;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (zel::GbkFindStr(lines[i], t) != zel::npos) {
          expect = static_cast<int>(i);
          break;
        }
      }
      for (int column : {3, static_cast<int>(rng() % 5)}) {
        refs.emplace_back(batch.Add(t, column), expect);
        columns.push_back(column);
      }
    }
    batch.Resolve(data);
    for (std::size_t r = 0; r < refs.size(); ++r) {
      const int line = refs[r].second;
      std::string_view want =
          line < 0 ? std::string_view() : zel::ReferenceValueView(lines[line], columns[r]);
      ASSERT_EQ(batch.Value(refs[r].first), want)
          << "title [" << titles[r / 2] << "] column " << columns[r] << " round " << round;
    }
  }
}

// A file is streamed in pieces: lines that cross a piece boundary and a last
// line without a line end still answer as the bytes held in memory do.
TEST(DataFileReading, StreamedFileAnswersAsTheBytes) {
  std::string content;
  std::vector<std::string> titles;
  for (int i = 0; i < 45000; ++i) {
    std::string t = "总额" + std::to_string(i * 7919 % 45007);
    content += Record(t, {std::to_string(i), "x" + std::to_string(i)});
    if (i % 97 == 0) titles.push_back(t);
  }
  // A record wider than a piece of the file, with a title only in its
  // values.
  std::vector<std::string> wide;
  for (int i = 0; i < 90000; ++i) wide.push_back(i == 80000 ? "inside" : std::to_string(i));
  content += Record("wide", wide);
  content += "\r\nlast line without end:1,";
  titles.push_back("wide");
  titles.push_back("inside");
  titles.push_back("without");
  titles.push_back("nowhere");
  titles.push_back("x44999,");  // only in a value, near the end
  zeltest::Sandbox box;
  zeltest::WriteBytes(box.path() / "data.txt", content);
  ASSERT_GT(content.size(), 2u << 20);
  DataFileReading file, bytes;
  ASSERT_TRUE(file.Load(box.path() / "data.txt"));
  bytes.LoadBytes(content);
  zel::ReferenceBatch fromFile, fromBytes;
  std::vector<std::uint32_t> refs;
  for (const std::string& t : titles) {
    for (int column : {1, 2, 80001}) {
      refs.push_back(fromFile.Add(t, column));
      EXPECT_EQ(fromBytes.Add(t, column), refs.back());
    }
  }
  fromFile.Resolve(file);
  fromBytes.Resolve(bytes);
  for (std::uint32_t r : refs) EXPECT_EQ(fromFile.Value(r), fromBytes.Value(r)) << r;
  EXPECT_EQ(fromFile.Value(refs[refs.size() - 13]), "inside");  // «wide.80001»
  EXPECT_EQ(fromFile.Value(refs[refs.size() - 12]), "0");       // «inside.1», the same line
  EXPECT_EQ(fromFile.Value(refs[refs.size() - 9]), "1");        // «without.1», the last line
  EXPECT_EQ(fromFile.Value(refs[refs.size() - 3]), "44999");    // «x44999,.1»
  EXPECT_FALSE(DataFileReading().Load(box.path() / "missing.txt"));
}

// Lines of fewer than 10 characters with their line feed answer no title:
// the empty first line not the empty title, "abc:1," not "abc".
TEST(DataFileReading, ShortLinesDoNotCount) {
  DataFileReading d;
  d.LoadBytes("\r\nabc:1,\r\n" + Record("abc", {"5"}));
  zel::ReferenceBatch batch;
  const std::uint32_t abc = batch.Add("abc", 1);
  const std::uint32_t empty = batch.Add("", 1);
  batch.Resolve(d);
  EXPECT_EQ(batch.Value(abc), "5");
  EXPECT_EQ(batch.Value(empty), "5");
}

class FormulaFilesTest : public ::testing::Test {
 protected:
  zel::FormulaFiles Files() const {
    zel::FormulaFiles f;
    f.formulaFile = box.path() / "月报.exp";
    f.dataFile = box.path() / "月报data.txt";
    f.workFile = box.path() / "月报expressionbak.txt";
    f.opFile = box.path() / "月报op.txt";
    f.operrFile = box.path() / "月报operr.txt";
    return f;
  }
  int Run(const std::string& formulas, const std::string& data, zel::FormulaOptions o = {}) {
    zeltest::WriteBytes(Files().formulaFile, formulas);
    zeltest::WriteBytes(Files().dataFile, data);
    return zel::EvaluateFormulas(Files(), o);
  }
  std::string Op() const { return zeltest::ReadBytes(Files().opFile); }
  std::string OpErr() const { return zeltest::ReadBytes(Files().operrFile); }
  bool OpErrExists() const { return fs::exists(Files().operrFile); }

  zeltest::Sandbox box;
};

TEST_F(FormulaFilesTest, SumOfTwoColumns) {
  ASSERT_EQ(Run("//合计\r\n[exp]:合计=总额.1+总额.2\r\n", Record("总额", {"12", "30"})), 0);
  EXPECT_EQ(Op(), "合计=42.00\r\n");
  EXPECT_FALSE(OpErrExists());
  EXPECT_FALSE(fs::exists(Files().workFile));
}

TEST_F(FormulaFilesTest, UnresolvedReferenceGoesToOperrWithoutDollars) {
  std::string data = Record("总额", {"12", "30", "7"});
  ASSERT_EQ(Run("[exp]:x=总额.5\r\n[exp]:y=$总额.1+1\r\n[exp]:z = ( 1 + 2 ) * 3\r\n", data), 0);
  EXPECT_EQ(Op(), "z=9.00\r\n");
  EXPECT_EQ(OpErr(), "x=总额.5\r\ny=总额.1+1\r\n");
}

TEST_F(FormulaFilesTest, EmptyFormulaFileGivesEmptyOpAndNoOperr) {
  ASSERT_EQ(Run("", Record("a", {"1"})), 0);
  EXPECT_TRUE(fs::exists(Files().opFile));
  EXPECT_EQ(Op(), "");
  EXPECT_FALSE(OpErrExists());
}

TEST_F(FormulaFilesTest, MissingFormulaFileWritesNothing) {
  zeltest::WriteBytes(Files().dataFile, Record("a", {"1"}));
  zeltest::WriteBytes(Files().workFile, "leftover");
  EXPECT_EQ(zel::EvaluateFormulas(Files(), {}), zel::kFormulasNoFormulaFile);
  EXPECT_FALSE(fs::exists(Files().opFile));
  EXPECT_FALSE(fs::exists(Files().workFile));
}

TEST_F(FormulaFilesTest, FirstMatchingLineWinsAndLinesWithoutPrefixAreIgnored) {
  // For a multi-row Item, «总额.2» meets the line of «总额(1)» first.
  std::string data =
      Record("总额(1)", {"1", "2"}) + Record("总额(2)", {"3", "4"}) + Record("总额", {"9", "9"});
  ASSERT_EQ(Run("[exp]:a=总额.2\r\n [exp]:b=1\r\n[EXP]:c=1\r\n[exp]:d=总额(2).1*10\r\n", data), 0);
  EXPECT_EQ(Op(), "a=2.00\r\nd=30.00\r\n");
}

TEST_F(FormulaFilesTest, FormulaWithoutLabelAndNegativeValues) {
  std::string data = Record("t", {"-5", "3"});
  ASSERT_EQ(Run("[exp]:1+2\r\n[exp]:n=t.1\r\n[exp]:m=t.2+t.1\r\n[exp]:k=1/0\r\n", data), 0);
  char big[400];
  std::snprintf(big, sizeof big, "%.2f", -1.7e308);
  EXPECT_EQ(Op(), "3.00\r\nn=-5.00\r\nk=" + std::string(big) + "\r\n");
  EXPECT_EQ(OpErr(), "m=3+-5\r\n");
}

TEST_F(FormulaFilesTest, WideRecordsAndLongFormulasAreReadWhole) {
  std::vector<std::string> values;
  for (int i = 1; i <= 80; ++i) values.push_back(std::to_string(i));
  std::string formula = "[exp]:s=w.80";
  for (int i = 0; i < 200; ++i) formula += "+0";
  ASSERT_EQ(Run(formula + "+w.1\r\n", Record("w", values)), 0);
  EXPECT_EQ(Op(), "s=81.00\r\n");
}

TEST_F(FormulaFilesTest, LaterLevelsUseEarlierResults) {
  std::string data = Record("总额", {"12", "30"});
  std::string f =
      "[exp]:a=总额.1\r\n[exp]:b=a+1\r\n[exp]:c=b.1*2\r\n[exp]:d=a-100\r\n[exp]:e=d*2\r\n";
  ASSERT_EQ(Run(f, data, {1, false}), 0);
  EXPECT_EQ(Op(), "a=12.00\r\n");
  EXPECT_EQ(OpErr(), "b=a+1\r\nc=b.1*2\r\nd=a-100\r\ne=d*2\r\n");

  fs::remove(Files().opFile);
  fs::remove(Files().operrFile);
  ASSERT_EQ(Run(f, data, {2, false}), 0);
  EXPECT_EQ(Op(), "a=12.00\r\nb=13.00\r\nd=-88.00\r\n");
  // b and d settled in this level: c and e see them in the next.
  EXPECT_EQ(OpErr(), "c=b.1*2\r\ne=d*2\r\n");

  fs::remove(Files().opFile);
  fs::remove(Files().operrFile);
  ASSERT_EQ(Run(f, data, {3, false}), 0);
  EXPECT_EQ(Op(), "a=12.00\r\nb=13.00\r\nc=26.00\r\nd=-88.00\r\ne=-176.00\r\n");
  EXPECT_FALSE(OpErrExists());
}

TEST_F(FormulaFilesTest, ZeroReplacementTurnsUnresolvedReferencesIntoZero) {
  std::string data = Record("总额", {"12", "30", "7"});
  std::string f = "[exp]:x=总额.5+1\r\n[exp]:y=2(3)+总额.9\r\n[exp]:z=x*2\r\n";
  ASSERT_EQ(Run(f, data, {1, true}), 0);
  EXPECT_EQ(Op(), "x=1.00\r\nz=0.00\r\n");  // z: x is unresolved on one level
  EXPECT_EQ(OpErr(), "y=2(3)+总额.9\r\n");  // a syntax fault stays

  fs::remove(Files().opFile);
  fs::remove(Files().operrFile);
  ASSERT_EQ(Run(f, data, {2, true}), 0);
  EXPECT_EQ(Op(), "x=1.00\r\nz=2.00\r\n");  // the rescued x reaches z

  // The default settings: a chain below a rescued formula, a negative rescued
  // value, and a formula that names itself (it keeps 0 for its own label).
  fs::remove(Files().opFile);
  fs::remove(Files().operrFile);
  std::string chain =
      "[exp]:x=v.1+zz.1\r\n[exp]:y=x+1\r\n[exp]:w=y.1*2\r\n"
      "[exp]:n=zz.2-v.1\r\n[exp]:m=1-n\r\n[exp]:s=s+v.1\r\n"
      "[exp]:p=(zz.1+1)*2\r\n[exp]:q=(p+1)*(m)\r\n";
  ASSERT_EQ(Run(chain, Record("v", {"12"}), {4, true}), 0);
  EXPECT_EQ(Op(),
            "x=12.00\r\ny=13.00\r\nw=26.00\r\nn=-12.00\r\nm=13.00\r\ns=12.00\r\n"
            "p=2.00\r\nq=39.00\r\n");
  EXPECT_FALSE(OpErrExists());

  // The settings: replaceto0 0 means "是".
  EXPECT_TRUE(zel::FormulaOptionsFromSettings(4, 0).replaceByZero);
  EXPECT_FALSE(zel::FormulaOptionsFromSettings(1, 1).replaceByZero);
  EXPECT_EQ(zel::FormulaOptionsFromSettings(0, 1).levels, 1);
}

// Whole formula files with their exact op, operr and opfmt bytes, as the
// formula worker leaves them: the first-line rule for titles, the text of
// operr, the order in which references are replaced, and the levels.
struct GoldenCase {
  const char* name;
  std::string formulas, data;
  zel::FormulaOptions options;
  std::string op;
  const char* operr;  // nullptr: no operr file
  std::string opfmt;
};

TEST_F(FormulaFilesTest, GoldenBytes) {
  const std::string chain =
      "[exp]:x=v.1+zz.1\r\n[exp]:y=x+1\r\n[exp]:w=y.1*2\r\n[exp]:n=zz.2-v.1\r\n[exp]:m=1-n\r\n"
      "[exp]:s=s+v.1\r\n[exp]:p=(zz.1+1)*2\r\n[exp]:q=(p+1)*(m)\r\n[exp]:bad=2(3)+zz.1\r\n";
  const GoldenCase cases[] = {
      // Multi-row Items, a title inside a longer title and inside a value,
      // and «芏», whose two bytes stand across the two characters of «总额»
      // and so are no match there.
      {"titles",
       "//"
       "titles\r\n[exp]:合计=总额.1+总额.2\r\n[exp]:第二=总额(2).1*10\r\n[exp]:收支=收入.1+收入."
       "2\r\n"
       "[exp]:负数=收入.2\r\n[exp]:比率=利润率.1*2\r\n[exp]:跨字=芏.1+1\r\n"
       "[exp]:成本率=成本.1/收入.1*100\r\n[exp]:净额=收入.3-成本.1\r\n",
       Record("总额(1)", {"1", "2"}) + Record("总额(2)", {"3", "4"}) + Record("总额", {"9", "9"}) +
           Record("收入", {"100", "-5", "20.5"}) + Record("其他", {"利润率", "7"}) +
           Record("利润率", {"0.25"}) + Record("成本", {"40"}) + Record("芏", {"8"}),
       {1, false},
       "合计=3.00\r\n第二=30.00\r\n负数=-5.00\r\n跨字=9.00\r\n成本率=40.00\r\n净额=-19.50\r\n",
       "收支=100+-5\r\n比率=利润率*2\r\n",
       "合计                =          3.00\r\n"
       "第二                =         30.00\r\n"
       "负数                =         -5.00\r\n"
       "跨字                =          9.00\r\n"
       "成本率              =         40.00\r\n"
       "净额                =        -19.50\r\n"},
      // Unresolved references, "$", syntax faults, a formula without label,
      // empty formulas, tabs and CR inside a formula, a CR inside a value.
      {"faults",
       "// faults\r\n[exp]:x=总额.5\r\n[exp]:y=$总额.1+1\r\n[exp]:z = ( 1 + 2 ) * 3\r\n"
       "[exp]:s=2(3)\r\n[exp]:\r\n[exp]:   \r\n[exp]:1+2\r\n[exp]:e==1\r\n[exp]:c=a\rb+1\r\n"
       "[exp]:\t t=\t总额.1\t\r\n[exp]:p=2^3^2\r\n[exp]:q=-(2)\r\n[EXP]:r=1\r\n [exp]:r=1\r\n"
       "[exp]:v=cr.1+1\n[exp]:u=总额.0+总额\r\n[exp]:n=(总额.3+1)*(2",
       Record("总额", {"12", "30", "7"}) + Record("cr", {"4\r2"}) + "\r\nshort",
       {1, false},
       "z=9.00\r\n3.00\r\np=512.00\r\nq=-2.00\r\nv=43.00\r\n",
       "x=总额.5\r\ny=总额.1+1\r\ns=2(3)\r\ne==1\r\nc=ab+1\r\nt=\t总额.1\r\nu=总额.0+总额\r\n"
       "n=(7+1)*(2\r\n",
       "z                   =          9.00\r\n"
       "p                   =        512.00\r\n"
       "q                   =         -2.00\r\n"
       "v                   =         43.00\r\n"},
      // Every occurrence of a piece is replaced before the next piece is
      // looked for: «a.1» takes the start of «a.12», and a reference in the
      // label is replaced there too.
      {"replacing",
       "[exp]:x=a.1+a.12\r\n[exp]:a.2=a.2*2\r\n[exp]:w=eq.1+1\r\n[exp]:m=a.3-a.3-a.3\r\n",
       Record("a", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}) +
           Record("eq", {"1=2"}),
       {1, false},
       "x=13.00\r\n2=4.00\r\nm=-3.00\r\n",
       "w=1=2+1\r\n",
       "x                   =         13.00\r\n"
       "2                   =          4.00\r\n"
       "m                   =         -3.00\r\n"},
      {"levels and zero replacement",
       chain,
       Record("v", {"12"}),
       {4, true},
       "x=12.00\r\ny=13.00\r\nw=26.00\r\nn=-12.00\r\nm=13.00\r\ns=12.00\r\np=2.00\r\nq=39.00\r\n",
       "bad=2(3)+zz.1\r\n",
       "x                   =         12.00\r\n"
       "y                   =         13.00\r\n"
       "w                   =         26.00\r\n"
       "n                   =        -12.00\r\n"
       "m                   =         13.00\r\n"
       "s                   =         12.00\r\n"
       "p                   =          2.00\r\n"
       "q                   =         39.00\r\n"},
      {"two levels without zero replacement",
       chain,
       Record("v", {"12"}),
       {2, false},
       "",
       "x=12+zz.1\r\ny=x+1\r\nw=y.1*2\r\nn=zz.2-12\r\nm=1-n\r\ns=s+12\r\np=(zz.1+1)*2\r\n"
       "q=(p+1)*(m)\r\nbad=2(3)+zz.1\r\n",
       ""},
  };
  const fs::path opfmt = box.path() / "月报opfmt.txt";
  for (const GoldenCase& c : cases) {
    for (const fs::path& p : {Files().opFile, Files().operrFile, opfmt}) fs::remove(p);
    ASSERT_EQ(Run(c.formulas, c.data, c.options), zel::kFormulasDone) << c.name;
    EXPECT_EQ(Op(), c.op) << c.name;
    if (c.operr) {
      EXPECT_EQ(OpErr(), c.operr) << c.name;
    } else {
      EXPECT_FALSE(OpErrExists()) << c.name;
    }
    EXPECT_FALSE(fs::exists(Files().workFile)) << c.name;
    ASSERT_EQ(zel::FormatResultFile(Files().opFile, '=', 20, 15), 0) << c.name;
    EXPECT_EQ(zeltest::ReadBytes(opfmt), c.opfmt) << c.name;
  }
}

}  // namespace
