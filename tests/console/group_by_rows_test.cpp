// The return-row settings "[Group by SQL] 设置 " of a group-by Item, on their
// own and from the item editor.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "console_fixture.h"
#include "group_by_rows_dialog.h"
#include "sql_ctr.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/settings.h"

namespace zeltest {
namespace {

using zel::console::Cmd;
using zel::console::G;
using zel::console::GroupByRowsDialog;

// The first piece before a comma, "select area", has no parenthesis, so the label column of this
// statement is 1. The checks of index below rest on that.
constexpr const char* kSql = "select area,sum(amount) from sales group by area;";

// Starts the console for each test and drops the messages of the start, so that a test sees those
// of its own steps.
class ConsoleGroupByRowsTest : public ConsoleTest {
 protected:
  void SetUp() override {
    // The base set-up has to be called by hand, since this override replaces it, and Start comes
    // after it.
    ConsoleTest::SetUp();
    Start();
    TakeMessages();
  }
  // Sets the rows to values (the count from their number).
  static void Build(GroupByRowsDialog& d, const std::vector<const char*>& values) {
    // Meant for a dialog that has no rows yet. With rows present the button would ask "确定吗?" first
    // and need an answer.
    d.countEdit()->setText(QString::number(values.size()));
    d.setButton()->click();
    ASSERT_EQ(d.rowCount(), static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) d.rowEdit(i)->setText(G(values[i]));
  }
  // The dialogs work on this object itself and change it, even on cancel. As a member it outlives
  // the dialogs made in the tests.
  zel::Item item_;
};

TEST_F(ConsoleGroupByRowsTest, CountsOutsideOneTo999AreRefused) {
  GroupByRowsDialog d(ctx(), item_, kSql, &frame());
  EXPECT_EQ(d.windowTitle(), G("[Group by SQL] 设置 "));
  EXPECT_EQ(d.countEdit()->text(), QStringLiteral("1"));
  EXPECT_EQ(d.rowCount(), 0);
  EXPECT_FALSE(d.resetButton()->isEnabled());
  EXPECT_FALSE(d.scrollBar()->isEnabled());
  // Just below the range, just above it, no number at all, and a number too large for a 32-bit
  // int. The four get the same refusal, and the count goes back to 1.
  for (const char* bad : {"0", "1000", "", "99999999999"}) {
    d.countEdit()->setText(QString::fromLatin1(bad));
    d.setButton()->click();
    EXPECT_TRUE(Shown("返回行必须大于0,小于1000!")) << bad;
    EXPECT_EQ(d.countEdit()->text(), QStringLiteral("1")) << bad;
    EXPECT_EQ(d.rowCount(), 0);
    EXPECT_TRUE(d.setButton()->isEnabled());
  }
  // The upper limit itself is accepted.
  d.countEdit()->setText(QStringLiteral("999"));
  d.setButton()->click();
  ASSERT_EQ(d.rowCount(), 999);
  // Labels count from 001 while the row index counts from 0, so index 998 is row 999.
  EXPECT_EQ(d.rowLabel(0)->text(), QStringLiteral("Lable column value of row[001]:"));
  EXPECT_EQ(d.rowLabel(998)->text(), QStringLiteral("Lable column value of row[999]:"));
  EXPECT_EQ(d.rowLabel(0)->objectName(), QStringLiteral("999"));
  EXPECT_EQ(d.rowEdit(998)->objectName(), QStringLiteral("2998"));
  // Once the rows stand, the count, "设置" and the templates are locked together, and the reset
  // button is what opens them again.
  EXPECT_FALSE(d.setButton()->isEnabled());
  EXPECT_FALSE(d.templateButton()->isEnabled());
  EXPECT_FALSE(d.countEdit()->isEnabled());
  EXPECT_TRUE(d.resetButton()->isEnabled());
  // Every row can be reached: at the end of the range the last row is inside the panel.
  ASSERT_TRUE(d.scrollBar()->isEnabled());
  d.scrollBar()->setValue(d.scrollBar()->maximum());
  // The lower left corner of the last edit in the coordinates of the panel. With the bar at its
  // end it has to lie between 0 and the panel height; a range that is too short would leave it
  // below the panel.
  QPoint last = d.rowEdit(998)->mapTo(d.panel(), QPoint(0, d.rowEdit(998)->height()));
  EXPECT_LE(last.y(), d.panel()->height());
  EXPECT_GE(last.y(), 0);
  EXPECT_LT(d.rowEdit(997)->mapTo(d.panel(), QPoint(0, 0)).y(), last.y());
}

TEST_F(ConsoleGroupByRowsTest, RebuildingAsksFirstAndResetUnlocksTheCount) {
  GroupByRowsDialog d(ctx(), item_, kSql, &frame());
  Build(d, {"a", "b"});
  // Two rows fit into the panel, so there is nothing to scroll.
  EXPECT_FALSE(d.scrollBar()->isEnabled());
  d.resetButton()->click();
  EXPECT_TRUE(d.setButton()->isEnabled());
  EXPECT_TRUE(d.countEdit()->isEnabled());
  EXPECT_FALSE(d.resetButton()->isEnabled());
  EXPECT_EQ(d.rowCount(), 2);  // the rows stay until "设置"
  d.countEdit()->setText(QStringLiteral("5"));
  // The answer is laid ready before the click that asks. On "no" the two rows stay and the typed 5
  // gives way to 2, so that the field agrees with the rows again.
  Answer({false});
  d.setButton()->click();
  EXPECT_TRUE(Shown("确定吗?"));
  EXPECT_EQ(d.rowCount(), 2);
  EXPECT_EQ(d.countEdit()->text(), QStringLiteral("2"));
  d.resetButton()->click();
  d.countEdit()->setText(QStringLiteral("5"));
  Answer({true});
  d.setButton()->click();
  EXPECT_EQ(d.rowCount(), 5);
  // A rebuild starts from empty rows: the "a" of the first row is not carried over into the five
  // new ones.
  EXPECT_EQ(d.rowEdit(0)->text(), QString());
}

TEST_F(ConsoleGroupByRowsTest, RowValuesAreCheckedBeforeAnythingIsStored) {
  struct Case {
    // A value is refused when it is part of one before it, so the order decides: "10" then "1"
    // fails, "1" then "10" passes. Equal values fail for the same reason. Blanks and tabs around a
    // value are dropped before storing, a value that is then empty is refused, and so is one with
    // a comma, since the comma separates the stored values.
    std::vector<const char*> values;
    const char* stored;  // nullptr: refused with "非法数据!"
  } cases[] = {
      {{"10", "1"}, nullptr},  // the second is part of the first
      {{"1", "10"}, "1,10,"},        {{" north ", "\tsouth"}, "north,south,"},
      {{"north", "north"}, nullptr}, {{"abc", "bc"}, nullptr},
      {{"a", ""}, nullptr},          {{"a", "  "}, nullptr},
      {{"a,b", "c"}, nullptr},       {{"华北", "华南"}, "华北,华南,"},
  };
  for (const Case& c : cases) {
    zel::Item it;
    // A marker as well: after a refusal it must still be there, which shows that nothing was
    // stored on the way.
    it.rowValues = "old,";  // no count: the dialog starts without rows
    GroupByRowsDialog d(ctx(), it, kSql, &frame());
    Build(d, c.values);
    TakeMessages();
    d.okButton()->click();
    if (c.stored) {
      EXPECT_EQ(d.result(), QDialog::Accepted) << c.stored;
      // Count, values and label column are stored together, the values joined with a comma after
      // each, the last one included.
      EXPECT_EQ(it.rowsCount, static_cast<int>(c.values.size()));
      EXPECT_EQ(it.rowValues, c.stored);
      EXPECT_EQ(it.index, 1);
    } else {
      EXPECT_TRUE(Shown("非法数据!")) << c.values[0];
      EXPECT_EQ(d.result(), QDialog::Rejected);
      EXPECT_EQ(it.rowsCount, 0);
      EXPECT_EQ(it.rowValues, "old,");
      EXPECT_EQ(d.rowEdit(0)->text(), G(c.values[0]));  // as typed
    }
  }
  // OK without any rows is refused like a faulty value.
  GroupByRowsDialog none(ctx(), item_, kSql, &frame());
  none.okButton()->click();
  EXPECT_TRUE(Shown("非法数据!"));
  EXPECT_EQ(none.result(), QDialog::Rejected);
}

TEST_F(ConsoleGroupByRowsTest, StoredRowsAreShownAtOnce) {
  item_.rowsCount = 4;
  // Three values for four rows. The count decides how many rows there are, and the row without a
  // value is shown empty. Splitting at the commas keeps "1" and "11" apart.
  item_.rowValues = "1,11,x,";
  GroupByRowsDialog d(ctx(), item_, kSql, &frame());
  // Showing stored rows is no rebuild, so no question may come up.
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(d.countEdit()->text(), QStringLiteral("4"));
  ASSERT_EQ(d.rowCount(), 4);
  EXPECT_EQ(d.rowEdit(0)->text(), QStringLiteral("1"));
  EXPECT_EQ(d.rowEdit(1)->text(), QStringLiteral("11"));
  EXPECT_EQ(d.rowEdit(2)->text(), QStringLiteral("x"));
  EXPECT_EQ(d.rowEdit(3)->text(), QString());
  EXPECT_TRUE(d.resetButton()->isEnabled());
}

TEST_F(ConsoleGroupByRowsTest, TemplatesFillTheRows) {
  zel::Settings& s = ctx().settings();
  // A template is a count with its values. This one has values but the count 0, so it cannot be
  // applied.
  s.templates[0] = {0, "a,b,"};
  // Again fewer values than rows: three rows from "x,y," leave the last one empty.
  s.templates[1] = {3, "x,y,"};
  GroupByRowsDialog d(ctx(), item_, kSql, &frame());
  ASSERT_EQ(d.templateMenu()->title(), QStringLiteral("templete"));
  QList<QAction*> entries = d.templateMenu()->actions();
  // The size is checked first because the fifth entry is read by index next.
  ASSERT_EQ(entries.size(), 5);
  EXPECT_EQ(entries[4]->text(), G("模板5"));
  // A template of count 0 cannot be applied.
  Answer({true});
  // The "yes" answers the question that comes before a template is applied; the count is then
  // refused, and the dialog is as it was.
  entries[0]->trigger();
  EXPECT_TRUE(Shown("返回行必须大于0,小于1000!"));
  EXPECT_EQ(d.rowCount(), 0);
  EXPECT_EQ(d.countEdit()->text(), QStringLiteral("1"));
  // "No" leaves everything.
  Answer({false});
  entries[1]->trigger();
  EXPECT_EQ(d.rowCount(), 0);
  Answer({true});
  entries[1]->trigger();
  EXPECT_TRUE(Shown("确定吗?"));
  EXPECT_EQ(d.countEdit()->text(), QStringLiteral("3"));
  ASSERT_EQ(d.rowCount(), 3);
  EXPECT_EQ(d.rowEdit(0)->text(), QStringLiteral("x"));
  EXPECT_EQ(d.rowEdit(1)->text(), QStringLiteral("y"));
  EXPECT_EQ(d.rowEdit(2)->text(), QString());
  // Applying a template leaves the dialog locked, just as "设置" does.
  EXPECT_FALSE(d.setButton()->isEnabled());
}

TEST_F(ConsoleGroupByRowsTest, CancelKeepsTheRowsButSetsTheLabelColumn) {
  item_.rowsCount = 2;
  item_.rowValues = "north,south,";
  // A value that kSql does not give, so that the 1 found at the end must have been set by the
  // dialog.
  item_.index = 5;
  GroupByRowsDialog d(ctx(), item_, kSql, &frame());
  d.resetButton()->click();
  d.countEdit()->setText(QStringLiteral("3"));
  Answer({true});
  // Builds three rows in the dialog. The item must not notice, since its rows are written on OK.
  d.setButton()->click();
  d.cancelButton()->click();
  EXPECT_EQ(item_.rowsCount, 2);
  EXPECT_EQ(item_.rowValues, "north,south,");
  // Callers must reckon with this: a cancelled dialog leaves the rows alone but not the index.
  EXPECT_EQ(item_.index, 1);
}

TEST(ConsoleGroupByRowsLabelColumn, FirstPieceWithoutAParenthesisBeforeAComma) {
  struct Case {
    const char* sql;
    // Pieces between commas count from 1, and 0 means none was found. In the second statement
    // "select sum(a)" has a parenthesis, so area is piece 2. In the fourth there is no comma, so
    // there is no piece to look at.
    int index;
  } cases[] = {
      {"select area,sum(amount) from sales group by area;", 1},
      {"select sum(a),area,max(b) from t group by area;", 2},
      {"select sum(a),max(b),area from t group by area;", 0},  // the last piece is not looked at
      {"select area from t group by area;", 0},
      {"", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GroupByRowsDialog::LabelColumnIndex(c.sql), c.index) << c.sql;
}

TEST_F(ConsoleGroupByRowsTest, EnterMovesTheFocusUnlessOnOkOrCancel) {
  GroupByRowsDialog d(ctx(), item_, kSql, &frame());
  d.show();
  d.activateWindow();
  d.countEdit()->setFocus();
  // The focus arrives through events, so they have to be processed before it can be checked.
  Pump();
  ASSERT_EQ(d.focusWidget(), d.countEdit());
  QTest::keyClick(d.countEdit(), Qt::Key_Return);
  EXPECT_TRUE(d.isVisible());
  // Enter would normally press the default button of a dialog. Here it has to leave the dialog
  // open and move on from the field.
  EXPECT_NE(d.focusWidget(), d.countEdit());
  d.cancelButton()->setFocus();
  QTest::keyClick(d.cancelButton(), Qt::Key_Return);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(ConsoleGroupByRowsTest, TheItemEditorOpensTheDialogOnYes) {
  SelectGroup("sales");
  SelectRow(1);  // s2: group-by, rows "north,south,"
  frame().Execute(Cmd::kChangeItem);
  ASSERT_NE(frame().itemForm(), nullptr);
  TakeMessages();
  bool shown = false;
  OnDialog([&](QDialog& dlg) {
    auto* d = qobject_cast<GroupByRowsDialog*>(&dlg);
    EXPECT_NE(d, nullptr);
    if (!d) return static_cast<int>(QDialog::Rejected);
    shown = true;
    EXPECT_EQ(d->rowCount(), 2);
    EXPECT_EQ(d->rowEdit(1)->text(), QStringLiteral("south"));
    d->resetButton()->click();
    d->countEdit()->setText(QStringLiteral("3"));
    Answer({true});
    d->setButton()->click();
    d->rowEdit(0)->setText(QStringLiteral("east"));
    d->rowEdit(1)->setText(QStringLiteral("west"));
    d->rowEdit(2)->setText(QStringLiteral("centre"));
    d->okButton()->click();
    return d->result();
  });
  Answer({true});
  frame().itemForm()->storeButton()->click();
  Pump();
  EXPECT_TRUE(shown);
  const zel::Item* it = server().catalogue().items().Find("sales", "s2");
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->rowsCount, 3);
  EXPECT_EQ(it->rowValues, "east,west,centre,");
  EXPECT_EQ(it->index, 1);
  EXPECT_EQ(it->type, 1);
}

}  // namespace
}  // namespace zeltest
