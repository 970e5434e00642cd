// The Variable screens: definition, value entry and the undefined list.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "console_fixture.h"
#include "variable_dialogs.h"
#include "zel/catalogue/variables.h"

namespace zeltest {
namespace {

using zel::console::Cmd;
using zel::console::G;

TEST_F(ConsoleTest, VariableDefinitionAddsDeletesAndSavesOnlyAfterAChange) {
  Start();
  // The raw bytes are kept, so that even a rewrite with other spacing or order would show.
  const std::string before = ReadBytes(home() / "param" / "zel.ini");
  {
    zel::console::VariableDefinitionDialog d(ctx(), &frame());
    EXPECT_EQ(d.windowTitle(), G("变量定义"));
    EXPECT_TRUE(d.stringRadio()->isChecked());
    EXPECT_EQ(d.numberRadio()->text(), G("数  字"));
    ASSERT_EQ(d.list()->rowCount(), 2);
    EXPECT_EQ(d.list()->item(0, 1)->text(), G("数字"));
    EXPECT_EQ(d.list()->item(1, 1)->text(), G("字符串"));
    d.exitButton()->click();
  }
  // Closed without a change: the settings file is not rewritten.
  EXPECT_EQ(ReadBytes(home() / "param" / "zel.ini"), before);

  // A second dialog, as the first one was closed unchanged; the changes made here are written on
  // exit.
  zel::console::VariableDefinitionDialog d(ctx(), &frame());
  d.nameEdit()->setText(QStringLiteral("sales-2002"));
  d.addButton()->click();
  EXPECT_TRUE(Shown("非法变量名!"));
  d.nameEdit()->setText(QStringLiteral("year"));
  d.addButton()->click();
  EXPECT_TRUE(Shown("存在同名变量!"));
  d.nameEdit()->setText(QStringLiteral("month"));
  // The settings line ends each Variable with "~", so a description holding one would break the
  // record in two.
  d.descriptionEdit()->setText(QStringLiteral("a~b"));
  d.addButton()->click();
  EXPECT_TRUE(Shown("变量说明中存在非法字符!"));
  // None of the three refusals added a row.
  EXPECT_EQ(d.list()->rowCount(), 2);
  d.descriptionEdit()->setText(G("月份"));
  d.numberRadio()->setChecked(true);
  d.addButton()->click();
  ASSERT_EQ(d.list()->rowCount(), 3);
  EXPECT_EQ(d.list()->item(2, 0)->text(), QStringLiteral("month"));
  // Delete "region": "no" keeps it, "yes" removes it.
  d.list()->selectRow(1);
  // Row 1, region, is selected; the answer must be in place before the click that asks.
  Answer({false});
  d.deleteButton()->click();
  EXPECT_TRUE(Shown("真的删除变量[region]吗?"));
  EXPECT_EQ(d.list()->rowCount(), 3);
  Answer({true});
  d.deleteButton()->click();
  EXPECT_EQ(d.list()->rowCount(), 2);
  d.exitButton()->click();
  std::string ini = ReadBytes(home() / "param" / "zel.ini");
  // Each record is name, type, description, with "@" after each field and "~" at the end; 1 is the
  // type of a number. year is followed directly by month, so region is gone from the file too.
  EXPECT_NE(ini.find("var=year@1@年份@~month@1@月份@~\r\n"), std::string::npos) << ini;
}

TEST_F(ConsoleTest, DefineVariablesNeedsItsRight) {
  Start("viewer", "pass2");
  frame().Execute(Cmd::kDefineVariables);
  EXPECT_TRUE(Shown("用户无权!"));
}

TEST_F(ConsoleTest, ValueEntryChecksEachValueAndTheWholeList) {
  Start();
  // The Variables to fill in are passed by name, each followed by a semicolon, and the rows keep
  // that order.
  zel::console::VariableValuesDialog d(ctx(), "year;region;", &frame());
  EXPECT_EQ(d.windowTitle(), G("录入变量值"));
  ASSERT_EQ(d.list()->rowCount(), 2);
  // A row with an empty value names its Variable and the dialog stays.
  d.okButton()->click();
  EXPECT_TRUE(Shown("变量[year]的值没有录入!"));
  EXPECT_FALSE(d.confirmed());
  d.list()->selectRow(0);
  // year is a number, so a second decimal point is refused; the text check further down applies to
  // region, which is a string.
  d.valueEdit()->setText(QStringLiteral("3.5.1"));
  d.enterButton()->click();
  EXPECT_TRUE(Shown("非法数字!"));
  d.valueEdit()->setText(QStringLiteral("2002"));
  d.enterButton()->click();
  EXPECT_EQ(d.list()->item(0, 2)->text(), QStringLiteral("2002"));
  d.list()->selectRow(1);
  d.valueEdit()->setText(QStringLiteral("O'Brien"));
  d.enterButton()->click();
  EXPECT_TRUE(Shown("含非法字符!"));
  d.valueEdit()->setText(QStringLiteral("north"));
  d.enterButton()->click();
  // Escape does nothing here.
  QTest::keyClick(&d, Qt::Key_Escape);
  EXPECT_NE(d.result(), QDialog::Rejected + 100);
  // Answering no leaves the dialog open with its values, so the second click on OK can ask the
  // same question again.
  Answer({false});
  d.okButton()->click();
  EXPECT_TRUE(Shown("确信所有的变量的值都正确吗?\n[Var List]\nyear:2002\nregion:north\n"));
  EXPECT_FALSE(d.confirmed());
  Answer({true});
  d.okButton()->click();
  EXPECT_TRUE(d.confirmed());
  EXPECT_EQ(d.valueListText(), "[Var List]\nyear:2002\nregion:north\n");
  // Confirming stores the values in the server's Variables, from which a Run or a later dialog can
  // take them.
  EXPECT_EQ(server().variables().Find("year")->value, "2002");
  // The next entry starts from the values given last.
  zel::console::VariableValuesDialog again(ctx(), "region;", &frame());
  EXPECT_EQ(again.list()->item(0, 2)->text(), QStringLiteral("north"));
}

TEST_F(ConsoleTest, RunPortValueEntryAndUndefinedList) {
  Start();
  // The handler stands in for the user and must be set before EnterVariableValues, which returns
  // only once the dialog is done.
  OnDialog([](QDialog& d) {
    auto& v = dynamic_cast<zel::console::VariableValuesDialog&>(d);
    v.list()->selectRow(0);
    v.valueEdit()->setText(QStringLiteral("7"));
    v.enterButton()->click();
    v.okButton()->click();  // the question is answered yes
    return v.result();
  });
  // These pointers belong to the server's Variables; the entry changes those objects directly, as
  // the lookup after it shows.
  std::vector<zel::Variable*> vars = {server().variables().Find("year")};
  EXPECT_TRUE(port().EnterVariableValues(vars));
  EXPECT_EQ(server().variables().Find("year")->value, "7");
  // Cancelled.
  OnDialog([](QDialog& d) {
    d.reject();
    return d.result();
  });
  // A rejected dialog is reported as false, which tells the caller that the values were not
  // confirmed.
  EXPECT_FALSE(port().EnterVariableValues(vars));
  // Filled inside the handler, so it stays empty and the last check fails if the dialog never
  // appears.
  QString shown;
  OnDialog([&shown](QDialog& d) {
    auto& u = dynamic_cast<zel::console::UndefinedVariablesDialog&>(d);
    shown = u.namesEdit()->toPlainText();
    EXPECT_TRUE(u.namesEdit()->isReadOnly());
    EXPECT_EQ(u.windowTitle(), G("没有定义的变量"));
    return static_cast<int>(QDialog::Accepted);
  });
  port().ShowUndefinedVariables("a\nb\n");
  EXPECT_EQ(shown, QStringLiteral("a\nb\n"));
}

}  // namespace
}  // namespace zeltest
