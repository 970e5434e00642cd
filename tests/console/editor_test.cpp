// The item editor and the formula editor: the form's checks and flows, the
// group-by rule, the typing rules, the editor commands and the colouring.
#include <QComboBox>
#include <QListWidget>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "console_fixture.h"
#include "zel/admin/item_rules.h"
#include "sample_view.h"
#include "sql_ctr.h"
#include "sql_lexer.h"
#include "variable_dialogs.h"
#include "views.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/settings.h"

namespace zeltest {
namespace {

using zel::console::CMainFrame;
using zel::console::Cmd;
using zel::console::CSampleView;
using zel::console::CSqlLexer;
using zel::console::FromGbk;
using zel::console::G;
using zel::console::ToGbk;

// Narrow literals in these tests have to reach the compiler's output as GBK bytes, because FromGbk
// decodes them directly. The expected side is spelled as UTF-8 through u8, so the comparison does
// not lean on the same conversion twice. The trailing ASCII part, with its space and "~", must
// pass unchanged in both directions.
TEST(ConsoleText, GbkRoundTrip) {
  const std::string gbk = "项目组列表 a~b";
  QString q = FromGbk(gbk);
  EXPECT_EQ(q, QString::fromUtf8(u8"项目组列表 a~b"));
  EXPECT_EQ(ToGbk(q), gbk);
}

// Each row styles a single line, and lines are linked only by the carry value. In "a.b from" the
// first four bytes give 0 and the keyword gives 1111. "12e+3" stays one number, sign included, and
// an escaped quote does not end its string. The backslash rows come in pairs: the carryOut of one
// is the carryIn of the next, so "end' from" begins inside the string, gives 3333 up to the quote,
// and then finds the keyword.
TEST(SqlLexer, StylesKeywordsNumbersQuotesAndComments) {
  using S = CSqlLexer::Style;
  struct Case {
    std::string line;
    int carryIn;
    std::string styles;  // one digit per byte
    int carryOut;
  } cases[] = {
      {"select a", 0, "11111100", 0},
      {"SELECT varchar2 x", 0, "11111101111111100", 0},
      {"a.b from", 0, "00001111", 0},
      {"12e+3 0x1F", 0, "2222202222", 0},
      {"'it\\'s' x", 0, "333333300", 0},
      {"\"a//b\" //c", 0, "3333330444", 0},
      {"x // rest \\", 0, "00444444444", CSqlLexer::kCarryComment},
      {"still", CSqlLexer::kCarryComment, "44444", 0},
      {"'open \\", 0, "3333333", CSqlLexer::kCarrySingle},
      {"end' from", CSqlLexer::kCarrySingle, "333301111", 0},
      {"'open", 0, "33333", 0},  // no backslash: nothing is carried
  };
  for (const Case& c : cases) {
    std::string styles;
    int out = CSqlLexer::StyleLine(c.line, c.carryIn, &styles);
    std::string digits;
    // StyleLine writes small numeric values rather than printable characters. Adding '0' makes a
    // failure readable and comparable with the digits in the table.
    for (char s : styles) digits += static_cast<char>('0' + s);
    EXPECT_EQ(digits, c.styles) << c.line;
    EXPECT_EQ(out, c.carryOut) << c.line;
  }
  // Keywords match in any case but only as whole words: "selects" begins with a keyword and still
  // is not one.
  EXPECT_TRUE(CSqlLexer::IsKeyword("Distinct"));
  EXPECT_FALSE(CSqlLexer::IsKeyword("selects"));
  (void)S::kDefault;
}

// The rule reads and rewrites the Item's type. A select whose list contains the group-by column
// gives type 1; "select sum(a),max(b) from t group by c;" lacks c and is refused with -1, leaving
// the type at 0. A plain select resets 1 to 0. The last row finds its select in the second
// statement and matches Region with region despite the case.
TEST(ItemRules, GroupByRule) {
  struct Case {
    const char* text;
    int typeBefore;
    int result;
    int typeAfter;
  } cases[] = {
      {"select area,sum(amount) from sales group by area;", 0, 0, 1},
      {"select sum(a),max(b) from t group by c;", 0, -1, 0},
      {"select a,b from t;", 1, 0, 0},
      {"delete from t;", 1, 0, 1},  // no select: the type stays
      {"delete from t;~ SELECT Region , count(*) from t group by region;", 0, 0, 1},
  };
  for (const Case& c : cases) {
    // The rule changes the type in place, so each case works on a copy that starts from
    // typeBefore.
    int type = c.typeBefore;
    std::string refusal;
    EXPECT_EQ(zel::ApplyGroupByRule(c.text, &type, &refusal), c.result) << c.text;
    EXPECT_EQ(type, c.typeAfter) << c.text;
    // The refusal text matters only for a negative result; the accepted rows do not look at it.
    if (c.result < 0) {
      EXPECT_EQ(refusal, "错误:[Group by]语句返回列中没有包括标识列!");
    }
  }
}

// FormulaAccepts judges one character against the line as it stands before the key, with col as
// the caret column. A line starts as a comment or as the prefix "[exp]:", and the prefix must be
// typed letter by letter: after "[e" a "p" is refused because the "x" is still due. After the
// prefix, an operator may follow a name but not another operator, so "[exp]:a+" refuses "*".
TEST(ItemRules, FormulaTyping) {
  auto accepts = [](const char32_t* line, int col, char32_t ch) {
    return zel::FormulaAccepts(line, col, ch);
  };
  EXPECT_FALSE(accepts(U"", 0, U'x'));
  EXPECT_TRUE(accepts(U"", 0, U'['));
  EXPECT_TRUE(accepts(U"", 0, U'/'));
  EXPECT_TRUE(accepts(U"", 0, U'\r'));
  EXPECT_FALSE(accepts(U"/", 1, U'a'));
  EXPECT_TRUE(accepts(U"/", 1, U'/'));
  // Inside a comment the formula rules no longer hold, so even "~" passes.
  EXPECT_TRUE(accepts(U"//", 2, U'~'));
  EXPECT_FALSE(accepts(U"[", 1, U'x'));
  EXPECT_FALSE(accepts(U"[e", 2, U'p'));
  EXPECT_TRUE(accepts(U"[exp]:a", 7, U'+'));
  EXPECT_FALSE(accepts(U"[exp]:a+", 8, U'*'));
  EXPECT_FALSE(accepts(U"[exp]:a", 7, U'_'));
  EXPECT_FALSE(accepts(U"[exp]:a", 7, U';'));
  EXPECT_TRUE(accepts(U"[exp]:a", 7, U'('));
}

// The number given to SplitConnectString has to be the one the password was scrambled with, here
// 7, or "p1" does not come back. PlainConnectString takes the password as it is and adds no
// scrambling of its own.
TEST(ItemRules, ConnectStringRoundTrip) {
  std::string stored = zel::StoredConnectString("demo", "u", zel::ScramblePassword("p1", 7));
  auto parts = zel::SplitConnectString(stored, 7);
  EXPECT_EQ(parts.dataSource, "demo");
  EXPECT_EQ(parts.user, "u");
  EXPECT_EQ(parts.password, "p1");
  EXPECT_EQ(zel::PlainConnectString("demo", "u", "p1"), "DSN=demo;UID=u;PWD=p1");
}

// The item editor open on the sales Group.
class ItemEditorTest : public ConsoleTest {
 protected:
  // Ends by dropping the messages recorded so far, so a test sees only what its own steps cause.
  // form_ and editor_ are borrowed from the frame, which is asked for them once the editor pane is
  // open.
  void OpenAdding() {
    Start();
    SelectGroup("sales");
    frame().Execute(Cmd::kAddItem);
    ASSERT_EQ(frame().paneMode(), CMainFrame::kItemEditor);
    form_ = frame().itemForm();
    editor_ = frame().sqlEditor();
    ASSERT_TRUE(form_ && editor_);
    TakeMessages();
  }
  // The row counts from 0 in the item list of sales: 0 is s1, 1 is s2. The Item must be selected
  // before the command, since the command takes no argument that names it.
  void OpenChanging(int row) {
    Start();
    SelectGroup("sales");
    SelectRow(row);
    frame().Execute(Cmd::kChangeItem);
    ASSERT_EQ(frame().paneMode(), CMainFrame::kItemEditor);
    form_ = frame().itemForm();
    editor_ = frame().sqlEditor();
    TakeMessages();
  }
  // Sets the texts directly instead of typing them, so values that the keyboard would refuse, such
  // as the name "a.b", reach the checks made on storing. Group, position, data source and user
  // keep whatever the form offered.
  void Fill(const char* name, const char* sql, const char* password = "pw") {
    form_->nameEdit()->setText(FromGbk(name));
    form_->descriptionEdit()->setText(QStringLiteral("d"));
    form_->passwordEdit()->setText(FromGbk(password));
    editor_->SetTextGbk(sql);
  }
  // The click runs its handler at once; the pump then lets posted work finish before a test looks
  // at the pane or the catalogue.
  void Store() {
    form_->storeButton()->click();
    Pump();
  }
  zel::console::CSqlCtr* form_ = nullptr;
  CSampleView* editor_ = nullptr;
};

TEST_F(ItemEditorTest, NewItemFormAndText) {
  OpenAdding();
  EXPECT_EQ(editor_->TextGbk(),
            "//注释:在这里编写SQL语句!\r\n//语法:允许多条SQL语句,每条语句以(;)结束,\r\n"
            "//但最多只允许一条以(select)开头的统计语句!\r\n");
  EXPECT_EQ(form_->storeButton()->text(), G("增加"));
  EXPECT_EQ(form_->groupBox()->currentText(), QStringLiteral("sales"));
  EXPECT_EQ(form_->groupBox()->count(), 3);
  // sales holds s1, s2 and s3, so a new Item goes to position 4, which is also the highest one
  // allowed.
  EXPECT_EQ(form_->positionBox()->value(), 4);
  EXPECT_EQ(form_->positionBox()->maximum(), 4);
  EXPECT_EQ(form_->dataSourceBox()->currentText(), QStringLiteral("demo"));
  EXPECT_EQ(form_->userBox()->currentText(), QStringLiteral("u"));
  EXPECT_EQ(form_->dataSourceBox()->count(), 5);
  EXPECT_EQ(form_->passwordEdit()->echoMode(), QLineEdit::Password);
  // Choosing another Group moves the tree and the position.
  form_->groupBox()->setCurrentText(QStringLiteral("ab"));
  Pump();
  EXPECT_EQ(frame().tree()->SelectedText(), "ab");
  // ab has the single Item a1, so the proposed position follows the newly chosen Group and becomes
  // 2.
  EXPECT_EQ(form_->positionBox()->value(), 2);
}

// Position 1 puts the new Item in front of s1 and moves the others back, leaving four Items. The
// emptied form then proposes 4 + 1 = 5, with the maximum raised to match, so several Items can be
// added in a row.
TEST_F(ItemEditorTest, AddingKeepsTheEditorOpenAtTheNextPosition) {
  OpenAdding();
  Fill("n1", "select a,b,c from t;");
  form_->positionBox()->setValue(1);
  Store();
  EXPECT_TRUE(TakeMessages().empty());
  ASSERT_EQ(frame().paneMode(), CMainFrame::kItemEditor);
  auto items = server().catalogue().items().OfGroup("sales");
  // A fatal check, because the lines below index into the list.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0]->name, "n1");  // position 1
  EXPECT_EQ(items[0]->columnCount, 3);
  EXPECT_EQ(items[0]->type, 0);
  EXPECT_EQ(items[0]->sql, "select a,b,c from t;");
  // The stored string carries the scrambled password and the form's own proposals "demo" and "u",
  // which Fill leaves alone.
  EXPECT_EQ(items[0]->connect, "ODBC;DSN=demo;UID=u;PWD=" + zel::ScramblePassword("pw", 7));
  EXPECT_TRUE(form_->nameEdit()->text().isEmpty());
  EXPECT_TRUE(form_->descriptionEdit()->text().isEmpty());
  EXPECT_TRUE(editor_->text().isEmpty());
  EXPECT_EQ(form_->positionBox()->value(), 5);
  EXPECT_EQ(form_->positionBox()->maximum(), 5);
  EXPECT_TRUE(form_->storeButton()->isEnabled());
  EXPECT_TRUE(frame().action(Cmd::kSaveChanges)->isEnabled());
  // The same name again is refused.
  Fill("n1", "commit;");
  // "commit;" is an allowed statement, so the repeated name is the only reason left for a refusal.
  Store();
  EXPECT_TRUE(Shown("存在同名的项目!"));
  EXPECT_EQ(server().catalogue().items().OfGroup("sales").size(), 4u);
}

// Each row spoils one thing and leaves the other fields valid, so the message can come only from
// that field. The name limit counts bytes of GBK: fifteen letters are one too many, and eight
// Chinese characters count as sixteen against the limit of 14. The sixteen-character password
// likewise exceeds its limit of 15.
TEST_F(ItemEditorTest, FieldChecksRefuseWithTheirMessages) {
  OpenAdding();
  struct Case {
    const char* name;
    const char* sql;
    const char* password;
    const char* message;
  } cases[] = {
      // Each refusal keeps its text and says why on a line of its own.
      {"a.b", "select a from t;", "pw", "[项目名]非法!\n项目名不能含有 ( ) : , . ; ~ @ 。"},
      {"", "select a from t;", "pw", "[项目名]非法!\n项目名不能为空。"},
      {"abcdefghijklmno", "select a from t;", "pw",
       "[项目名]非法!\n项目名最多14个字符(一个汉字算两个)。"},
      {"月报月报月报月报", "select a from t;", "pw",
       "[项目名]非法!\n项目名最多14个字符(一个汉字算两个)。"},
      {"x", "select a from t;", "p-w", "[数据库连接串]非法!\n口令不能含有 @ # - | 。"},
      {"x", "select a from t;", "p@w", "[数据库连接串]非法!\n口令不能含有 @ # - | 。"},
      {"x", "select a from t;", "0123456789abcdef", "[数据库连接串]非法!\n口令最多15个字符。"},
      {"x", "select a from t;select b from u;", "pw", "[SQL语句]非法!\n只能有一个select。"},
      {"x", "grant all on t;", "pw",
       "[SQL语句]非法!\n只能是select, insert, update, delete, create, drop table/view, "
       "truncate, rename, commit或rollback语句。"},
      {"x", "//only a comment\r\n", "pw", "[SQL语句]非法!\n除注释外没有语句。"},
      {"x", "select 'a from t;", "pw", "[SQL语句]非法!\n单引号不成对。"},
      {"x", "select sum(a),max(b) from t group by c;", "pw",
       "错误:[Group by]语句返回列中没有包括标识列!"},
      {"x", "select a from t where y=:nope;", "pw", "有如下变量没有定义,请先定义变量:\nnope\n"},
  };
  for (const Case& c : cases) {
    // Drops anything left from the previous row, so the last recorded message belongs to this
    // attempt.
    TakeMessages();
    Fill(c.name, c.sql, c.password);
    Store();
    auto shown = TakeMessages();
    // The last message refuses (an unreadable text may get "语句非法!" first).
    ASSERT_FALSE(shown.empty()) << c.name << " " << c.sql;
    EXPECT_EQ(shown.back().text, G(c.message)) << c.sql;
    // A refusal stores nothing: the Group still has its three original Items after every row.
    EXPECT_EQ(server().catalogue().items().OfGroup("sales").size(), 3u);
    EXPECT_EQ(form_->nameEdit()->text(), FromGbk(c.name));  // the form keeps what was typed
  }
  // An empty data source.
  Fill("x", "commit;");
  // Fill does not set the data source, so it is emptied here by hand, after the other fields have
  // been made valid.
  form_->dataSourceBox()->setCurrentText(QString());
  Store();
  EXPECT_TRUE(Shown("[数据库连接串]非法!\n没有数据源名。"));
}

// Answering no still stores the Item; only the choice of return rows is skipped. The type becomes
// 1 from the group-by rule, and the column count 2 comes from area and sum(amount).
TEST_F(ItemEditorTest, GroupByAsksAboutReturnRows) {
  OpenAdding();
  Fill("g1", "select area,sum(amount) from sales group by area;");
  Answer({false});
  Store();
  auto shown = TakeMessages();
  // Exactly one message: a new Item has no fixed rows yet, so the question about clearing them
  // must not appear.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, zel::console::CConsoleMessages::Kind::Question);
  EXPECT_EQ(shown[0].text, G("该项目包括一[group by]语\n句.需要确定它的返回行吗?"));
  const zel::Item* it = server().catalogue().items().Find("sales", "g1");
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->type, 1);
  EXPECT_EQ(it->columnCount, 2);
}

TEST_F(ItemEditorTest, ChangingLoadsTheItemAndClosesAfterTheChange) {
  OpenChanging(1);  // s2: a group-by Item with two fixed return rows
  EXPECT_EQ(form_->storeButton()->text(), G("修改"));
  // Group and position are locked while an Item is changed, so this form can change an Item's
  // contents but not move it.
  EXPECT_FALSE(form_->groupBox()->isEnabled());
  EXPECT_FALSE(form_->positionBox()->isEnabled());
  EXPECT_EQ(form_->positionBox()->value(), 2);
  EXPECT_EQ(form_->nameEdit()->text(), QStringLiteral("s2"));
  // The stored statement comes back with its comment line and CRLF line end, not as a cleaned-up
  // select.
  EXPECT_EQ(editor_->TextGbk(), "//统计\r\nselect area,sum(amount) from sales group by area;");
  EXPECT_EQ(form_->dataSourceBox()->currentText(), QStringLiteral("demo"));
  EXPECT_EQ(form_->passwordEdit()->text(), QStringLiteral("pw"));
  // "No" to the return-row dialog, "yes" to clearing the fixed rows.
  Answer({false, true});
  form_->descriptionEdit()->setText(QStringLiteral("new"));
  Store();
  EXPECT_TRUE(Shown("项目的返回行已被设置.清除吗?"));
  // Unlike adding, which keeps the form open for the next Item, a stored change closes the editor.
  EXPECT_EQ(frame().paneMode(), CMainFrame::kNormal);
  const zel::Item* it = server().catalogue().items().Find("sales", "s2");
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->description, "new");
  // Both halves of the fixed rows must go together, the count and the list of values; one without
  // the other would leave the Item inconsistent.
  EXPECT_EQ(it->rowsCount, 0);
  EXPECT_EQ(it->rowValues, "");
  EXPECT_TRUE(frame().action(Cmd::kAddItem)->isEnabled());
}

