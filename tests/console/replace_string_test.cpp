// "替换串" and "查询组变量": the SQL of the checked Groups' Items replaced,
// and the Variables a Group's Items use.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "console_fixture.h"
#include "replace_string_dialog.h"
#include "zel/catalogue/catalogue.h"

namespace zeltest {
namespace {

using zel::console::Cmd;
using zel::console::G;
using zel::console::GroupVariablesDialog;
using zel::console::ReplaceStringDialog;

// Runs the replace-string and group-variables dialogs against a live console whose catalogue holds
// the Groups sales, ab and cab. Tests that go through frame().Run register an OnDialog handler
// first, because the dialog is worked from inside that call; the others build the dialog and press
// its buttons or call ReplaceAll directly. Results are read from three places: the Items' sql and
// changed flags in the server's catalogue, the messages the console recorded, and the Group names
// passed to the refresh callback.
Qt::CheckState CheckOf(const QListWidget* list, const char* name) {
  auto found = list->findItems(QString::fromLatin1(name), Qt::MatchExactly);
  return found.isEmpty() ? Qt::Unchecked : found[0]->checkState();
}

// ASSERT_EQ leaves just this helper when the name is missing or doubled; the calling test carries
// on with the failure recorded.
void Check(QListWidget* list, const char* name, bool on) {
  auto found = list->findItems(QString::fromLatin1(name), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << name;
  found[0]->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

class ConsoleReplaceStringTest : public ConsoleTest {
 protected:
  // The reference is into the server's catalogue, so a test can both read and overwrite the Item
  // there. Find's result is dereferenced unchecked: the name must exist.
  zel::Item& ItemOf(const char* group, const char* name) {
    return *server().catalogue().items().Find(group, name);
  }
  zel::Group& GroupOf(const char* name) { return *server().catalogue().groups().Find(name); }
  // Clears the catalogue's flag and the three Groups' own marks, so that a mark seen later comes
  // from the replacement under test. Needs Start first.
  void Unchange() {
    server().catalogue().SetChanged(false);
    for (const char* g : {"sales", "ab", "cab"}) GroupOf(g).changed = 0;
  }
  // A dialog on the tree's Group current whose list refreshes are counted.
  std::unique_ptr<ReplaceStringDialog> Open(const std::string& current) {
    // The callback writes to refreshed_ through this, so the dialog must be gone before the
    // fixture; the tests keep it in a local unique_ptr.
    return std::make_unique<ReplaceStringDialog>(
        ctx(), current, [this](const std::string& g) { refreshed_.push_back(g); }, &frame());
  }
  std::vector<std::string> refreshed_;
};

TEST_F(ConsoleReplaceStringTest, ReplacesInTheCheckedGroupsThroughTheCommand) {
  Start();
  Unchange();
  SelectGroup("sales");
  bool shown = false;
  OnDialog([&](QDialog& dlg) {
    auto* d = qobject_cast<ReplaceStringDialog*>(&dlg);
    EXPECT_NE(d, nullptr);
    if (!d) return 0;
    shown = true;
    EXPECT_EQ(d->windowTitle(), G("替换串"));
    EXPECT_EQ(d->groupList()->count(), 3);
    EXPECT_EQ(CheckOf(d->groupList(), "sales"), Qt::Checked);
    EXPECT_EQ(CheckOf(d->groupList(), "ab"), Qt::Unchecked);
    // No find text; a replacement equal to the find text does nothing.
    d->replaceAllButton()->click();
    EXPECT_TRUE(Shown("请输入源串!"));
    TakeMessages();
    d->findEdit()->setText(QStringLiteral("from"));
    d->replaceEdit()->setText(QStringLiteral("from"));
    d->replaceAllButton()->click();
    EXPECT_TRUE(TakeMessages().empty());
    d->replaceEdit()->setText(QStringLiteral("FROM"));
    d->replaceAllButton()->click();
    EXPECT_TRUE(Shown("共替换 [3]"));
    EXPECT_TRUE(d->replaceAllButton()->isEnabled());
    EXPECT_EQ(d->result(), 0);  // still open: nothing closed it
    return 0;
  });
  frame().Execute(Cmd::kReplaceString);
  ASSERT_TRUE(shown);
  EXPECT_EQ(ItemOf("sales", "s1").sql, "select a,b FROM t;");
  EXPECT_EQ(ItemOf("sales", "s2").sql, "//统计~select area,sum(amount) FROM sales group by area;");
  EXPECT_EQ(ItemOf("sales", "s3").sql, "delete FROM scratch;");
  EXPECT_EQ(ItemOf("ab", "a1").sql, "select x from y;");
  EXPECT_EQ(GroupOf("sales").changed, 1);
  EXPECT_EQ(GroupOf("ab").changed, 0);
  EXPECT_TRUE(frame().action(Cmd::kSaveChanges)->isEnabled());
}

TEST_F(ConsoleReplaceStringTest, NoGroupCheckedCountsZero) {
  Start();
  Unchange();
  auto d = Open("sales");
  d->selectAllButton()->click();
  for (const char* g : {"sales", "ab", "cab"}) EXPECT_EQ(CheckOf(d->groupList(), g), Qt::Checked);
  d->clearAllButton()->click();
  // CheckOf also answers Unchecked for a name that is not listed; the loop before this one found
  // the same names Checked, so the rows do exist.
  for (const char* g : {"sales", "ab", "cab"}) EXPECT_EQ(CheckOf(d->groupList(), g), Qt::Unchecked);
  d->findEdit()->setText(QStringLiteral("select"));
  d->replaceEdit()->setText(QStringLiteral("SELECT"));
  EXPECT_EQ(d->ReplaceAll(), 0);
  EXPECT_TRUE(Shown("共替换 [0]"));
  EXPECT_FALSE(server().catalogue().changed());
  EXPECT_TRUE(refreshed_.empty());
}

TEST_F(ConsoleReplaceStringTest, OnlyTheTreesGroupRefreshesTheItemList) {
  Start();
  Unchange();
  auto d = Open("sales");
  Check(d->groupList(), "sales", false);
  Check(d->groupList(), "ab", true);
  d->findEdit()->setText(QStringLiteral("y;"));
  d->replaceEdit()->setText(QStringLiteral("z;"));
  EXPECT_EQ(d->ReplaceAll(), 1);
  EXPECT_EQ(ItemOf("ab", "a1").sql, "select x from z;");
  // The Item in ab did change, but the dialog was opened on sales, which was unchecked, so no
  // refresh is due.
  EXPECT_TRUE(refreshed_.empty());
  EXPECT_TRUE(server().catalogue().changed());
  EXPECT_EQ(GroupOf("ab").changed, 1);
  EXPECT_EQ(GroupOf("sales").changed, 0);

  Check(d->groupList(), "sales", true);
  d->findEdit()->setText(QStringLiteral("nothing-like-this"));
  d->replaceEdit()->setText(QStringLiteral("x"));
  EXPECT_EQ(d->ReplaceAll(), 0);
  // Being checked is enough for the opened Group to be refreshed, even with 0 replacements; ab is
  // checked as well and is not reported.
  EXPECT_EQ(refreshed_, std::vector<std::string>({"sales"}));
}

TEST_F(ConsoleReplaceStringTest, PassesRepeatUntilTheFindTextIsGoneAndEnd) {
  Start();
  ItemOf("ab", "a1").sql = "aabb";
  auto d = Open("ab");
  d->findEdit()->setText(QStringLiteral("ab"));
  d->replaceEdit()->setText(QStringLiteral("a"));
  EXPECT_EQ(d->ReplaceAll(), 2);  // "aabb" -> "aab" -> "aa"
  EXPECT_EQ(ItemOf("ab", "a1").sql, "aa");
  // A replacement holding the find text: one pass.
  d->findEdit()->setText(QStringLiteral("a"));
  d->replaceEdit()->setText(QStringLiteral("xa"));
  // The count is of passes over an Item, not of occurrences: both letters of "aa" are replaced in
  // one pass, giving "xaxa" and a count of 1. A second pass would find "a" again and never finish.
  EXPECT_EQ(d->ReplaceAll(), 1);
  EXPECT_EQ(ItemOf("ab", "a1").sql, "xaxa");
}

TEST_F(ConsoleReplaceStringTest, ATextThatWouldNotFitIsLeftAsItWas) {
  Start();
  // 2990 characters plus " zz;" make 2994; putting ten characters in place of two would make 3002,
  // which is refused.
  const std::string longSql = std::string(2990, 'x') + " zz;";
  ItemOf("sales", "s1").sql = longSql;
  auto d = Open("sales");
  d->findEdit()->setText(QStringLiteral("zz"));
  d->replaceEdit()->setText(QStringLiteral("0123456789"));
  d->ReplaceAll();
  EXPECT_TRUE(Shown("项目[s1]替换后SQL超长,没有替换!"));
  EXPECT_TRUE(Shown("共替换 [0]"));
  EXPECT_EQ(ItemOf("sales", "s1").sql, longSql);
}

TEST_F(ConsoleReplaceStringTest, ReplaceNeedsItsRight) {
  Start("clerk", "pass1");
  frame().Execute(Cmd::kReplaceString);
  EXPECT_TRUE(Shown("用户无权!"));
}

// ---- GroupVariablesDialog

class ConsoleGroupVariablesTest : public ConsoleTest {
 protected:
  // The Items of sales are loaded before s1 is looked up, because these tests select no Group and
  // the result of Find is dereferenced at once.
  void UseVariables() {
    server().catalogue().LoadItems("sales");
    server().catalogue().items().Find("sales", "s1")->sql =
        "select a from t where y=:year and r=:region;";
  }
};

TEST_F(ConsoleGroupVariablesTest, RootQueriesAnyGroup) {
  Start();
  UseVariables();
  bool shown = false;
  OnDialog([&](QDialog& dlg) {
    auto* d = qobject_cast<GroupVariablesDialog*>(&dlg);
    EXPECT_NE(d, nullptr);
    if (!d) return 0;
    shown = true;
    EXPECT_EQ(d->windowTitle(), G("查询组变量"));
    EXPECT_TRUE(d->groupBox()->isEditable());
    EXPECT_EQ(d->groupBox()->count(), 3);
    EXPECT_EQ(d->list()->horizontalHeaderItem(0)->text(), G("变量名"));
    EXPECT_EQ(d->list()->horizontalHeaderItem(1)->text(), G("变量类型"));
    EXPECT_EQ(d->list()->horizontalHeaderItem(2)->text(), G("变量说明"));
    EXPECT_EQ(d->list()->columnWidth(0), 100);
    EXPECT_EQ(d->list()->columnWidth(1), 70);
    EXPECT_EQ(d->list()->columnWidth(2), 130);
    d->groupBox()->setCurrentText(QStringLiteral("sales"));
    d->queryButton()->click();
    EXPECT_EQ(d->list()->rowCount(), 2);
    if (d->list()->rowCount() != 2) return 0;
    EXPECT_EQ(d->list()->item(0, 0)->text(), QStringLiteral("year"));
    EXPECT_EQ(d->list()->item(0, 1)->text(), G("数字"));
    EXPECT_EQ(d->list()->item(0, 2)->text(), G("年份"));
    EXPECT_EQ(d->list()->item(1, 0)->text(), QStringLiteral("region"));
    EXPECT_EQ(d->list()->item(1, 1)->text(), G("字符串"));
    EXPECT_EQ(d->list()->item(1, 2)->text(), G("地区"));
    d->groupBox()->setCurrentText(QStringLiteral("cab"));
    d->queryButton()->click();
    EXPECT_TRUE(Shown("没有变量!"));
    EXPECT_EQ(d->list()->rowCount(), 2);  // the last answer stays
    return 0;
  });
  frame().Execute(Cmd::kGroupVariables);
  EXPECT_TRUE(shown);
}

TEST_F(ConsoleGroupVariablesTest, AnotherUserQueriesOnlyTheGroupsOfTheList) {
  Start("clerk", "pass1");
  UseVariables();
  GroupVariablesDialog d(ctx(), &frame());
  // The fatal check guards the read of entry 0 below.
  ASSERT_EQ(d.groupBox()->count(), 1);
  EXPECT_EQ(d.groupBox()->itemText(0), QStringLiteral("sales"));
  // An existing Group outside this user's list, the beginning of a listed name, and an unknown
  // name get the same refusal, so the typed text must match a listed Group in full.
  for (const char* typed : {"ab", "sal", "nosuch"}) {
    d.groupBox()->setCurrentText(QString::fromLatin1(typed));
    d.queryButton()->click();
    EXPECT_TRUE(Shown("组不存在或用户不具备查询权限!")) << typed;
  }
  EXPECT_EQ(d.list()->rowCount(), 0);
  d.groupBox()->setCurrentText(QStringLiteral("sales"));
  d.queryButton()->click();
  EXPECT_EQ(d.list()->rowCount(), 2);
}

}  // namespace
}  // namespace zeltest
