// The statement-level operations of item execution, the console's SQL test,
// the result copies and the WorkDirectory helpers.
#include <gtest/gtest.h>

#include "run_fixture.h"
#include "zel/catalogue/scramble.h"
#include "zel/engine/copy_results.h"
#include "zel/engine/item_worker.h"
#include "zel/engine/office.h"
#include "zel/timetext.h"

using namespace runtest;
namespace fs = std::filesystem;

namespace {

// The same number, 7, goes into the scrambling and into the reading back, and the round trip has
// to return the plain password while the text before it stays as it was.
TEST(BuildConnectString, UnscramblesThePassword) {
  std::string stored = "ODBC;DSN=d;UID=u;PWD=" + zel::ScramblePassword("s3cret", 7);
  EXPECT_EQ(zel::BuildConnectString(stored, 7), "ODBC;DSN=d;UID=u;PWD=s3cret");
  // An empty password stays empty, which is what Items whose data source supplies the user rely
  // on.
  EXPECT_EQ(zel::BuildConnectString("ODBC;DSN=d;UID=u;PWD=", 7), "ODBC;DSN=d;UID=u;PWD=");
  // Without ";PWD=" the text is used as it is.
  EXPECT_EQ(zel::BuildConnectString("ODBC;DSN=d;UID=u", 7), "ODBC;DSN=d;UID=u");
  // Only the leading "ODBC;" is taken off for the driver; text that does not begin with it passes
  // through unchanged.
  EXPECT_EQ(zel::DriverConnectText("ODBC;DSN=d;UID=u;PWD=p"), "DSN=d;UID=u;PWD=p");
  EXPECT_EQ(zel::DriverConnectText("DSN=d"), "DSN=d");
}

// In stored text "~" stands for a line end, so it also ends a "//" comment: "select 1; //
// tail~update t set a=1" loses " // tail" and keeps the update. Runs of spaces shrink to one,
// braces become single quotes and a missing final ";" is added. Text with nothing left after its
// comments fails, and so does a second select, while a select followed by an update passes.
TEST(PrepareItemSql, Cases) {
  struct Case {
    const char* stored;
    int rc;
    const char* prepared;
  } cases[] = {
      {"select a~from t~where x=1", 0, "select a from t where x=1;"},
      {"  select   a,  b from t;  ", 0, "select a, b from t;"},
      {"// only~// comments", -1, ""},
      {"", -1, ""},
      {"select 1; // tail~update t set a=1", 0, "select 1; update t set a=1;"},
      {"select {x} from t;", 0, "select 'x' from t;"},
      {"select 1;select 2;", -1, ""},              // two selects
      {"Select * from t", 0, "Select * from t;"},  // ";" appended before the check
      {"select\tx from t;", -1, ""},               // a tab after the keyword
      {"explain select 1;", -1, ""},
  };
  for (const Case& c : cases) {
    // The output is compared for successful cases only; for a failing one the code alone is
    // pinned, not what is left in the string.
    std::string out = "untouched";
    EXPECT_EQ(zel::PrepareItemSql(c.stored, out), c.rc) << c.stored;
    if (c.rc == 0) {
      EXPECT_EQ(out, c.prepared) << c.stored;
    }
  }
  // The editor's text with real line ends, either kind.
  std::string out;
  // The last argument, false, says that the text holds real line ends instead of "~". CR LF and a
  // lone LF each become a single space.
  ASSERT_EQ(zel::PrepareItemSql("select a\r\nfrom t\nwhere b=2", out, false), 0);
  EXPECT_EQ(out, "select a from t where b=2;");
}

TEST(SplitStatements, TrimsAndSkipsEmptyPieces) {
  // The blank between two semicolons gives no entry, and the last statement needs no ";" of its
  // own.
  EXPECT_EQ(zel::SplitStatements("create table t(x); ;insert into t values(1);select x from t"),
            (std::vector<std::string>{"create table t(x)", "insert into t values(1)",
                                      "select x from t"}));
  // The keyword is matched without regard to case. "selec" is shorter than the keyword, so it
  // covers the end of the text coming before the end of the comparison.
  EXPECT_TRUE(zel::IsSelectStatement("SELECT 1"));
  EXPECT_FALSE(zel::IsSelectStatement("selec"));
}

TEST(ExecuteStatement, ErrorTexts) {
  // Other tests here use the same data source and create a table t as well, so the create below
  // can succeed only on a database that has been reset.
  ResetDb("zelrun");
  zel::Connection c("DSN=zelrun;UID=;PWD=");
  std::string message = "kept";
  EXPECT_EQ(zel::ExecuteStatement(c, "create table t(x)", zel::StatementErrors::kToStatus, message),
            0);
  // Success leaves the caller's message alone, so an earlier text survives and only the return
  // code tells the outcome.
  EXPECT_EQ(message, "kept");
  EXPECT_EQ(zel::ExecuteStatement(c, "insert into nosuch values(1)",
                                  zel::StatementErrors::kToStatus, message),
            -1);
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(message.rfind("error: ", 0), 0u);
  EXPECT_NE(message.find("nosuch"), std::string::npos);
  // 7 is the length of "error: ", so at most 254 bytes of error text may follow it.
  EXPECT_LE(message.size(), 7u + 254u);
  TestPort port;
  // With kShown the error goes to the port as a message with the Chinese prefix, where kToStatus
  // put it into the string.
  EXPECT_EQ(
      zel::ExecuteStatement(c, "drop table nosuch", zel::StatementErrors::kShown, message, &port),
      -1);
  ASSERT_EQ(port.messages.size(), 1u);
  EXPECT_EQ(port.messages[0].rfind("错误: ", 0), 0u);
}

class TextView : public zel::SqlTestView {
 public:
  void AppendEditorText(const std::string& t) override { text += t; }
  std::string text;
};

// Stands in for the console's value dialog. It notes the names before it looks at cancel, so a
// cancelled request is still recorded, and it writes values only when the request is accepted.
class ValuePort : public zel::RunPort {
 public:
  void ShowMessage(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return true; }
  bool EnterVariableValues(const std::vector<zel::Variable*>& vars) override {
    ++asked;
    for (zel::Variable* v : vars) names += v->name + ";";
    if (cancel) return false;
    for (zel::Variable* v : vars) v->value = v->name == "x" ? "42" : "北京";
    return true;
  }
  bool cancel = false;
  int asked = 0;
  std::string names;
};

TEST(SubstituteEnteredValues, AsksTheConsoleThenSubstitutes) {
  using zel::EnteredValues;
  zel::VariableList vars;
  // The second field decides the quoting: x with '1' is put in bare as 42, region with '0' is put
  // in as '北京' with quotes.
  ASSERT_EQ(vars.Append({"x", '1', "", ""}), 0);
  ASSERT_EQ(vars.Append({"region", '0', "", ""}), 0);
  ValuePort port;
  std::string sql = "select a from t where r = :region and b = :x and c = :region;", message;
  EXPECT_EQ(zel::SubstituteEnteredValues(sql, vars, &port, message), EnteredValues::kSubstituted);
  EXPECT_EQ(sql, "select a from t where r = '北京' and b = 42 and c = '北京';");
  // Names are asked for in the order the statement first uses them, not in list order, and region
  // is asked once although it occurs twice.
  EXPECT_EQ(port.names, "region;x;");
  EXPECT_EQ(vars.Find("x")->value, "42");  // kept as the dialog's next default

  port.cancel = true;
  sql = "select :x from t;";
  EXPECT_EQ(zel::SubstituteEnteredValues(sql, vars, &port, message), EnteredValues::kCancelled);
  // Without a port there is nobody to ask, and that counts as a cancel.
  EXPECT_EQ(zel::SubstituteEnteredValues(sql, vars, nullptr, message), EnteredValues::kCancelled);

  // No Variables used: no dialog.
  port.asked = 0;
  sql = "select a from t;";
  // cancel is still set on the port, so this result is possible only if the port is not consulted
  // at all.
  EXPECT_EQ(zel::SubstituteEnteredValues(sql, vars, &port, message), EnteredValues::kSubstituted);
  EXPECT_EQ(port.asked, 0);

  // Undefined names and bad quotes are reported before anything is asked.
  sql = "select :nope from t;";
  EXPECT_EQ(zel::SubstituteEnteredValues(sql, vars, &port, message),
            EnteredValues::kUndefinedVariables);
  EXPECT_EQ(message, "nope\n");
  // The quote is opened and not closed, so :x cannot be told from literal text.
  sql = "select ':x from t;";
  EXPECT_EQ(zel::SubstituteEnteredValues(sql, vars, &port, message), EnteredValues::kBadText);
  EXPECT_EQ(port.asked, 0);
}

TEST(TestSql, ShowsRowsAndReportsFailures) {
  ResetDb("zelrun");
  Exec("zelrun",
       {"create table t(a, b)", "insert into t values('x', 1)", "insert into t values(NULL, 22)"});
  zel::VariableList vars;
  ASSERT_EQ(vars.Append({"n", '1', "a number", ""}), 0);
  TestPort port;
  // With n = 20 the condition b > :n drops the row ('x', 1) and keeps (NULL, 22).
  port.values = {{"n", "20"}};
  TextView view;
  ASSERT_EQ(
      zel::TestSql("DSN=zelrun;UID=;PWD=", "select a, b\r\nfrom t where b > :n;", port, vars, view),
      zel::SqlTestResult::kOk);
  std::string sep = "\r\n" + std::string(71, '-') + "\r\n";
  // Takes texts of at most 15 bytes; a longer one would make the unsigned subtraction wrap round.
  auto r15 = [](const std::string& s) { return std::string(15 - s.size(), ' ') + s; };
  // Column names stand between two rules, then the rows follow, each value right-aligned to 15.
  // The NULL in column a is shown as 0.
  EXPECT_EQ(view.text, sep + r15("a") + r15("b") + sep + r15("0") + r15("22") + "\r\n");
  EXPECT_EQ(port.asked, (std::vector<std::string>{"n"}));

  struct Case {
    const char* connect;
    const char* sql;
    zel::SqlTestResult rc;
    const char* message;  // beginning of the message shown
  } cases[] = {
      {"DSN=no_such_dsn", "select 1;", zel::SqlTestResult::kNoConnection, "不能连接数据库!"},
      {"DSN=zelrun", "// nothing", zel::SqlTestResult::kSyntaxError, "SQL语法错误!"},
      {"DSN=zelrun", "select 'a;", zel::SqlTestResult::kIllegalStatement, "非法语句!"},
      {"DSN=zelrun", "select * from nosuch;", zel::SqlTestResult::kStatementFailed, "错误: "},
      {"DSN=zelrun", "delete from nosuch;", zel::SqlTestResult::kStatementFailed, "错误: "},
  };
  // Each case gets a new port and view, so a message from one case cannot satisfy the next.
  for (const Case& c : cases) {
    TestPort p;
    TextView v;
    EXPECT_EQ(zel::TestSql(c.connect, c.sql, p, vars, v), c.rc) << c.sql;
    ASSERT_FALSE(p.messages.empty()) << c.sql;
    EXPECT_EQ(p.messages.back().rfind(c.message, 0), 0u) << c.sql << " -> " << p.messages.back();
  }
  TestPort undefinedPort;
  EXPECT_EQ(zel::TestSql("DSN=zelrun", "select :nothing;", undefinedPort, vars, view),
            zel::SqlTestResult::kUndefinedVariables);
  // Undefined names reach the port through a channel of their own, one per line, and not as an
  // ordinary message.
  EXPECT_EQ(undefinedPort.undefined, "nothing\n");
  TestPort cancelPort;
  cancelPort.cancelValues = true;
  EXPECT_EQ(zel::TestSql("DSN=zelrun", "select :n;", cancelPort, vars, view),
            zel::SqlTestResult::kCancelled);
  // Cancelling is the user's own choice, so nothing is reported.
  EXPECT_TRUE(cancelPort.messages.empty());
}

TEST(TestSql, LongResultsStopAtTheDisplayLimit) {
  ResetDb("zelrun");
  Exec("zelrun",
       {"create table c(i)",
        "insert into c with recursive n(i) as (select 1 union all select i+1 from n where i<5000) "
        "select i from n"});
  zel::VariableList vars;
  TestPort port;
  TextView view;
  // 5000 rows of one 15-wide column and a line end make 5000 * 17 = 85000 bytes, far over the
  // limit. The test still ends with kOk: the cut is told by a message, not by the result code.
  ASSERT_EQ(zel::TestSql("DSN=zelrun", "select i from c;", port, vars, view),
            zel::SqlTestResult::kOk);
  ASSERT_EQ(port.messages.size(), 1u);
  EXPECT_EQ(port.messages[0], "内存溢出!");
  EXPECT_GT(view.text.size(), 10000u);
  // The upper bound shows that output stops within a few rows of passing 10000 bytes.
  EXPECT_LT(view.text.size(), 10100u);
}

// src plays the owner's result folder and dst the folder of a client that shares the Group. Each
// test adjusts the names in s or the files in either folder before it calls CopyResults.
class CopyResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src = box.path() / "1";
    dst = box.path() / "2";
    fs::create_directories(src);
    fs::create_directories(dst);
    // The Group's files carry its name on disk in UTF-8.
    zeltest::WriteBytes(src / u8"月报datafmt.txt", "content of 月报datafmt.txt");
    zeltest::WriteBytes(src / u8"月报opfmt.txt", "content of 月报opfmt.txt");
    for (const char* f : {"book.xls", "letter.doc"})
      zeltest::WriteBytes(src / f, std::string("content of ") + f);
    s.groupName = "月报";
    s.resultFolder = src;
    s.workbook = "book.xls";
    s.worksheet = "Sheet1";
    s.wordFile = "letter.doc";
    s.pptFile = "show.ppt";  // named but never filled
  }
  zeltest::Sandbox box;
  fs::path src, dst;
  zel::ResultCopySource s;
};