// No dialog runner is queued, so a dialog opened by the yes is rejected by default and changes
// nothing. Further questions are answered yes by default, which would clear the rows if the
// clearing question were asked; two rows remaining shows that this path does not ask it.
TEST_F(ItemEditorTest, YesToTheReturnRowQuestionKeepsTheRows) {
  OpenChanging(1);
  Answer({true});
  Store();
  const zel::Item* it = server().catalogue().items().Find("sales", "s2");
  EXPECT_EQ(it->rowsCount, 2);
  EXPECT_EQ(it->rowValues, "north,south,");
}

// Closing is tried through the form's button and through the menu command. What counts is whether
// something was changed, so an untouched form closes without a word.
TEST_F(ItemEditorTest, ClosingAsksOnlyAfterAChange) {
  OpenChanging(0);
  form_->closeButton()->click();
  Pump();
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(frame().paneMode(), CMainFrame::kNormal);
  // A change: "no" keeps the editor, "yes" closes it.
  SelectRow(0);
  frame().Execute(Cmd::kChangeItem);
  // The editor was closed and opened again, so the form is fetched from the frame anew instead of
  // using the earlier pointer.
  form_ = frame().itemForm();
  form_->descriptionEdit()->setText(QStringLiteral("changed"));
  Answer({false});
  frame().Execute(Cmd::kCloseItemEditor);
  EXPECT_TRUE(Shown("项目已改变,真的放弃修改吗?"));
  EXPECT_EQ(frame().paneMode(), CMainFrame::kItemEditor);
  Answer({true});
  frame().Execute(Cmd::kCloseItemEditor);
  Pump();
  EXPECT_EQ(frame().paneMode(), CMainFrame::kNormal);
  // Giving up a change leaves the catalogue as it was, with the original description of s1.
  EXPECT_EQ(server().catalogue().items().Find("sales", "s1")->description, "s1 说明");
  // Adding with a name typed asks too.
  frame().Execute(Cmd::kAddItem);
  frame().itemForm()->nameEdit()->setText(QStringLiteral("q"));
  // Clears the earlier questions, so the check below can be met only by the one about giving up an
  // addition.
  TakeMessages();
  Answer({true});
  frame().Execute(Cmd::kCloseItemEditor);
  EXPECT_TRUE(Shown("真的放弃增加该项目吗?"));
}

