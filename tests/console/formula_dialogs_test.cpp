// The formula generator (its series, totals and position shifts, and its
// insertion into the formula editor) and the formula calculator (its checks
// and a calculation on the real formula engine and result writer).
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "console_fixture.h"
#include "formula_dialogs.h"
#include "sample_view.h"

namespace zeltest {
namespace {

using zel::console::Cmd;
using zel::console::FromGbk;
using zel::console::G;
using zel::console::GenerateFormulas;
using Kind = zel::console::CConsoleMessages::Kind;

// s padded with spaces to width bytes.
std::string Pad(const std::string& s, std::size_t width) {
  // Counts bytes, so "总额" with its four GBK bytes gets 16 spaces for a width of 20. Text that is
  // already long enough comes back uncut; the test comes first because the unsigned subtraction
  // would otherwise wrap round to a huge length.
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// Starts with a line break of its own, so a block inserted at the start of a line leaves an empty
// line before it. The end mark has none, because every generated line already closes with one.
const std::string kBegin = "\r\n//自动生成公式开始\r\n";
const std::string kEnd = "//自动生成公式结束\r\n";

// The template counts as the first formula of the series, so a count of 3 adds two more. Positions
// start at 1, count characters and each end with a comma; they name the places where a letter or
// number is to run on. In "x9=t9.2" the positions "2,5," point at the two nines.
struct GenCase {
  const char* name;
  std::string templateFormula, positions;
  int count;
  bool up, total;
  // 0 also covers a series that stopped early at a limit; -1 means a position beyond the end of
  // the template, -2 positions that do not increase.
  int rc;
  std::string positionsAfter, body;  // body: the lines between the two comments
};

// When 9 becomes 10, later positions move right by one, so "2,5," turns into "2,6,"; counting down
// from 10 to 9 moves them back. Letters stop at A or Z and numbers counting up stop at 65535, with
// fewer lines but no fault. The total takes the next free label: C2 after C1, r11 above r10, a1
// for a label without a number. In "销A=1" the A is position 2, since a double-byte character
// counts once.
TEST(GenerateFormulasTest, SeriesTotalsShiftsAndFaults) {
  const GenCase cases[] = {
      {"letters up with a total", "A1=销售.1", "1,", 3, true, true, 0, "1,",
       "[exp]:\tA1=销售.1\r\n[exp]:\tB1=销售.1\r\n[exp]:\tC1=销售.1\r\n[exp]:\tC2=A1+B1+C1\r\n"},
      {"a longer number shifts the later positions", "x9=t9.2", "2,5,", 2, true, false, 0, "2,6,",
       "[exp]:\tx9=t9.2\r\n[exp]:\tx10=t10.2\r\n"},
      {"Z stops at once", "Z1=a.1", "1,", 5, true, false, 0, "1,", "[exp]:\tZ1=a.1\r\n"},
      {"positions not increasing", "abcdef=1", "5,3,", 2, true, false, -2, "5,3,", ""},
      {"a position beyond the end", "a=1", "9,", 2, true, false, -1, "9,", ""},
      {"count 1 is the template alone", "a=1", "1,", 1, true, true, 0, "1,",
       "[exp]:\ta=1\r\n[exp]:\ta1=a\r\n"},
      {"down: a shorter number shifts back; the total counts on the first label", "r10=v10.1",
       "2,6,", 3, false, true, 0, "2,5,",
       "[exp]:\tr10=v10.1\r\n[exp]:\tr9=v9.1\r\n[exp]:\tr8=v8.1\r\n[exp]:\tr11=r10+r9+r8\r\n"},
      {"down stops at A", "B=1", "1,", 4, false, false, 0, "1,", "[exp]:\tB=1\r\n[exp]:\tA=1\r\n"},
      {"up stops at 65535", "a65534=1", "2,", 4, true, false, 0, "2,",
       "[exp]:\ta65534=1\r\n[exp]:\ta65535=1\r\n"},
      {"down from a long number", "n10000000000000=1", "2,", 2, false, false, 0, "2,",
       "[exp]:\tn10000000000000=1\r\n[exp]:\tn9999999999999=1\r\n"},
      {"a double-byte character counts as one position", "销A=1", "2,", 3, true, false, 0, "2,",
       "[exp]:\t销A=1\r\n[exp]:\t销B=1\r\n[exp]:\t销C=1\r\n"},
      {"characters after Chinese ones, numbers shifting", "销售9=额9.1", "3,6,", 2, true, false, 0,
       "3,7,", "[exp]:\t销售9=额9.1\r\n[exp]:\t销售10=额10.1\r\n"},
      {"a double-byte character is no letter", "销A=1", "1,", 3, true, false, 0, "1,",
       "[exp]:\t销A=1\r\n"},
      {"the end counted in characters", "销售=1", "5,", 2, true, false, -1, "5,", ""},
  };
  for (const GenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // GenerateFormulas rewrites the positions in place, so it gets a copy and the table stays
    // intact.
    std::string positions = c.positions, text;
    int rc = GenerateFormulas(c.templateFormula, positions, c.count, c.up, c.total, text);
    EXPECT_EQ(rc, c.rc);
    // After a fault only the return code is checked; the expected positions and body of such rows
    // are not read.
    if (rc != 0) continue;
    EXPECT_EQ(positions, c.positionsAfter);
    EXPECT_EQ(text, kBegin + c.body + kEnd);
  }
}

TEST_F(ConsoleTest, FormulaGeneratorInsertsAtTheCaretAndRejectsBadFields) {
  Start();
  SelectGroup("sales");
  frame().Execute(Cmd::kFormulaEditor);
  zel::console::CSampleView* editor = frame().formulaEditor();
  ASSERT_NE(editor, nullptr);
  editor->SetTextGbk("first\r\nlast\r\n");
  // The caret is put at the start of the second line, so the block has to appear between "first"
  // and "last".
  editor->setCursorPosition(1, 0);

  // Built directly and never executed, so result() stays 0 until the dialog accepts its fields,
  // which makes it a test of whether the dialog stayed open.
  zel::console::FormulaGeneratorDialog d(ctx(), editor, &frame());
  EXPECT_EQ(d.windowTitle(), G("自动生成公式"));
  EXPECT_TRUE(d.upRadio()->isChecked());
  EXPECT_TRUE(d.totalNo()->isChecked());
  EXPECT_EQ(d.downRadio()->text(), G("递减"));
  EXPECT_EQ(d.totalYes()->text(), G("是"));
  // Each faulty field: "非法数据!", and the dialog stays.
  struct Bad {
    const char* tpl;
    const char* pos;
    const char* count;
  };
  // In order: no template, blank positions, a count of 0, a template without "=", and positions
  // that do not increase. The other fields of each row are valid.
  const Bad bad[] = {{"", "1", "2"},
                     {"a=1", " ", "2"},
                     {"a=1", "1", "0"},
                     {"a1", "1", "2"},
                     {"abcd=1", "3,2", "2"}};
  for (const Bad& b : bad) {
    d.templateEdit()->setText(FromGbk(b.tpl));
    d.positionsEdit()->setText(FromGbk(b.pos));
    d.countEdit()->setText(FromGbk(b.count));
    d.okButton()->click();
    EXPECT_TRUE(Shown("非法数据!")) << b.tpl << " " << b.pos << " " << b.count;
    TakeMessages();
    EXPECT_EQ(d.result(), 0);
  }
  // A missing final "," is added; the shifted positions stay in the field.
  d.templateEdit()->setText(QStringLiteral(" x9=t9.2 "));
  d.positionsEdit()->setText(QStringLiteral("2,5"));
  d.countEdit()->setText(QStringLiteral("2"));
  d.okButton()->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.positionsEdit()->text(), QStringLiteral("2,6,"));
  EXPECT_EQ(editor->TextGbk(),
            "first\r\n" + kBegin + "[exp]:\tx9=t9.2\r\n[exp]:\tx10=t10.2\r\n" + kEnd + "last\r\n");

  // From the menu, while the formula editor is open.
  OnDialog([](QDialog& dialog) {
    // The cast to a reference throws if the command opens some other dialog, so the test cannot go
    // on with the wrong one.
    auto& g = dynamic_cast<zel::console::FormulaGeneratorDialog&>(dialog);
    g.templateEdit()->setText(QStringLiteral("a=1"));
    g.positionsEdit()->setText(QStringLiteral("1,"));
    g.countEdit()->setText(QStringLiteral("2"));
    g.okButton()->click();
    // The runner stands in for the dialog's event loop, so its return value is what the command
    // takes as the dialog's outcome.
    return g.result();
  });
  editor->setCursorPosition(0, 0);
  frame().Execute(Cmd::kGenerateFormula);
  // A search from the end limited to index 0 tests for a prefix: the block must stand at the very
  // start, where the caret was put.
  EXPECT_EQ(editor->TextGbk().rfind(kBegin + "[exp]:\ta=1\r\n[exp]:\tb=1\r\n" + kEnd, 0), 0u);
  EXPECT_FALSE(Shown("该功能尚未提供!"));
}

class FormulaCalculatorTest : public ConsoleTest {
 protected:
  // Writes one data line and three formulas that need different help. 总额 has the values 12 and 30,
  // so 合计 is 42 straight away. 双 builds on 合计 and needs a second level. 缺 refers to 无, which the
  // data does not contain, and is settled only when missing values are replaced by zero.
  void Lay() {
    data_ = home() / "in" / "month.txt";
    formulas_ = home() / "in" / "month.exp";
    out_ = home() / "out";
    std::filesystem::create_directories(out_);
    WriteBytes(data_, Pad("总额", 20) + ":" + std::string(12, ' ') + "12," + std::string(12, ' ') +
                          "30,\r\n");
    WriteBytes(formulas_, "[exp]:合计=总额.1+总额.2\r\n[exp]:双=合计*2\r\n[exp]:缺=无.1+1\r\n");
  }
  // Runs the menu command with the fields and waits for the results.
  void Calculate(const std::string& levels, bool zero) {
    // Capturing by reference is fine here, because the command below runs the dialog before this
    // method returns.
    OnDialog([&](QDialog& dialog) {
      auto& c = dynamic_cast<zel::console::FormulaCalculatorDialog&>(dialog);
      // The added spaces check that the dialog trims the path before opening the file.
      c.sourceEdit()->setText(QString::fromStdString(" " + data_.string() + " "));
      c.formulaEdit()->setText(formulaField_.isEmpty() ? QString::fromStdString(formulas_.string())
                                                       : formulaField_);
      c.folderEdit()->setText(folderField_.isEmpty() ? QString::fromStdString(out_.string())
                                                     : folderField_);
      c.levelsEdit()->setText(QString::fromStdString(levels));
      (zero ? c.zeroYes() : c.zeroNo())->setChecked(true);
      c.okButton()->click();
      return c.result();
    });
    frame().Execute(Cmd::kFormulaCalculator);
    // The end is told once the results are there.
    ASSERT_TRUE(WaitFor([&] { return !Texts(Kind::Message).empty(); }));
  }
  std::filesystem::path data_, formulas_, out_;
  // Needed when the text to type is not simply the path's bytes read as UTF-8.
  QString formulaField_, folderField_;  // typed instead of the paths when set
};

// Each step has one bad field and two good ones, so the single message must name that field, and
// the dialog must stay open after it.
TEST_F(FormulaCalculatorTest, ChecksItsFieldsInOrderAndStaysOpen) {
  Start();
  Lay();
  zel::console::FormulaCalculatorDialog d(ctx(), &frame());
  EXPECT_EQ(d.windowTitle(), G("公式运算器"));
  EXPECT_EQ(d.levelsEdit()->text(), QStringLiteral("1"));
  EXPECT_FALSE(d.levelsButton()->isEnabled());
  EXPECT_TRUE(d.zeroNo()->isChecked());
  struct Step {
    std::string source, formula, folder;
    const char* message;
  };
  const Step steps[] = {
      {(home() / "none.txt").string(), formulas_.string(), out_.string(), "不能打开源文件!"},
      {data_.string(), (home() / "none.exp").string(), out_.string(), "不能打开公式文件!"},
      {data_.string(), formulas_.string(), "", "不能打开保存目录!"},
  };
  for (const Step& s : steps) {
    d.sourceEdit()->setText(QString::fromStdString(s.source));
    d.formulaEdit()->setText(QString::fromStdString(s.formula));
    d.folderEdit()->setText(QString::fromStdString(s.folder));
    d.okButton()->click();
    std::vector<Recorded> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u) << s.message;
    EXPECT_EQ(shown[0].text, G(s.message));
    EXPECT_EQ(d.result(), 0);
  }
  // The folder chooser's path loses its closing separator.
  d.SetFolderChooser([this](QWidget*) { return QString::fromStdString(out_.string() + "/"); });
  // The injected chooser answers in place of a real folder window; its path ends in "/" and the
  // field must show it without.
  d.folderButton()->click();
  EXPECT_EQ(d.folderEdit()->text(), QString::fromStdString(out_.string()));
}

TEST_F(FormulaCalculatorTest, WritesOpAndFixedWidthResultsWithLevelsAndZeroReplacement) {
  Start();
  Lay();
  Calculate("1", false);
  // With one level and no replacement only 合计 can be settled: 12 + 30 = 42.
  EXPECT_EQ(ReadBytes(out_ / "monthop.txt"), "合计=42.00\r\n");
  // The second file has fixed columns: the name in 20 bytes, then "=", then the value
  // right-aligned in 14, here nine spaces and "42.00".
  EXPECT_EQ(ReadBytes(out_ / "monthopfmt.txt"),
            Pad("合计", 20) + "=" + std::string(9, ' ') + "42.00" + "\r\n");
  EXPECT_TRUE(std::filesystem::exists(out_ / "monthoperr.txt"));
  EXPECT_FALSE(std::filesystem::exists(out_ / "monthexpression.txt"));
  EXPECT_FALSE(std::filesystem::exists(out_ / "monthop.bak"));
  const QString out = QString::fromStdString(out_.string());
  EXPECT_EQ(Texts(Kind::Message),
            std::vector<QString>{G("公式运算完成!结果文件:\n") + out + "/monthop.txt\n" + out +
                                 "/monthopfmt.txt\n" + out + "/monthoperr.txt"});
  // Without this the first run's message would satisfy the wait in the next Calculate before its
  // results are written.
  TakeMessages();

  // Two levels take 合计 into 双; zero replacement settles 缺. The earlier
  // results are replaced, not appended to.
  Calculate("2", true);
  // 双 is now 42 * 2 = 84, and 缺 is 0 + 1 because the missing value counts as zero.
  EXPECT_EQ(ReadBytes(out_ / "monthop.txt"), "合计=42.00\r\n双=84.00\r\n缺=1.00\r\n");
  // Everything is settled this time, so the error file of the first run must be gone too, and the
  // message must not list it.
  EXPECT_FALSE(std::filesystem::exists(out_ / "monthoperr.txt"));
  const std::string fmt = ReadBytes(out_ / "monthopfmt.txt");
  EXPECT_EQ(fmt.find(Pad("合计", 20) + "="), 0u);
  EXPECT_NE(fmt.find(Pad("缺", 20) + "=" + std::string(10, ' ') + "1.00\r\n"), std::string::npos)
      << fmt;
  EXPECT_EQ(Texts(Kind::Message), std::vector<QString>{G("公式运算完成!结果文件:\n") + out +
                                                       "/monthop.txt\n" + out + "/monthopfmt.txt"});
}

// The data file keeps its name month.txt while the formula file becomes 月报.exp. The results are
// called 月报op.txt and so on, which shows that their names come from the formula file.
TEST_F(FormulaCalculatorTest, ChineseNamesOnDiskAreFoundAndNamed) {
  // Folders and files made by hand on this system carry their names in its
  // own encoding, as typed into the fields.
  Start();
  Lay();
  const std::filesystem::path folder = home() / std::filesystem::path(u8"结果");
  std::filesystem::create_directory(folder);
  const std::filesystem::path formulas = home() / "in" / std::filesystem::path(u8"月报.exp");
  std::filesystem::rename(formulas_, formulas);
  formulas_ = formulas;
  out_ = folder;
  // G turns the GBK literal into a QString, whereas fromStdString expects UTF-8. The path is
  // therefore joined from two parts, each converted in its own way.
  formulaField_ = QString::fromStdString((home() / "in").string()) + G("/月报.exp");
  folderField_ = QString::fromStdString(home().string()) + G("/结果");
  Calculate("1", false);
  // Only the file names change encoding; the contents are still compared as GBK bytes.
  EXPECT_EQ(ReadBytes(folder / std::filesystem::path(u8"月报op.txt")).find("合计=42.00\r\n"), 0u);
  const QString out = QString::fromStdString(home().string()) + G("/结果/");
  EXPECT_EQ(Texts(Kind::Message)[0], G("公式运算完成!结果文件:\n") + out + G("月报op.txt\n") + out +
                                         G("月报opfmt.txt\n") + out + G("月报operr.txt"));
}

// viewer holds no rights at all, so the command answers with a refusal message.
TEST_F(ConsoleTest, FormulaCalculatorNeedsItsRight) {
  Start("viewer", "pass2");
  frame().Execute(Cmd::kFormulaCalculator);
  EXPECT_TRUE(Shown("用户无权!"));
}

}  // namespace
}  // namespace zeltest
