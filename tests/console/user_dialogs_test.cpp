// The user and address screens.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include "console_fixture.h"
#include "settings_sheet.h"
#include "user_dialogs.h"
#include "zel/net/users.h"

namespace zeltest {
namespace {

using zel::console::ClientIpDialog;
using zel::console::Cmd;
using zel::console::G;
using zel::console::UserRightsDialog;

// Gives nullptr when no entry has exactly this text, so callers must check before using the row;
// of equal entries the first is taken.
QListWidgetItem* Row(QListWidget* list, const char* text) {
  auto found = list->findItems(QString::fromUtf8(text), Qt::MatchExactly);
  return found.isEmpty() ? nullptr : found.first();
}

// Goes through the list's current item, as a click would, so the dialog itself loads the user's
// rights and groups. A missing name fails the test, but the assertion returns only from this
// helper and the calling test runs on.
void SelectUser(UserRightsDialog& d, const char* name) {
  QListWidgetItem* item = Row(d.userList(), name);
  ASSERT_NE(item, nullptr) << name;
  d.userList()->setCurrentItem(item);
}

// The result points into the caller's vector, so it is good only while that vector lives
// unchanged; nullptr means the user is absent.
const zel::UserRecord* Entry(const std::vector<zel::UserRecord>& users, const std::string& name) {
  for (const auto& u : users)
    if (u.name == name) return &u;
  return nullptr;
}

TEST_F(ConsoleTest, UserRightsShowsTheUsersRightsAndWholeGroupNames) {
  Start();
  UserRightsDialog d(ctx(), &frame());
  EXPECT_EQ(d.windowTitle(), G("用户管理"));
  // root is not among the three rows, although its name counts as taken when a user is added.
  ASSERT_EQ(d.userList()->count(), 3);
  EXPECT_EQ(d.userList()->item(0)->text(), QStringLiteral("clerk"));
  EXPECT_EQ(d.userList()->item(2)->text(), QStringLiteral("viewer"));
  ASSERT_EQ(d.groupList()->count(), 3);
  EXPECT_EQ(d.groupList()->item(0)->text(), QStringLiteral("sales"));
  EXPECT_EQ(d.rightBox('a')->text(), G("增、删、改组有权"));
  EXPECT_EQ(d.rightBox('m')->text(), G("客户端IP管理有权"));
  EXPECT_TRUE(d.rightBox('h')->isHidden());
  EXPECT_EQ(d.passwordEdit()->echoMode(), QLineEdit::Password);

  SelectUser(d, "clerk");
  // Thirteen letters are checked, and clerk holds eleven of them: b and h are missing. The box for
  // h is hidden but still carries a state.
  for (char c = 'a'; c <= 'm'; ++c)
    EXPECT_EQ(d.rightBox(c)->isChecked(), std::string("acdefgijklm").find(c) != std::string::npos)
        << c;
  EXPECT_EQ(d.groupList()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(d.groupList()->item(1)->checkState(), Qt::Unchecked);
  // "cab," grants cab but not ab.
  SelectUser(d, "viewer");
  EXPECT_FALSE(d.rightBox('a')->isChecked());
  // A plain search for "ab," would also hit the end of "cab,", so this box stays clear only if
  // whole names are compared.
  EXPECT_EQ(d.groupList()->item(1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(d.groupList()->item(2)->checkState(), Qt::Checked);
  d.selectAllButton()->click();
  for (int r = 0; r < 3; ++r) EXPECT_EQ(d.groupList()->item(r)->checkState(), Qt::Checked);
  d.clearAllButton()->click();
  for (int r = 0; r < 3; ++r) EXPECT_EQ(d.groupList()->item(r)->checkState(), Qt::Unchecked);
}

TEST_F(ConsoleTest, UserRightsAddChecksNamesAndKeepsTenUsers) {
  Start();
  const std::string fifteen = "abcdefghijklmno";
  {
    UserRightsDialog d(ctx(), &frame());
    // Each row breaks one rule: an empty field, a name of 16 characters, a character that is not
    // allowed, or a name in use. The name of 15 characters added further down is the longest that
    // passes.
    struct Case {
      const char* name;
      const char* password;
      const char* message;
    } cases[] = {
        {"", "pw", "用户名或口令为空!"},
        {"new", "", "用户名或口令为空!"},
        {"abcdefghijklmnop", "pw", "用户名或口令超长!"},
        {"a-b", "pw", "用户名或口令含非法字符!"},
        {"ab", "p w", "用户名或口令含非法字符!"},
        {"clerk", "pw", "该用户已存在!"},
        {"root", "pw", "该用户已存在!"},
    };
    for (const Case& c : cases) {
      d.nameEdit()->setText(QString::fromUtf8(c.name));
      d.passwordEdit()->setText(QString::fromUtf8(c.password));
      d.addButton()->click();
      EXPECT_TRUE(Shown(c.message)) << c.name << "/" << c.password;
    }
    EXPECT_EQ(d.userList()->count(), 3);
    // Drops the refusals collected so far, so that the check for no messages after the next click
    // speaks of that click alone.
    TakeMessages();
    d.nameEdit()->setText(QString::fromStdString(fifteen));
    d.passwordEdit()->setText(QStringLiteral("secret15"));
    d.addButton()->click();
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_TRUE(d.nameEdit()->text().isEmpty());
    EXPECT_TRUE(d.passwordEdit()->text().isEmpty());
    // Three users from the start, the one with 15 characters and these six make ten, the most the
    // dialog takes.
    for (int i = 0; i < 6; ++i) {
      d.nameEdit()->setText(QStringLiteral("u%1").arg(i));
      d.passwordEdit()->setText(QStringLiteral("pw"));
      d.addButton()->click();
    }
    EXPECT_EQ(d.userList()->count(), 10);
    EXPECT_TRUE(TakeMessages().empty());
    d.nameEdit()->setText(QStringLiteral("eleventh"));
    d.passwordEdit()->setText(QStringLiteral("pw"));
    d.addButton()->click();
    EXPECT_TRUE(Shown("超过最大用户数!"));
    EXPECT_EQ(d.userList()->count(), 10);
    // Closing writes the user file, so this must come before ReadUserFile below.
    d.closeButton()->click();
  }
  std::vector<zel::UserRecord> users = ctx().users().ReadUserFile();
  EXPECT_EQ(users.size(), 10u);
  const zel::UserRecord* added = Entry(users, fifteen);
  ASSERT_NE(added, nullptr);
  // Adding sets only the name and password; rights and groups stay empty until they are saved
  // separately.
  EXPECT_TRUE(added->rights.empty());
  EXPECT_TRUE(added->groups.empty());
  EXPECT_EQ(ctx().users().CheckNetworkLogin(fifteen, "secret15"), zel::NetworkLogin::kAccepted);
  // The login above proves the password was stored, and this proves it does not stand in the file
  // as plain text.
  EXPECT_EQ(ReadBytes(home() / "param" / "user.pwd").find("secret15"), std::string::npos);
  // The existing users keep their passwords.
  EXPECT_EQ(ctx().users().CheckNetworkLogin("clerk", "pass1"), zel::NetworkLogin::kAccepted);
}

TEST_F(ConsoleTest, UserRightsSavedRightsReachTheFileUnsavedOnesAreLost) {
  Start();
  {
    UserRightsDialog d(ctx(), &frame());
    SelectUser(d, "viewer");
    d.rightBox('b')->setChecked(true);
    d.rightBox('m')->setChecked(true);
    d.selectAllButton()->click();
    // Takes the boxes over for the selected user only, so it has to be clicked before another user
    // is selected.
    d.saveRightsButton()->click();
    SelectUser(d, "editor");
    d.rightBox('a')->setChecked(false);  // never saved
    // Deleting: "no" keeps the user, "yes" removes it.
    SelectUser(d, "clerk");
    // The answer has to be set before the click, because the question is asked and answered inside
    // it.
    Answer({false});
    d.deleteButton()->click();
    EXPECT_TRUE(Shown("真的删除该用户吗?"));
    EXPECT_EQ(d.userList()->count(), 3);
    Answer({true});
    d.deleteButton()->click();
    EXPECT_EQ(d.userList()->count(), 2);
    // clerk and editor both hold c, so a clear box shows that the form neither kept the deleted
    // user's rights nor moved on to editor's.
    EXPECT_FALSE(d.rightBox('c')->isChecked());
    d.reject();  // the window's close writes as well
  }
  std::vector<zel::UserRecord> users = ctx().users().ReadUserFile();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(Entry(users, "clerk"), nullptr);
  ASSERT_NE(Entry(users, "viewer"), nullptr);
  // viewer had neither right before; the two ticked boxes come out as their letters in
  // alphabetical order.
  EXPECT_EQ(Entry(users, "viewer")->rights, "bm");
  // Every group name is followed by a comma, the last one too, in the order of the group list.
  EXPECT_EQ(Entry(users, "viewer")->groups, "sales,ab,cab,");
  // The a cleared without saving is still there, and so is h, whose box is hidden.
  EXPECT_EQ(Entry(users, "editor")->rights, "abcdefghijklm");
  EXPECT_EQ(ctx().users().CheckNetworkLogin("viewer", "pass2"), zel::NetworkLogin::kAccepted);
}

TEST_F(ConsoleTest, UserRightsOwnRightsRemovedApplyAtOnce) {
  Start("clerk", "pass1");
  // Installed before Execute, since the handler works the dialog while Execute is still running.
  // The cast to a reference throws if another kind of dialog opens.
  OnDialog([](QDialog& dialog) {
    auto& d = dynamic_cast<UserRightsDialog&>(dialog);
    SelectUser(d, "clerk");
    // The two rights guard different commands: i opens this user screen, g opens the full settings
    // sheet. Both are checked below without a new login.
    d.rightBox('g')->setChecked(false);
    d.rightBox('i')->setChecked(false);
    d.saveRightsButton()->click();
    d.closeButton()->click();
    return d.result();
  });
  frame().Execute(Cmd::kUserRights);
  EXPECT_FALSE(ctx().HasRight('i'));
  TakeMessages();
  // No handler is set this time, as the refusal comes before a dialog is made.
  frame().Execute(Cmd::kUserRights);
  EXPECT_TRUE(Shown("用户无权!"));
  // Without g the settings sheet holds only the password page.
  bool full = true;
  // The flag starts as true, so the test also fails if the sheet never opens and the handler does
  // not run.
  OnDialog([&full](QDialog& dialog) {
    full = dynamic_cast<zel::console::CRunSet&>(dialog).fullSheet();
    return 0;
  });
  frame().Execute(Cmd::kSettings);
  EXPECT_FALSE(full);
}

TEST_F(ConsoleTest, ClientIpChecksAddressesAndKeepsTheLiveListAndFile) {
  Start();
  {
    ClientIpDialog d(ctx(), &frame());
    EXPECT_EQ(d.windowTitle(), G("客户端IP地址管理"));
    // It opens with the keys in its address field.
    EXPECT_EQ(d.focusWidget(), d.findChild<QLineEdit*>(QStringLiteral("1001")));
    EXPECT_EQ(d.addressList()->count(), 0);  // no param/ip.clt
    struct Case {
      const char* address;
      const char* message;  // nullptr: accepted
    } cases[] = {
        {"0.0.0.0", nullptr}, {"999.1.1.1", nullptr},     {"127.0.0.1", nullptr},
        {"1.2.3", "非法IP!"}, {"a.b.c.d", "非法IP!"},     {"1.2.3.4.", "非法IP!"},
        {"1..22.3", nullptr}, {"0.0.0.0", "IP已经存在!"}, {"12345.1.1.1234567", "非法IP!"},
    };
    for (const Case& c : cases) {
      d.addressEdit()->setText(QString::fromUtf8(c.address));
      d.addButton()->click();
      if (c.message) {
        EXPECT_TRUE(Shown(c.message)) << c.address;
        TakeMessages();
        // A refused address stays in the field for correction; an accepted one clears it.
        EXPECT_EQ(d.addressEdit()->text(), QString::fromUtf8(c.address));
      } else {
        EXPECT_TRUE(TakeMessages().empty()) << c.address;
        EXPECT_TRUE(d.addressEdit()->text().isEmpty());
      }
    }
    // In memory each address ends in "\n;", while the file checked below has one address per line
    // ending in "\r\n".
    EXPECT_EQ(d.addressText(), "0.0.0.0\n;999.1.1.1\n;127.0.0.1\n;1..22.3\n;");
    // In force for the next connection at once.
    EXPECT_TRUE(server().addresses().IsClientAddressAllowed("999.1.1.1"));
    // Rows follow the order of adding, so row 3 is the fourth accepted address, 1..22.3. Its
    // removal also takes effect on the server before the dialog closes.
    d.addressList()->setCurrentRow(3);
    d.deleteButton()->click();
    EXPECT_FALSE(server().addresses().IsClientAddressAllowed("1..22.3"));
    EXPECT_EQ(d.addressList()->count(), 3);
    d.closeButton()->click();
  }
  EXPECT_EQ(ReadBytes(home() / "param" / "ip.clt"), "0.0.0.0\r\n999.1.1.1\r\n127.0.0.1\r\n");
  ClientIpDialog again(ctx(), &frame());
  EXPECT_EQ(again.addressList()->count(), 3);
}

TEST_F(ConsoleTest, ClientIpListStopsShortOfItsLimit) {
  Start();
  ClientIpDialog d(ctx(), &frame());
  // 27 addresses of 16 characters ("\n;" after each: 18) fill 486 of 499.
  for (int i = 0; i < 27; ++i) {
    d.addressEdit()->setText(QStringLiteral("100.100.100.%1").arg(1000 + i));
    d.addButton()->click();
  }
  EXPECT_TRUE(TakeMessages().empty());
  // Also 16 characters, so it would bring the text to 486 + 18 = 504, over 499. It differs from
  // the 27 before it, which rules out the duplicate message.
  d.addressEdit()->setText(QStringLiteral("100.100.100.2000"));
  d.addButton()->click();
  EXPECT_TRUE(Shown("IP地址表已满!"));
  EXPECT_EQ(d.addressList()->count(), 27);
  EXPECT_LE(server().addresses().Text().size(), 499u);
}

}  // namespace
}  // namespace zeltest