TEST_F(CopyResultsTest, SharingClientGetsGroupNamedCopies) {
  zel::CopyResults(s, dst);
  EXPECT_EQ(zeltest::ReadBytes(dst / u8"月报datafmt.txt"), "content of 月报datafmt.txt");
  EXPECT_EQ(zeltest::ReadBytes(dst / u8"月报opfmt.txt"), "content of 月报opfmt.txt");
  // Documents lie in src under their templates' names and arrive under the Group's name with their
  // extension; the text results already carry the Group's name.
  EXPECT_EQ(zeltest::ReadBytes(dst / u8"月报.xls"), "content of book.xls");
  EXPECT_EQ(zeltest::ReadBytes(dst / u8"月报.doc"), "content of letter.doc");
  EXPECT_FALSE(fs::exists(dst / u8"月报.ppt"));
  EXPECT_FALSE(fs::exists(dst / u8"月报1.ppt"));
  // The owner's folder keeps the documents under the templates' names.
  EXPECT_TRUE(fs::exists(src / "book.xls"));
}

TEST_F(CopyResultsTest, SecondChoiceNamesAndNoOverwrite) {
  zeltest::WriteBytes(dst / u8"月报.xls", "older");
  zeltest::WriteBytes(dst / u8"月报opfmt.txt", "older op");
  zel::CopyResults(s, dst);
  EXPECT_EQ(zeltest::ReadBytes(dst / u8"月报.xls"), "older");
  // With 月报.xls taken, the copy gets a "1" before the extension.
  EXPECT_EQ(zeltest::ReadBytes(dst / u8"月报1.xls"), "content of book.xls");
  EXPECT_EQ(zeltest::ReadBytes(dst / u8"月报opfmt.txt"), "older op");
  // When both names exist nothing is copied.
  zeltest::WriteBytes(src / "book.xls", "newer");
  zel::CopyResults(s, dst);
  // The source now holds "newer", so the old content proves that the second-choice file was not
  // overwritten.
  EXPECT_EQ(zeltest::ReadBytes(dst / u8"月报1.xls"), "content of book.xls");
  EXPECT_FALSE(fs::exists(dst / u8"月报2.xls"));
}