// Refused characters are dropped one by one, each with a beep, while the rest of the text goes
// through. The SQL editor loses ~ { } | and beeps four times; the name field loses . ( ) : , and
// beeps five times.
TEST_F(ItemEditorTest, TypingRefusals) {
  OpenAdding();
  // Removes the starter comment first, so the text afterwards consists of typed characters alone.
  editor_->SetTextGbk("");
  editor_->setFocus();
  QTest::keyClicks(editor_, QStringLiteral("a~b{c}d|e"));
  EXPECT_EQ(editor_->text(), QStringLiteral("abcde"));
  EXPECT_EQ(Beeps(), 4);
  // Beeps are counted among the recorded messages and add up, so the count has to be emptied
  // before the name field is tried; otherwise the last check would see 9.
  TakeMessages();
  QTest::keyClicks(form_->nameEdit(), QStringLiteral("a.b(c)d:e,f"));
  EXPECT_EQ(form_->nameEdit()->text(), QStringLiteral("abcdef"));
  EXPECT_EQ(Beeps(), 5);
}

// The list opens after a colon typed in a statement and offers the defined variables with type and
// description. A choice inserts the bare name after the colon, giving ":region" and not the whole
// entry.
TEST_F(ItemEditorTest, VariableHintListAfterAColon) {
  OpenAdding();
  editor_->SetTextGbk("select a from t where y=");
  editor_->MoveCaretToEnd();
  QTest::keyClicks(editor_, QStringLiteral(":"));
  Pump();
  auto* hint = editor_->hintList();
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->windowTitle(), G("提示:(ESC)退出"));
  ASSERT_EQ(hint->list()->count(), 2);
  EXPECT_EQ(hint->list()->item(0)->text(), G("year(数字 年份)"));
  EXPECT_EQ(hint->list()->item(1)->text(), G("region(字符串 地区)"));
  hint->Choose(1);
  Pump();
  EXPECT_EQ(editor_->TextGbk(), "select a from t where y=:region");
  // From the keyboard, whichever window has the keys: arrows move, Enter
  // chooses once, Escape leaves the list without a choice.
  for (QWidget* typedInto : {static_cast<QWidget*>(editor_), static_cast<QWidget*>(nullptr)}) {
    editor_->SetTextGbk("x=");
    editor_->MoveCaretToEnd();
    QTest::keyClicks(editor_, QStringLiteral(":"));
    Pump();
    hint = editor_->hintList();
    ASSERT_NE(hint, nullptr);
    // In the first round the keys go to the editor while the list is open, in the second to the
    // list itself. Both routes must behave alike.
    QWidget* keys = typedInto ? typedInto : hint->list();
    // The list opens on row 0. Down moves to region, Up returns to year, and Return takes it,
    // hence "x=:year" below.
    QTest::keyClick(keys, Qt::Key_Down);
    EXPECT_EQ(hint->list()->currentRow(), 1);
    QTest::keyClick(keys, Qt::Key_Up);
    QTest::keyClick(keys, Qt::Key_Return);
    Pump();
    EXPECT_EQ(editor_->TextGbk(), "x=:year");
    EXPECT_EQ(editor_->hintList(), nullptr);
    // Only the last character of this text opens a list, and it is a new one. The list is
    // therefore fetched again before Escape is sent.
    QTest::keyClicks(editor_, QStringLiteral(" and z=:"));
    Pump();
    ASSERT_NE(editor_->hintList(), nullptr);
    QTest::keyClick(typedInto ? typedInto : editor_->hintList()->list(), Qt::Key_Escape);
    Pump();
    EXPECT_EQ(editor_->hintList(), nullptr);
    // Escape closes the list but leaves the typed colon where it is.
    EXPECT_EQ(editor_->TextGbk(), "x=:year and z=:");
  }
  // Not on a comment line.
  editor_->SetTextGbk("// note ");
  editor_->MoveCaretToEnd();
  QTest::keyClicks(editor_, QStringLiteral(":"));
  Pump();
  EXPECT_EQ(editor_->hintList(), nullptr);
}

