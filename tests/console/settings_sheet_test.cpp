// The settings sheet: its pages, OK and Cancel, and the password page.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "console_fixture.h"
#include "settings_sheet.h"
#include "zel/profile.h"
#include "zel/net/users.h"

namespace zeltest {
namespace {

using zel::console::Cmd;
using zel::console::CRunSet;
using zel::console::G;

// Drives the settings sheet as a user would and checks what reaches the settings in memory,
// param/zel.ini and param/user.pwd. Two tests open the sheet through Cmd::kSettings, with an
// OnDialog handler installed beforehand to act on it; the other two build a CRunSet directly and
// send it keys. Ini reads one key back from the file, giving an empty string for a missing one, so
// a test can compare the file with ctx().settings(). The password tests follow the page's fixed
// order: old password, new password, repeat, then the change button.
std::string Ini(const std::filesystem::path& home, const char* section, const char* key) {
  return zel::ReadProfileString(home / "param" / "zel.ini", section, key, "", 4000);
}

// Opens the sheet twice in one console: first a changed port is cancelled, then several pages are
// edited and accepted. The second pass also tries out-of-range numbers before the final OK.
TEST_F(ConsoleTest, SettingsSheetOkAppliesThePagesAndCancelChangesNothing) {
  Start();
  const int port = ctx().settings().port;
  // Kept for two checks: the whole file must equal it after Cancel, and the part from "end
  // global!" on must equal it after OK.
  const std::string before = ReadBytes(home() / "param" / "zel.ini");
  OnDialog([](QDialog& d) {
    auto& sheet = dynamic_cast<CRunSet&>(d);
    EXPECT_EQ(sheet.windowTitle(), G("参数设置"));
    sheet.page5()->port->setText(QStringLiteral("7700"));
    sheet.cancelButton()->click();
    return sheet.result();
  });
  frame().Execute(Cmd::kSettings);
  EXPECT_EQ(ReadBytes(home() / "param" / "zel.ini"), before);

  OnDialog([this](QDialog& d) {
    auto& sheet = dynamic_cast<CRunSet&>(d);
    QTabWidget* tabs = sheet.tabs();
    EXPECT_EQ(tabs->count(), 5);
    const char* titles[] = {"运行环境", "数据库连接串", "返回行模板", "网络设置", "更改口令"};
    for (int i = 0; i < tabs->count(); ++i) EXPECT_EQ(tabs->tabText(i), G(titles[i]));
    // replaceto0 0 shows "是".
    zel::console::CPage1* p1 = sheet.page1();
    EXPECT_TRUE(p1->replaceYes->isChecked());
    EXPECT_TRUE(p1->unlocked->isChecked());
    EXPECT_TRUE(p1->hint->isChecked());
    EXPECT_EQ(p1->threadCount->text(), QStringLiteral("3"));
    EXPECT_EQ(sheet.page2()->names[0]->text(), QStringLiteral("demo"));
    EXPECT_EQ(sheet.page2()->names[0]->maxLength(), 14);
    // Choosing "no" here is what turns replaceto0 from 0 into the 1 expected below.
    p1->replaceNo->setChecked(true);
    p1->locked->setChecked(true);
    p1->threadCount->setText(QStringLiteral("5"));
    // The edits are indexed from 0 while the file's keys count from 1, so names[2] ends up in
    // odbc[2] and under odbcname3, and values[1] under templete2.
    sheet.page2()->names[2]->setText(QStringLiteral("third"));
    sheet.page4()->rowCounts[1]->setText(QStringLiteral("2"));
    sheet.page4()->values[1]->setText(QStringLiteral("x,y"));
    sheet.page5()->port->setText(QStringLiteral("7700"));
    sheet.page5()->noStart->setChecked(false);
    sheet.page5()->maxCon->setText(QStringLiteral("9"));
    // A number outside its range keeps the sheet open on its page and says
    // what the field takes.
    struct {
      // Must sit directly on its tab page, because the loop compares its parentWidget() with the
      // current tab.
      QLineEdit* edit;
      const char* text;
      const char* message;
    } const refused[] = {
        {p1->threadCount, "99", "项目执行通道数必须是1到64之间的整数!"},
        {p1->computeNum, "0", "迭代运算级数必须是1到99之间的整数!"},
        {sheet.page4()->rowCounts[3], "", "模板4[行数]必须是0到9999之间的整数!"},
        {sheet.page5()->port, "70000", "监听端口必须是1到65535之间的整数!"},
    };
    for (const auto& r : refused) {
      // The good value is put back after each refusal, so one field is wrong at a time and the
      // last OK can succeed. For example, threadCount goes 5, 99, then 5 again.
      const QString kept = r.edit->text();
      r.edit->setText(QString::fromLatin1(r.text));
      // Drops earlier messages, so that Shown can only be satisfied by the refusal of this round.
      TakeMessages();
      sheet.okButton()->click();
      EXPECT_TRUE(Shown(r.message)) << r.message;
      // 0 is QDialog's Rejected, which is also the value before the dialog ends; an accepted sheet
      // would give 1.
      EXPECT_EQ(sheet.result(), 0) << r.message;
      EXPECT_EQ(sheet.tabs()->currentWidget(), r.edit->parentWidget()) << r.message;
      r.edit->setText(kept);
    }
    sheet.okButton()->click();
    return sheet.result();
  });
  frame().Execute(Cmd::kSettings);
  const zel::Settings& s = ctx().settings();
  EXPECT_EQ(s.replaceto0, 1);
  EXPECT_EQ(s.locked, 1);
  EXPECT_EQ(s.threadcount, 5);
  // The only edit to this field was the refused 0, which was undone, so 4 is the value the sheet
  // opened with.
  EXPECT_EQ(s.computenum, 4);
  EXPECT_EQ(s.odbc[2].name, "third");
  EXPECT_EQ(s.templates[1].rowCount, 2);
  // The text typed was "x,y"; it is kept with a closing comma, in memory and in the file alike.
  EXPECT_EQ(s.templates[1].values, "x,y,");
  EXPECT_EQ(Ini(home(), "global", "replaceto0"), "1");
  EXPECT_EQ(Ini(home(), "odbc", "odbcname3"), "third");
  EXPECT_EQ(Ini(home(), "returnrow", "templete2"), "x,y,");
  // The network page is written at once but keeps its old values in force.
  EXPECT_EQ(Ini(home(), "net", "port"), "7700");
  EXPECT_EQ(Ini(home(), "net", "maxcon"), "9");
  // The running settings hold the port read before the sheet was opened, although the file already
  // says 7700.
  EXPECT_EQ(s.port, port);
  EXPECT_EQ(s.maxcon, 5);
  // A fresh load from the same home shows that the new port takes effect once the file is read
  // again.
  zel::Settings reread;
  zel::LoadSettings(zel::Home(home()), reread);
  EXPECT_EQ(reread.port, 7700);
  // The Catalogue part of the file is untouched.
  const std::string after = ReadBytes(home() / "param" / "zel.ini");
  // The marker has to be present in both texts: find would otherwise return npos, and substr would
  // throw.
  EXPECT_EQ(after.substr(after.find("end global!")), before.substr(before.find("end global!")));
}

TEST_F(ConsoleTest, SettingsSheetEnterMovesOnInsteadOfClosing) {
  Start();
  // Built here and shown without exec(), so that control returns to the test after the key press
  // and the sheet can still be inspected.
  CRunSet sheet(ctx(), true, &frame());
  sheet.show();
  sheet.activateWindow();
  QTest::keyClick(sheet.page1()->threadCount, Qt::Key_Return);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), 0);
}

