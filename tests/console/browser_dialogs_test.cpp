// The data source browser over an isolated SQLite3 data source, and the
// folder chooser over a sandbox folder tree.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstdlib>

#include "browser_dialogs.h"
#include "console_fixture.h"
#include "formula_dialogs.h"
#include "odbc_env.h"

namespace zeltest {
namespace {

using zel::console::Cmd;
using zel::console::G;

// QTableWidget::item() gives null for a cell that was never filled, and such a cell reads here as
// QString(), so a blank can be compared like a text. A row that does not exist reads the same,
// which is why the tests check rowCount() first.
QString Cell(QTableWidget* t, int r, int c) {
  return t->item(r, c) ? t->item(r, c)->text() : QString();
}

// Runs SQL on a SQLite database file with the sqlite3 shell.
void Sqlite(const std::filesystem::path& db, const std::string& sql) {
  // The script shares the database's folder. A second call for that folder overwrites it, which
  // does no harm because std::system returns only after the shell command has ended.
  const std::filesystem::path script = db.parent_path() / "script.sql";
  WriteBytes(script, sql);
  std::string cmd = "sqlite3 '" + db.string() + "' < '" + script.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Each test finds two registered data sources: dlgc_shop with one table and one view, and
// dlgc_bare without either. SetUp stops short of starting the console, so a test calls Start()
// itself before it uses ctx() or frame().
class BrowserTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    const std::filesystem::path dsn = home() / "dsn";
    std::filesystem::create_directories(dsn);
    Sqlite(dsn / "shop.db",
           "CREATE TABLE goods (id INTEGER NOT NULL, name VARCHAR(20), note TEXT, name2 "
           "CHAR(4));\nCREATE VIEW cheap AS SELECT id FROM goods;\n");
    // Setting user_version makes sqlite3 write the database header, so bare.db is a real database
    // file that still holds no table.
    Sqlite(dsn / "bare.db", "PRAGMA user_version = 1;\n");
    env_ = std::make_unique<OdbcEnv>(dsn);
    env_->AddSqlite("dlgc_shop", dsn / "shop.db");
    env_->AddSqlite("dlgc_bare", dsn / "bare.db");
  }
  // The reverse of SetUp: the base class takes down the frame and the server first, and the ODBC
  // environment goes only after its users are gone.
  void TearDown() override {
    ConsoleTest::TearDown();
    env_.reset();
  }
  std::unique_ptr<OdbcEnv> env_;
};

TEST_F(BrowserTest, ListsUserTablesAndTheColumnsOfTheSelectedOne) {
  Start();
  // The dialog takes the context and the frame, which exist only once Start() has run.
  zel::console::DataSourceBrowserDialog d(ctx(), &frame());
  EXPECT_EQ(d.windowTitle(), G("库结构浏览"));
  // The preset names of the settings, sorted; the password is masked.
  ASSERT_EQ(d.dataSourceCombo()->count(), 2);
  // LayOutHome writes odbcname1=demo with user u and odbcname2=other with no user, hence two names
  // here and u as the first user.
  EXPECT_EQ(d.dataSourceCombo()->itemText(0), QStringLiteral("demo"));
  EXPECT_EQ(d.dataSourceCombo()->itemText(1), QStringLiteral("other"));
  EXPECT_TRUE(d.dataSourceCombo()->isEditable());
  EXPECT_EQ(d.userCombo()->itemText(0), QStringLiteral("u"));
  // The settings' first data source and its user are chosen.
  EXPECT_EQ(d.dataSourceCombo()->currentText(), QStringLiteral("demo"));
  EXPECT_EQ(d.userCombo()->currentText(), QStringLiteral("u"));
  EXPECT_EQ(d.passwordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.tableList()->horizontalHeaderItem(0)->text(), G("表名"));
  EXPECT_EQ(d.columnList()->horizontalHeaderItem(3)->text(), G("规则"));
  EXPECT_EQ(d.columnList()->columnWidth(2), 60);

  // No such data source.
  d.dataSourceCombo()->setEditText(QStringLiteral("dlgc_missing"));
  // The failure is recorded by the fixture instead of blocking on a message box. It must be taken
  // afterwards, or the next check for an empty record would still see it.
  d.connectButton()->click();
  EXPECT_TRUE(Shown("连接数据库失败!"));
  TakeMessages();

  // This name is not among the settings' presets. It works because the combo box is editable and
  // SetUp registered the source.
  d.dataSourceCombo()->setEditText(QStringLiteral("dlgc_shop"));
  d.connectButton()->click();
  EXPECT_TRUE(TakeMessages().empty());
  // In the order the catalogue returns them.
  ASSERT_EQ(d.tableList()->rowCount(), 2);
  EXPECT_EQ(Cell(d.tableList(), 0, 0), QStringLiteral("goods"));
  EXPECT_EQ(Cell(d.tableList(), 0, 1), QStringLiteral("TABLE"));
  EXPECT_EQ(Cell(d.tableList(), 1, 0), QStringLiteral("cheap"));
  EXPECT_EQ(Cell(d.tableList(), 1, 1), QStringLiteral("VIEW"));

  // No table selected: nothing.
  d.tableList()->clearSelection();
  d.showColumnsButton()->click();
  EXPECT_EQ(d.columnList()->rowCount(), 0);
  d.tableList()->setCurrentCell(0, 0);
  d.showColumnsButton()->click();
  // One row for each column of goods in the order of its CREATE TABLE: id, name, note, name2. Cell
  // column 2 holds the length and column 3 the rule.
  ASSERT_EQ(d.columnList()->rowCount(), 4);
  EXPECT_EQ(Cell(d.columnList(), 0, 0), QStringLiteral("id"));
  EXPECT_EQ(Cell(d.columnList(), 0, 2), QString());  // an integer has no length
  EXPECT_EQ(Cell(d.columnList(), 0, 3), QStringLiteral("not null"));
  EXPECT_EQ(Cell(d.columnList(), 1, 0), QStringLiteral("name"));
  EXPECT_EQ(Cell(d.columnList(), 1, 2), QStringLiteral("20"));
  EXPECT_EQ(Cell(d.columnList(), 1, 3), QString());
  // Row 3 is name2, declared CHAR(4), so its length is 4.
  EXPECT_EQ(Cell(d.columnList(), 3, 2), QStringLiteral("4"));
  // Asking again lists each name once.
  emit d.tableList()->cellDoubleClicked(0, 0);
  // The double click takes the same table again; appending instead of refilling would give 8 rows.
  EXPECT_EQ(d.columnList()->rowCount(), 4);
  // Another table selected empties the column list.
  d.tableList()->setCurrentCell(1, 0);
  EXPECT_EQ(d.columnList()->rowCount(), 0);

  // A data source with no table of its own gives an empty table list.
  d.dataSourceCombo()->setEditText(QStringLiteral("dlgc_bare"));
  d.connectButton()->click();
  EXPECT_TRUE(TakeMessages().empty());
  // The list held two rows from dlgc_shop, so zero also shows that connecting clears the earlier
  // tables.
  EXPECT_EQ(d.tableList()->rowCount(), 0);
}

TEST_F(BrowserTest, TheMenuCommandOpensItWithoutARight) {
  // LayOutHome gives viewer an empty rights text, so the command has to work with no right at all.
  Start("viewer", "pass2");
  bool opened = false;
  // The login dialog is answered by the fixture itself and does not use up this handler. The cast
  // gives null for another dialog type, and opened also stays false if no dialog appears.
  OnDialog([&opened](QDialog& dialog) {
    opened = dynamic_cast<zel::console::DataSourceBrowserDialog*>(&dialog) != nullptr;
    return 0;
  });
  frame().Execute(Cmd::kDbBrowser);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ConsoleTest, FolderChooserListsFoldersOnlyAndReturnsTheChosenOne) {
  Start();
  const std::filesystem::path root = home() / "tree";
  std::filesystem::create_directories(root / "a" / "deep");
  std::filesystem::create_directories(root / "b");
  // A plain file beside the two folders: a chooser that listed files would show three children
  // below.
  WriteBytes(root / "file.txt", "x");

  zel::console::FolderChooserDialog d(&frame());
  EXPECT_EQ(d.windowTitle(), G("查找文件夹"));
  auto* label = d.findChild<QLabel*>(QStringLiteral("1022"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), G("选择文件夹"));
  EXPECT_FALSE(d.okButton()->isEnabled());
  QTreeWidget* tree = d.tree();
  QTreeWidgetItem* network = tree->topLevelItem(tree->topLevelItemCount() - 1);
  EXPECT_EQ(network->text(0), QStringLiteral("Network Neighborhood"));

  QTreeWidgetItem* item = d.Reveal(QString::fromStdString(root.string()));
  ASSERT_NE(item, nullptr);
  tree->expandItem(item);
  ASSERT_EQ(item->childCount(), 2);  // folders only
  EXPECT_EQ(item->child(0)->text(0), QStringLiteral("a"));
  EXPECT_EQ(item->child(1)->text(0), QStringLiteral("b"));
  // A folder without sub-folders loses its expand button once expanded.
  tree->expandItem(item->child(1));
  EXPECT_EQ(item->child(1)->childIndicatorPolicy(),
            QTreeWidgetItem::DontShowIndicatorWhenChildless);

  // The network entry is not a folder that can be chosen, so selecting it leaves OK disabled, and
  // expanding it adds nothing.
  tree->setCurrentItem(network);
  EXPECT_FALSE(d.okButton()->isEnabled());
  tree->expandItem(network);
  EXPECT_EQ(network->childCount(), 0);
  tree->setCurrentItem(item->child(0));
  EXPECT_TRUE(d.okButton()->isEnabled());
  d.okButton()->click();
  ASSERT_TRUE(d.chosen().has_value());
  // The chooser closes its result with "/", so folder a comes back as ".../tree/a/".
  EXPECT_EQ(*d.chosen(), QString::fromStdString((root / "a").string() + "/"));

  // The calculator's save folder takes it without the closing "/".
  zel::console::FormulaCalculatorDialog calc(ctx(), &frame());
  // One handler is queued for two clicks on the folder button: the first click uses it up, and the
  // second finds the queue empty.
  OnDialog([this, &root](QDialog& dialog) {
    // A cast to a reference throws std::bad_cast if another kind of dialog opens, which fails the
    // test.
    auto& chooser = dynamic_cast<zel::console::FolderChooserDialog&>(dialog);
    // It opens on the home.
    EXPECT_NE(chooser.tree()->currentItem(), nullptr);
    if (chooser.tree()->currentItem()) {
      EXPECT_EQ(chooser.tree()->currentItem()->text(0),
                QString::fromStdString(home().filename().string()));
    }
    QTreeWidgetItem* b = chooser.Reveal(QString::fromStdString((root / "b").string()));
    if (!b) return 0;
    chooser.tree()->setCurrentItem(b);
    // The handler stands in for the dialog's own event loop, so it presses OK and hands back the
    // result code that this leaves.
    chooser.okButton()->click();
    return chooser.result();
  });
  calc.folderButton()->click();
  EXPECT_EQ(calc.folderEdit()->text(), QString::fromStdString((root / "b").string()));
  // Cancelled: the field stays.
  calc.folderButton()->click();
  // With no handler left, the fixture's dialog runner answers Rejected, which acts as Cancel.
  EXPECT_EQ(calc.folderEdit()->text(), QString::fromStdString((root / "b").string()));
}

}  // namespace
}  // namespace zeltest