// Commenting and activating work on whole lines, however little of a line is selected. A line
// already starting with "//" is not given a second pair, so "//b" stays as it is.
TEST_F(ItemEditorTest, CommentActivateAndLock) {
  OpenAdding();
  editor_->SetTextGbk("a\r\n//b\r\nc");
  editor_->setSelection(0, 0, 2, 1);
  editor_->Comment();
  EXPECT_EQ(editor_->TextGbk(), "//a\r\n//b\r\n//c");
  // This selection ends at column 0 of the second line, and that line is still included: a and b
  // lose their marks while c keeps its own.
  editor_->setSelection(0, 0, 1, 0);
  editor_->Activate();
  EXPECT_EQ(editor_->TextGbk(), "a\r\nb\r\n//c");
  editor_->Lock();
  EXPECT_TRUE(editor_->isReadOnly());
  EXPECT_EQ(frame().runStatusText(), G("锁定"));
  editor_->Unlock();
  EXPECT_EQ(frame().runStatusText(), G("非锁定"));
  QStringList entries;
  // Separators are skipped and the part of each text after the tab, the shortcut, is cut off, so
  // the list compares plain entry names in order.
  for (QAction* a : editor_->contextMenu()->actions())
    if (!a->isSeparator()) entries << a->text().section(QLatin1Char('\t'), 0, 0);
  EXPECT_EQ(entries, (QStringList{G("撤消"), G("恢复"), G("注释"), G("激活"), G("剪切"), G("复制"),
                                  G("粘贴"), G("删除"), G("全选"), G("替换"), G("锁定"), G("解锁"),
                                  G("打印预览"), G("打印"), G("页面设置")}));
  // Here separators do count: the entry is third by name but at index 3, because one separator
  // stands before it.
  EXPECT_EQ(editor_->contextMenu()->actions().at(3)->text(),
            G("注释") + QStringLiteral("\tCtrl+M"));
  // The keyboard shortcut locks too.
  editor_->setFocus();
  // The editor was unlocked above, so being read-only now can come only from the shortcut.
  QTest::keyClick(editor_, Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(editor_->isReadOnly());
}

TEST_F(ConsoleTest, EditorsOpenLockedWhenTheSettingSaysSo) {
  Start("root", "zel", true, "");
  // The setting is changed after the start but before an editor is opened, so it must be read on
  // opening and not just once at start-up.
  server().settings().locked = 1;
  SelectGroup("sales");
  frame().Execute(Cmd::kAddItem);
  EXPECT_TRUE(frame().sqlEditor()->isReadOnly());
  EXPECT_EQ(frame().runStatusText(), G("锁定"));
}

// Follows one session from opening to saving and reopening. Beeps is a running total here, so an
// unchanged number after a step means that the step was accepted whole.
TEST_F(ConsoleTest, FormulaEditorTypingSavingAndClosing) {
  Start();
  SelectGroup("sales");
  frame().Execute(Cmd::kFormulaEditor);
  ASSERT_EQ(frame().paneMode(), CMainFrame::kFormulaEditor);
  CSampleView* f = frame().formulaEditor();
  EXPECT_EQ(f->TextGbk(), "[exp]:s1.a+1\r\n");
  EXPECT_EQ(frame().runStatusText(), G("非锁定"));
  for (Cmd c : {Cmd::kCloseFormulaEditor, Cmd::kSaveFormula, Cmd::kGenerateFormula})
    EXPECT_TRUE(frame().action(c)->isEnabled());
  // While the formula editor is open, adding Items and changing the selected Group are shut off;
  // the tree comes back when the editor closes.
  EXPECT_FALSE(frame().action(Cmd::kAddItem)->isEnabled());
  EXPECT_FALSE(frame().tree()->isEnabled());
  f->setFocus();
  f->MoveCaretToEnd();
  // The saved text ends in a line break, so the caret stands on an empty line, where "x" cannot
  // begin a formula.
  QTest::keyClicks(f, QStringLiteral("x"));
  EXPECT_EQ(Beeps(), 1);
  QTest::keyClicks(f, QStringLiteral("[exp]:"));
  EXPECT_EQ(Beeps(), 1);
  // The first "+" follows a name and is taken. The second follows an operator and is refused,
  // raising the total to 2.
  QTest::keyClicks(f, QStringLiteral("s1.b++"));
  EXPECT_EQ(Beeps(), 2);
  EXPECT_EQ(f->TextGbk(), "[exp]:s1.a+1\r\n[exp]:s1.b+");

  // The return column list: one row per select of the Group's Items.
  auto* listb = frame().returnColumns();
  ASSERT_NE(listb, nullptr);
  EXPECT_EQ(listb->horizontalHeaderItem(1)->text(), G("返回列(组名:sales)"));
  // Three Items but two rows: an Item without a select has nothing to return and gets no row.
  ASSERT_EQ(listb->rowCount(), 2);
  EXPECT_EQ(listb->item(0, 1)->text(), QStringLiteral("a,b"));
  EXPECT_EQ(listb->RowType(1), 1);
  // A double-click past column 7 inserts "s2()." with the caret inside.
  emit listb->cellDoubleClicked(1, 0);
  EXPECT_EQ(f->TextGbk(), "[exp]:s1.a+1\r\n[exp]:s1.b+s2().");
  // "[exp]:s1.b+" takes 11 columns and "s2(" three more, so the caret stands at 14, between the
  // parentheses.
  EXPECT_EQ(f->CaretColumn(), 14);

  // Closing a changed text asks; yes saves.
  Answer({true});
  frame().Execute(Cmd::kCloseFormulaEditor);
  EXPECT_TRUE(Shown("公式已改变.保存吗?"));
  EXPECT_EQ(frame().paneMode(), CMainFrame::kNormal);
  // The file receives the editor's text exactly, without a line break added to the last line.
  EXPECT_EQ(ReadBytes(home() / "group" / "sales.exp"), "[exp]:s1.a+1\r\n[exp]:s1.b+s2().");
  EXPECT_TRUE(frame().tree()->isEnabled());
  // Unchanged: no question.
  TakeMessages();
  // Reopening reads the saved text back, which then counts as unchanged.
  frame().Execute(Cmd::kFormulaEditor);
  frame().Execute(Cmd::kCloseFormulaEditor);
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
}  // namespace zeltest