// Walks a user without the settings right through the password page, where each step unlocks the
// next. Refusals are tried along the way, and the old password must keep working until a change
// succeeds.
TEST_F(ConsoleTest, PasswordPageWithoutSettingsRightChangesTheUsersPassword) {
  Start("viewer", "pass2");
  OnDialog([this](QDialog& d) {
    auto& sheet = dynamic_cast<CRunSet&>(d);
    EXPECT_FALSE(sheet.fullSheet());
    EXPECT_EQ(sheet.tabs()->count(), 1);
    EXPECT_EQ(sheet.tabs()->tabText(0), G("更改口令"));
    zel::console::CPage3* p = sheet.page3();
    EXPECT_EQ(p->oldPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(p->newPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(p->again->echoMode(), QLineEdit::Password);
    // Both new fields and the button start disabled; the old password opens the first, a non-empty
    // new password the second, and a matching repeat the button.
    EXPECT_FALSE(p->newPassword->isEnabled());
    EXPECT_FALSE(p->again->isEnabled());
    EXPECT_FALSE(p->change->isEnabled());

    p->oldPassword->setText(QStringLiteral("wrong"));
    QTest::keyClick(p->oldPassword, Qt::Key_Return);
    EXPECT_TRUE(Shown("旧口令错!"));
    EXPECT_FALSE(p->newPassword->isEnabled());
    // Tab checks the old password as Enter does.
    p->oldPassword->setText(QStringLiteral("pass2"));
    QTest::keyClick(p->oldPassword, Qt::Key_Tab);
    EXPECT_TRUE(p->newPassword->isEnabled());
    // Checking the old password a second time must not lock the next field again.
    QTest::keyClick(p->oldPassword, Qt::Key_Return);
    EXPECT_TRUE(p->newPassword->isEnabled());
    // An empty new password goes no further.
    QTest::keyClick(p->newPassword, Qt::Key_Return);
    EXPECT_FALSE(p->again->isEnabled());
    // The hyphen is not refused at this step or at the repeat; the characters are judged only when
    // the change button is clicked.
    p->newPassword->setText(QStringLiteral("a-b"));
    QTest::keyClick(p->newPassword, Qt::Key_Return);
    EXPECT_TRUE(p->again->isEnabled());
    p->again->setText(QStringLiteral("a-c"));
    QTest::keyClick(p->again, Qt::Key_Return);
    EXPECT_TRUE(Shown("重输入口令错!"));
    EXPECT_FALSE(p->change->isEnabled());
    p->again->setText(QStringLiteral("a-b"));
    QTest::keyClick(p->again, Qt::Key_Return);
    EXPECT_TRUE(p->change->isEnabled());
    p->change->click();
    EXPECT_TRUE(Shown("口令只能由数字和字母构成!"));
    // The refused change must leave the stored password as it was.
    EXPECT_EQ(ctx().users().CheckNetworkLogin("viewer", "pass2"), zel::NetworkLogin::kAccepted);

    // No Enter is sent this time: the button is still enabled after the refusal, and click() would
    // do nothing on a disabled one. The dot and exclamation mark pass where the hyphen did not.
    p->newPassword->setText(QStringLiteral("n.e!w"));
    p->again->setText(QStringLiteral("n.e!w"));
    p->change->click();
    EXPECT_TRUE(Shown("口令已更改!请记住新口令"));
    // Success locks the page again, so another change has to begin with the old password.
    EXPECT_FALSE(p->newPassword->isEnabled());
    EXPECT_FALSE(p->change->isEnabled());
    sheet.cancelButton()->click();  // the password stays changed
    return sheet.result();
  });
  // Taken before the command, to show below that this user's password goes to user.pwd and leaves
  // zel.ini alone.
  const std::string ini = ReadBytes(home() / "param" / "zel.ini");
  frame().Execute(Cmd::kSettings);
  EXPECT_EQ(ctx().users().CheckNetworkLogin("viewer", "n.e!w"), zel::NetworkLogin::kAccepted);
  EXPECT_NE(ctx().users().CheckNetworkLogin("viewer", "pass2"), zel::NetworkLogin::kAccepted);
  const std::string file = ReadBytes(home() / "param" / "user.pwd");
  EXPECT_EQ(file.find("n.e!w"), std::string::npos);  // stored hashed
  EXPECT_EQ(ReadBytes(home() / "param" / "zel.ini"), ini);
}

// Root differs from other users in where the password lives: the passwd key of the global section
// in zel.ini, with a copy in the settings in memory. Both must change together.
TEST_F(ConsoleTest, PasswordPageStoresRootsPasswordInTheSettingsFile) {
  Start();
  CRunSet sheet(ctx(), true, &frame());
  zel::console::CPage3* p = sheet.page3();
  p->oldPassword->setText(QStringLiteral("zel"));
  QTest::keyClick(p->oldPassword, Qt::Key_Return);
  p->newPassword->setText(QStringLiteral("Root2"));
  QTest::keyClick(p->newPassword, Qt::Key_Return);
  p->again->setText(QStringLiteral("Root2"));
  QTest::keyClick(p->again, Qt::Key_Return);
  // Enter on "更改" changes as a click does.
  sheet.show();
  // The page has to be the current tab first, because a button on a hidden page cannot take the
  // focus.
  sheet.tabs()->setCurrentWidget(p);
  p->change->setFocus();
  QTest::keyClick(p->change, Qt::Key_Return);
  EXPECT_TRUE(Shown("口令已更改!请记住新口令"));
  const std::string stored = Ini(home(), "global", "passwd");
  // The file must not contain the password as typed.
  EXPECT_EQ(stored.find("Root2"), std::string::npos);
  EXPECT_EQ(ctx().settings().passwd, stored);
  EXPECT_TRUE(zel::CheckConsoleLogin(zel::Home(home()), ctx().settings(), "root", "Root2"));
  EXPECT_FALSE(zel::CheckConsoleLogin(zel::Home(home()), ctx().settings(), "root", "zel"));
  // The user already logged in answers password prompts with the new password too, without a new
  // login.
  EXPECT_TRUE(ctx().currentUser().CheckPasswordPrompt("Root2"));
}

}  // namespace
}  // namespace zeltest