TEST_F(CopyResultsTest, DocumentsKeepTheirOwnExtension) {
  s.workbook = "book.xlsx";
  s.wordFile = "letter.DOCX";
  s.pptFile = "show.pptm";
  s.webFile = "page.html";
  for (const char* f : {"book.xlsx", "letter.DOCX", "show.pptm", "page.html"})
    zeltest::WriteBytes(src / f, f);
  zeltest::WriteBytes(dst / u8"月报.xlsx", "older");
  zel::CopyResults(s, dst);
  EXPECT_EQ(zeltest::ReadBytes(dst / u8"月报.xlsx"), "older");
  EXPECT_EQ(zeltest::ReadBytes(dst / u8"月报1.xlsx"), "book.xlsx");
  // The extension is written in lower case in the copy, though the source is found under its exact
  // name, letter.DOCX.
  EXPECT_EQ(zeltest::ReadBytes(dst / u8"月报.docx"), "letter.DOCX");
  EXPECT_EQ(zeltest::ReadBytes(dst / u8"月报.pptm"), "show.pptm");
  EXPECT_EQ(zeltest::ReadBytes(dst / u8"月报.html"), "page.html");
  EXPECT_FALSE(fs::exists(dst / u8"月报.xls"));
  EXPECT_FALSE(fs::exists(dst / "月报.doc"));
  // A name without an accepted extension keeps the classic one.
  EXPECT_EQ(".xls", zel::DocumentExtension(zel::TemplateKind::Excel, "book"));
  EXPECT_EQ(".htm", zel::DocumentExtension(zel::TemplateKind::Web, "page.txt"));
}

