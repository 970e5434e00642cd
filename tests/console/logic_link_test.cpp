// The logic link editor "逻辑链", opened through its command.
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "console_fixture.h"
#include "logic_link_dialog.h"
#include "views.h"
#include "zel/catalogue/catalogue.h"

namespace zeltest {
namespace {

using zel::console::Cmd;
using zel::console::G;
using zel::console::LogicLinkDialog;

// Gives the texts from top to bottom, so the comparisons below check the order as well as the
// names.
QStringList Entries(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

class ConsoleLogicLinkTest : public ConsoleTest {
 protected:
  // Runs the command with the tree on group; fn works the dialog and gives its result.
  void RunOnGroup(const std::string& group, std::function<void(LogicLinkDialog&)> fn) {
    SelectGroup(group);
    bool shown = false;
    OnDialog([&](QDialog& d) {
      auto* dlg = qobject_cast<LogicLinkDialog*>(&d);
      EXPECT_NE(dlg, nullptr);
      shown = true;
      if (dlg) fn(*dlg);
      return d.result();
    });
    frame().Execute(Cmd::kLogicLink);
    EXPECT_TRUE(shown);
  }
  zel::Group& Sales() { return *server().catalogue().groups().Find("sales"); }
};

TEST_F(ConsoleLogicLinkTest, MovesEntriesAndStoresTheChain) {
  Start();
  // Both marks are cleared, so that finding them set at the end can only be the work of the
  // dialog.
  server().catalogue().SetChanged(false);
  Sales().changed = 0;
  RunOnGroup("sales", [](LogicLinkDialog& d) {
    EXPECT_EQ(d.windowTitle(), G("逻辑链"));
    EXPECT_EQ(d.groupBox()->currentText(), QStringLiteral("sales"));
    EXPECT_EQ(Entries(d.chainList()), QStringList({"s2"}));
    // What is not in the stored chain "s2;" is offered on the other side.
    EXPECT_EQ(Entries(d.availableList()), QStringList({"s1", "s3"}));
    // Nothing selected: the arrows move nothing.
    d.rightButton()->click();
    d.leftButton()->click();
    EXPECT_EQ(Entries(d.chainList()), QStringList({"s2"}));
    // Row 1 is s3; it is added at the end of the chain.
    d.availableList()->setCurrentRow(1);
    d.rightButton()->click();
    EXPECT_EQ(Entries(d.chainList()), QStringList({"s2", "s3"}));
    EXPECT_EQ(Entries(d.availableList()), QStringList({"s1"}));
    // The first entry up and the last one down stay where they are.
    d.chainList()->setCurrentRow(0);
    d.upButton()->click();
    d.chainList()->setCurrentRow(1);
    d.downButton()->click();
    EXPECT_EQ(Entries(d.chainList()), QStringList({"s2", "s3"}));
    // s3 is still the current row after the refused move down, so it is the one that moves up. The
    // selection goes with it to row 0, which is why the next click moves the same entry back.
    d.upButton()->click();
    EXPECT_EQ(Entries(d.chainList()), QStringList({"s3", "s2"}));
    EXPECT_EQ(d.chainList()->currentRow(), 0);
    d.downButton()->click();
    EXPECT_EQ(Entries(d.chainList()), QStringList({"s2", "s3"}));
    EXPECT_EQ(d.chainList()->currentRow(), 1);
    d.addAllButton()->click();
    EXPECT_EQ(Entries(d.chainList()), QStringList({"s2", "s3", "s1"}));
    EXPECT_EQ(d.availableList()->count(), 0);
    d.removeAllButton()->click();
    // The entries arrive in the order of the chain, s2, s3, s1, and are not sorted back.
    EXPECT_EQ(Entries(d.availableList()), QStringList({"s2", "s3", "s1"}));
    // From here s1 goes over, then s2, giving the chain s1, s2. s2 is sent back and lands behind
    // s3, at row 1, from where it is added again. The end is the same chain, reached through both
    // arrows.
    d.availableList()->setCurrentRow(2);
    d.rightButton()->click();
    d.availableList()->setCurrentRow(0);
    d.rightButton()->click();
    d.chainList()->setCurrentRow(1);
    d.leftButton()->click();
    d.availableList()->setCurrentRow(1);
    d.rightButton()->click();
    EXPECT_EQ(Entries(d.chainList()), QStringList({"s1", "s2"}));
    d.okButton()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
  });
  // Names in the order of the list, with a semicolon after each, the last one too.
  EXPECT_EQ(Sales().logicLink, "s1;s2;");
  EXPECT_EQ(Sales().changed, 1);
  EXPECT_TRUE(server().catalogue().changed());
  EXPECT_TRUE(frame().action(Cmd::kSaveChanges)->isEnabled());
}

TEST_F(ConsoleLogicLinkTest, AChainOfOneIsStoredEmptyAndCancelChangesNothing) {
  Start();
  server().catalogue().SetChanged(false);
  RunOnGroup("sales", [](LogicLinkDialog& d) {
    d.addAllButton()->click();
    d.cancelButton()->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
  });
  // The longer chain existed in the lists of the dialog alone; cancel drops it without touching
  // the group.
  EXPECT_EQ(Sales().logicLink, "s2;");
  EXPECT_EQ(Sales().changed, 0);
  EXPECT_FALSE(server().catalogue().changed());

  // OK with the chain untouched: it holds s2 alone, and a single entry is stored as an empty
  // chain. That differs from "s2;", so the group and the catalogue are marked as changed.
  RunOnGroup("sales", [](LogicLinkDialog& d) { d.okButton()->click(); });
  EXPECT_EQ(Sales().logicLink, "");
  EXPECT_EQ(Sales().changed, 1);
  EXPECT_TRUE(server().catalogue().changed());
}

TEST_F(ConsoleLogicLinkTest, AnotherGroupAndBackShowsTheStoredChain) {
  Start();
  RunOnGroup("sales", [](LogicLinkDialog& d) {
    // This change is not confirmed, so it must be lost when another group is chosen.
    d.addAllButton()->click();
    d.groupBox()->setCurrentText(QStringLiteral("ab"));
    EXPECT_EQ(d.chainList()->count(), 0);
    EXPECT_EQ(Entries(d.availableList()), QStringList({"a1"}));
    // The lists are filled from the stored chain again and not from what was on the screen before.
    d.groupBox()->setCurrentText(QStringLiteral("sales"));
    EXPECT_EQ(Entries(d.chainList()), QStringList({"s2"}));
    EXPECT_EQ(Entries(d.availableList()), QStringList({"s1", "s3"}));
  });
}

TEST_F(ConsoleLogicLinkTest, WholeNamesDecideWhatIsAvailable) {
  Start();
  zel::Item it;
  it.group = "sales";
  it.name = "ss2";
  it.connect = "ODBC;DSN=demo;UID=u;PWD=";
  ASSERT_TRUE(server().catalogue().AddItem(it, 4));
  // The text "s2;" occurs inside "ss2;". A plain search in the chain would take s2 for used, but
  // it has to be offered.
  Sales().logicLink = "ss2;s1;";
  RunOnGroup("sales", [](LogicLinkDialog& d) {
    EXPECT_EQ(Entries(d.chainList()), QStringList({"ss2", "s1"}));
    EXPECT_EQ(Entries(d.availableList()), QStringList({"s2", "s3"}));
  });
}

TEST_F(ConsoleLogicLinkTest, TheRootNodeChoosesNoGroupAndOkStaysOpen) {
  Start();
  server().catalogue().SetChanged(false);
  frame().tree()->setCurrentItem(frame().tree()->topLevelItem(0));
  // The text of the root node is no group name, so the three groups are listed and none is chosen.
  zel::console::LogicLinkDialog d(ctx(), zel::console::CNUVTree::kRootText, &frame());
  EXPECT_EQ(d.groupBox()->count(), 3);
  EXPECT_EQ(d.groupBox()->currentIndex(), -1);
  EXPECT_EQ(d.chainList()->count(), 0);
  // Without a group there is nothing to store to, so OK leaves the catalogue unmarked.
  d.okButton()->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_FALSE(server().catalogue().changed());
}

TEST_F(ConsoleLogicLinkTest, ATooLongChainIsRefused) {
  Start();
  RunOnGroup("sales", [](LogicLinkDialog& d) {
    // Adds 101 names of 15 characters, such as item_000_abcdef. With a semicolon each they come to
    // 1616 characters, besides the "s2;" already there.
    for (int i = 0; i < 101; ++i)
      d.chainList()->addItem(QStringLiteral("item_%1_abcdef").arg(i, 3, 10, QChar('0')));
    d.okButton()->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
  });
  EXPECT_TRUE(Shown("逻辑链太长!"));
  // The refusal comes before storing, so the old chain is still complete.
  EXPECT_EQ(Sales().logicLink, "s2;");
}

TEST_F(ConsoleLogicLinkTest, RightsAndGroupsOfTheUser) {
  Start("viewer", "pass2");
  frame().Execute(Cmd::kLogicLink);
  EXPECT_TRUE(Shown("用户无权!"));
}

TEST_F(ConsoleLogicLinkTest, AnotherUserSeesOnlyTheGroupsOfTheList) {
  Start("clerk", "pass1");
  RunOnGroup("sales", [](LogicLinkDialog& d) {
    // This lambda returns nothing, so ASSERT is allowed and guards the access to the first entry.
    ASSERT_EQ(d.groupBox()->count(), 1);
    EXPECT_EQ(d.groupBox()->itemText(0), QStringLiteral("sales"));
  });
}

}  // namespace
}  // namespace zeltest