// An empty worksheet name leaves the workbook out even though its file exists; the other documents
// do not depend on it.
TEST_F(CopyResultsTest, WorkbookWithoutWorksheetIsNotCopied) {
  s.worksheet.clear();
  zel::CopyResults(s, dst);
  EXPECT_FALSE(fs::exists(dst / u8"月报.xls"));
  EXPECT_TRUE(fs::exists(dst / u8"月报.doc"));
}

TEST(WorkDirectoryFiles, ListAndTimes) {
  zeltest::Sandbox box;
  zeltest::WriteBytes(box.path() / "a.txt", "");
  zeltest::WriteBytes(box.path() / "b.txt", "x");
  fs::create_directories(box.path() / "sub");
  std::string out;
  EXPECT_EQ(zel::ListResultFiles(box.path(), out), 0);
  // Each name has a line feed before it and the folder "sub" is left out. Both orders are accepted
  // because directory iteration promises none.
  EXPECT_TRUE(out == "\na.txt\nb.txt" || out == "\nb.txt\na.txt") << out;
  // A missing folder is not an error: the code is 0 and the names left from the previous call are
  // cleared.
  EXPECT_EQ(zel::ListResultFiles(box.path() / "missing", out), 0);
  EXPECT_EQ(out, "");

  std::tm tm{};
  tm.tm_year = 2002 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 5;
  tm.tm_hour = 7;
  tm.tm_min = 8;
  tm.tm_sec = 9;
  // -1 lets mktime work out daylight saving itself. It reads the fields as local time, so
  // RunLogTime must format in local time to give the same hour back.
  tm.tm_isdst = -1;
  EXPECT_EQ(zel::RunLogTime(std::mktime(&tm)), "2002/01/05 07:08:09");

  fs::create_directories(box.path() / "w" / "x" / "y");
  zeltest::WriteBytes(box.path() / "w" / "x" / "y" / "f", "1");
  // The folder holds nested folders with a file at the bottom, so a removal that handles only
  // empty folders would fail here.
  EXPECT_TRUE(zel::RemoveFolderTree(box.path() / "w"));
  EXPECT_FALSE(fs::exists(box.path() / "w"));
}

}  // namespace
