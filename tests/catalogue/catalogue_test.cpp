// The Catalogue: loading and saving zel.ini and the item files byte for byte,
// the list operations and limits, and the group and item operations with
// their rules and messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "recording_port.h"
#include "test_support.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/fs_name.h"

namespace fs = std::filesystem;

namespace {

using zel::Catalogue;
using zel::Group;
using zel::Item;

// Runs a Catalogue on sample files in a sandbox and compares lists, return codes, messages and the
// bytes on disk. The usual path is WriteSample, Load, some operations, then SaveCatalogue, often
// followed by a second Catalogue that reads the result back. Group operations touch the files in
// group/ at once, while zel.ini waits for the save, so the tests look at the disk on both sides of
// it. The recording port stands in for the console: it keeps messages and questions and hands out
// prepared answers.
const std::string kSettingsPart =
    "; ZEL settings\r\n"
    "[odbc]\r\n"
    "odbcname1=zel_demo\r\n"
    "[global]\r\n"
    "groupcount=2\r\n"
    "threadcount=3\r\n"
    "[variable]\r\n"
    "var=year@1@年份@~\r\n";

// group_sqlcount has to agree with the sections in kSalesItems, because LoadItems goes by this
// count and not by what the item file holds.
const std::string kGroup0 =
    "[group0]\r\n"
    "group_name=销售\r\n"
    "group_sqlcount=2\r\n"
    "group_logiclink=总额;明细;\r\n"
    "group_sqlfilename=销售.sql\r\n"
    "group_expfilename=销售.exp\r\n"
    "group_workbookname=销售.xls\r\n"
    "group_worksheetname=Sheet1\r\n"
    "group_wordfilename=\r\n"
    "group_pptfilename=\r\n"
    "group_webfilename=\r\n";

// The header must stay first and 8 bytes long: tests renumber this section by replacing exactly
// those bytes when a Group is added or deleted before it.
const std::string kGroup1 =
    "[group1]\r\n"
    "group_name=库存\r\n"
    "group_sqlcount=1\r\n"
    "group_logiclink=\r\n"
    "group_sqlfilename=库存.sql\r\n"
    "group_expfilename=库存.exp\r\n"
    "group_workbookname=\r\n"
    "group_worksheetname=\r\n"
    "group_wordfilename=\r\n"
    "group_pptfilename=\r\n"
    "group_webfilename=\r\n";

// Divides zel.ini: settings stand before this line and its blank line, group sections after. A
// save keeps the first part and writes the second anew.
const std::string kMarker = "end global!\r\n\r\n";

// Keys stand in the order the writer uses, since saved files are compared with this text byte for
// byte. The second Item has values in fields the first leaves empty or zero, so a field that is
// not read shows up.
const std::string kSalesItems =
    "[sql0]\r\n"
    "sql_name=总额\r\n"
    "sql_odbc=ODBC;DSN=zel_demo;UID=;PWD=\r\n"
    "sql_type=0\r\n"
    "sql_index=0\r\n"
    "sql_rowscount=0\r\n"
    "sql_rowval=\r\n"
    "sql_descript=销售总额\r\n"
    "sql_valcount=2\r\n"
    "sql_context=select sum(amount),count(*)~from sales;\r\n"
    "[sql1]\r\n"
    "sql_name=明细\r\n"
    "sql_odbc=ODBC;DSN=zel_demo;UID=u;PWD=#4-8@01|7#5-9\r\n"
    "sql_type=1\r\n"
    "sql_index=1\r\n"
    "sql_rowscount=2\r\n"
    "sql_rowval=a,b,\r\n"
    "sql_descript=分组明细\r\n"
    "sql_valcount=2\r\n"
    "sql_context=select region,sum(amount) from sales group by region;\r\n";

const std::string kStockItems =
    "[sql0]\r\n"
    "sql_name=库存量\r\n"
    "sql_odbc=ODBC;DSN=zel_demo;UID=;PWD=\r\n"
    "sql_type=0\r\n"
    "sql_index=0\r\n"
    "sql_rowscount=0\r\n"
    "sql_rowval=\r\n"
    "sql_descript=\r\n"
    "sql_valcount=1\r\n"
    "sql_context=select count(*) from stock;\r\n";

class CatalogueTest : public ::testing::Test {
 protected:
  // The folders must exist before sample files, new Groups or log lines are written. The user is
  // root because the log names the console user and the group list hook treats root differently.
  void SetUp() override {
    fs::create_directories(home.dir() / "group");
    fs::create_directories(home.dir() / "logs");
    fs::create_directories(home.dir() / "param");
    cat.SetConsoleUser("root");
  }

  // Writes the files but loads nothing, so a test can still change one of them before it calls
  // Load. The formula file of 库存 exists and is empty, which is a valid state.
  void WriteSample() {
    zeltest::WriteBytes(home.SettingsFile(), kSettingsPart + kMarker + kGroup0 + kGroup1);
    zeltest::WriteBytes(home.GroupFile("销售.sql"), kSalesItems);
    zeltest::WriteBytes(home.GroupFile("库存.sql"), kStockItems);
    zeltest::WriteBytes(home.GroupFile("销售.exp"), "[exp]:合计=总额.1+总额.2\r\n");
    zeltest::WriteBytes(home.GroupFile("库存.exp"), "");
  }

  // Loads like the start-up does.
  void Load() {
    // The settings come first because LoadGroups is told how many sections to read; the count is
    // all it takes from them.
    zel::Settings s;
    zel::LoadSettings(home, s);
    cat.LoadGroups(s.groupcount);
  }

  std::string Ini() const { return zeltest::ReadBytes(home.SettingsFile()); }
  std::string File(const std::string& name) const {
    return zeltest::ReadBytes(home.GroupFile(name));
  }
  std::string LogText() const { return zeltest::ReadBytes(home.Logs() / "log.txt"); }

  // Fills just what AddItem needs to accept the Item. Fields not set here keep their defaults,
  // which a save writes as 0 or as empty text.
  static Item MakeItem(const std::string& group, const std::string& name) {
    Item it;
    it.group = group;
    it.name = name;
    it.connect = "ODBC;DSN=zel_demo;UID=;PWD=";
    it.columnCount = 1;
    it.sql = "select 1;";
    return it;
  }

  // Gives the names in list order, so it checks positions too. It does not load: a Group whose
  // Items are still on disk gives an empty result.
  std::vector<std::string> NamesOf(const std::string& group) const {
    std::vector<std::string> out;
    for (const Item* it : cat.items().OfGroup(group)) out.push_back(it->name);
    return out;
  }

  // The order of these members matters: each is built from those above it, and cat, which uses
  // home, port and log, is destroyed first.
  zeltest::Sandbox sandbox;
  zel::Home home{sandbox.path()};
  zeltest::RecordingPort port;
  zel::ServerLog log{home};
  Catalogue cat{home, port, log};
};

TEST_F(CatalogueTest, LoadsGroupsAndItemsOnDemand) {
  WriteSample();
  Load();
  ASSERT_EQ(cat.groups().Count(), 2u);
  const Group* g = cat.groups().At(0);
  EXPECT_EQ(g->name, "销售");
  EXPECT_EQ(g->itemCount, 2);
  EXPECT_EQ(g->logicLink, "总额;明细;");
  EXPECT_EQ(g->itemFile, "销售.sql");
  EXPECT_EQ(g->formulaFile, "销售.exp");
  EXPECT_EQ(g->workbook, "销售.xls");
  EXPECT_EQ(g->worksheet, "Sheet1");
  // One sum checks three flags: a freshly loaded Group is unchanged, has no Items in memory and is
  // not marked for execution.
  EXPECT_EQ(g->changed + g->loaded + g->execute, 0);
  // LoadGroups reads zel.ini alone; the item files wait for LoadItems.
  EXPECT_EQ(cat.items().Count(), 0u);

  cat.LoadItems("销售");
  cat.LoadItems("销售");  // loaded once only
  ASSERT_EQ(cat.items().Count(), 2u);
  EXPECT_EQ(cat.groups().At(0)->loaded, 1);
  const Item* it = cat.items().Find("销售", "明细");
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->connect, "ODBC;DSN=zel_demo;UID=u;PWD=#4-8@01|7#5-9");
  EXPECT_EQ(it->type, 1);
  EXPECT_EQ(it->index, 1);
  EXPECT_EQ(it->rowsCount, 2);
  EXPECT_EQ(it->rowValues, "a,b,");
  EXPECT_EQ(it->description, "分组明细");
  EXPECT_EQ(it->columnCount, 2);
  EXPECT_EQ(it->sql, "select region,sum(amount) from sales group by region;");
  EXPECT_EQ(it->execute, 0);
  // An unknown name is ignored and leaves the list as it was.
  cat.LoadItems("no such group");
  EXPECT_EQ(cat.items().Count(), 2u);
}

TEST_F(CatalogueTest, SaveWithoutChangesKeepsEveryByte) {
  WriteSample();
  // An item file in a form the writer would not produce: it must stay untouched.
  const std::string handMade = "; by hand\r\n" + kStockItems;
  // The extra first line works as a probe: if the save rewrote this file from the loaded Items,
  // the line would be gone.
  zeltest::WriteBytes(home.GroupFile("库存.sql"), handMade);
  Load();
  cat.LoadItems("销售");
  cat.LoadItems("库存");
  const std::string before = Ini();
  // Loading does not mark a Group as changed, and a save leaves the item files of unchanged Groups
  // alone.
  ASSERT_EQ(cat.SaveCatalogue(), 0);
  EXPECT_EQ(Ini(), before);
  EXPECT_EQ(File("库存.sql"), handMade);
  EXPECT_EQ(File("销售.sql"), kSalesItems);
  // No temporary file is left beside zel.ini.
  int files = 0;
  // Adds 1 for each regular file, so the expected 1 is zel.ini itself.
  for (auto& e : fs::directory_iterator(home.dir() / "param")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(CatalogueTest, SaveWritesTheGroupSectionsAndItemFilesExactly) {
  WriteSample();
  Load();
  // The second argument is the chosen Group and the third tells whether to go before it; false
  // puts the new one between 销售 and 库存.
  ASSERT_EQ(cat.AddGroup("新组", "销售", false), 0);  // "下": after 销售
  Item it = MakeItem("新组", "甲");
  it.connect = "ODBC;DSN=zel_demo;UID=sa;PWD=#4-8@01|7#5-9";
  it.description = "第一项";
  it.columnCount = 3;
  it.type = 1;
  it.index = 2;
  it.rowsCount = 2;
  // In GBK the second byte of 亊 is "~" and that of 亅 is "|". Code that looks at single bytes could
  // cut or replace half a character here.
  it.rowValues = "亊,亅,";
  it.sql = "select a,b,c~from t;";
  ASSERT_TRUE(cat.AddItem(it, 1));
  ASSERT_TRUE(cat.AddItem(MakeItem("新组", "乙"), 2));
  EXPECT_TRUE(cat.changed());
  // A successful save clears the changed mark; the failing save in a later test leaves it set.
  ASSERT_EQ(cat.SaveCatalogue(), 0);
  EXPECT_FALSE(cat.changed());

  // The count of 2 was not set by the test: the two AddItem calls raised it. The file names come
  // from the Group name, and the keys that were not filled are still written, with empty values.
  const std::string newGroup =
      "[group1]\r\n"
      "group_name=新组\r\n"
      "group_sqlcount=2\r\n"
      "group_logiclink=\r\n"
      "group_sqlfilename=新组.sql\r\n"
      "group_expfilename=新组.exp\r\n"
      "group_workbookname=\r\n"
      "group_worksheetname=\r\n"
      "group_wordfilename=\r\n"
      "group_pptfilename=\r\n"
      "group_webfilename=\r\n";
  std::string group2 = kGroup1;
  group2.replace(0, 8, "[group2]");
  std::string settings = kSettingsPart;
  // Replaces the 12 bytes of "groupcount=2"; the rest of the settings part must come through the
  // save unchanged.
  settings.replace(settings.find("groupcount=2"), 12, "groupcount=3");
  EXPECT_EQ(Ini(), settings + kMarker + kGroup0 + newGroup + group2);

  // Sections are numbered from 0 in list order, although AddItem counts positions from 1.
  EXPECT_EQ(File("新组.sql"),
            "[sql0]\r\n"
            "sql_name=甲\r\n"
            "sql_odbc=ODBC;DSN=zel_demo;UID=sa;PWD=#4-8@01|7#5-9\r\n"
            "sql_type=1\r\n"
            "sql_index=2\r\n"
            "sql_rowscount=2\r\n"
            "sql_rowval=亊,亅,\r\n"
            "sql_descript=第一项\r\n"
            "sql_valcount=3\r\n"
            "sql_context=select a,b,c~from t;\r\n"
            "[sql1]\r\n"
            "sql_name=乙\r\n"
            "sql_odbc=ODBC;DSN=zel_demo;UID=;PWD=\r\n"
            "sql_type=0\r\n"
            "sql_index=0\r\n"
            "sql_rowscount=0\r\n"
            "sql_rowval=\r\n"
            "sql_descript=\r\n"
            "sql_valcount=1\r\n"
            "sql_context=select 1;\r\n");
  // AddGroup created this file, and the save has no formulas to put into it.
  EXPECT_EQ(File("新组.exp"), "");

  // A fresh server reads back what was saved.
  zeltest::RecordingPort port2;
  // A second Catalogue shares no lists with the first, so what it finds must have come from the
  // disk.
  Catalogue again(home, port2, log);
  zel::Settings s;
  zel::LoadSettings(home, s);
  again.LoadGroups(s.groupcount);
  ASSERT_EQ(again.groups().Count(), 3u);
  EXPECT_EQ(again.groups().At(1)->name, "新组");
  again.LoadItems("新组");
  const Item* back = again.items().Find("新组", "甲");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->rowValues, "亊,亅,");
  EXPECT_EQ(back->sql, "select a,b,c~from t;");
}

// The save has to state the true number of Groups whatever the settings part looks like, or the
// next start would read too few or too many sections. Keys and sections around the count keep
// their place.
TEST_F(CatalogueTest, GroupcountIsWrittenWhereverTheSettingsPartLacksIt) {
  struct Case {
    std::string settings;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // The key is missing from section global: added after its last key.
      {"[global]\r\nthreadcount=3\r\n[net]\r\nport=1\r\n",
       "[global]\r\nthreadcount=3\r\ngroupcount=1\r\n[net]\r\nport=1\r\n"},
      // Section global is missing: created before the marker line.
      {"[net]\r\nport=1\r\n", "[net]\r\nport=1\r\n[global]\r\ngroupcount=1\r\n"},
      // An empty settings part.
      {"", "[global]\r\ngroupcount=1\r\n"},
      // A stale count is replaced in place.
      {"[global]\r\ngroupcount=7\r\nlocked=1\r\n", "[global]\r\ngroupcount=1\r\nlocked=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    zeltest::Sandbox box;
    zel::Home h(box.path());
    zeltest::WriteBytes(h.SettingsFile(), c.settings + kMarker);
    // AddGroup creates the Group's files at once and this home was not prepared by SetUp, so the
    // folder is made here.
    fs::create_directories(h.dir() / "group");
    zeltest::RecordingPort p;
    zel::ServerLog l(h);
    Catalogue k(h, p, l);
    // No LoadGroups comes first: the list holds just this Group, which gives the count of 1 in all
    // cases, even over the stale 7.
    ASSERT_EQ(k.AddGroup("g", "", true), 0);
    ASSERT_EQ(k.SaveCatalogue(), 0);
    std::string text = zeltest::ReadBytes(h.SettingsFile());
    // Cuts the text at the marker to compare the settings part alone; the next check covers what
    // follows the marker.
    EXPECT_EQ(text.substr(0, text.find("end global!")), c.expected);
    EXPECT_NE(text.find("end global!\r\n\r\n[group0]\r\ngroup_name=g\r\n"), std::string::npos);
  }
}

TEST_F(CatalogueTest, FileWithoutMarkerKeepsSettingsAndDropsOldGroupSections) {
  // A settings file written without the marker line: the old group sections
  // must not stay ahead of the new ones, or readers would find them first.
  zeltest::WriteBytes(home.SettingsFile(),
                      "[global]\r\ngroupcount=1\r\n[group0]\r\ngroup_name=旧\r\ngroup_sqlcount=0");
  // The file ends without a line break after group_sqlcount=0, and the section still has to load.
  Load();
  ASSERT_EQ(cat.groups().Count(), 1u);
  // The rename gives the save something to write and makes old and new sections easy to tell
  // apart.
  ASSERT_TRUE(cat.RenameGroup("旧", "新"));
  ASSERT_EQ(cat.SaveCatalogue(), 0);
  std::string text = Ini();
  // The 40 bytes are 10 for the section line, 14 for the count, 13 for the marker, 2 for the blank
  // line and 1 for the bracket that opens the first group section.
  EXPECT_EQ(text.substr(0, 40), "[global]\r\ngroupcount=1\r\nend global!\r\n\r\n[");
  EXPECT_EQ(text.find("旧"), std::string::npos);
  zel::Settings s;
  zel::LoadSettings(home, s);
  Catalogue again(home, port, log);
  again.LoadGroups(s.groupcount);
  ASSERT_EQ(again.groups().Count(), 1u);
  EXPECT_EQ(again.groups().At(0)->name, "新");
}

TEST_F(CatalogueTest, LongSettingsLinesAreKeptWholeBySave) {
  // A 5000-byte line whose bytes from 4000 on begin with "end": a reader of
  // 4000-byte pieces would take that piece for the marker.
  std::string var = "var=" + std::string(3995, 'x') + "end" + std::string(1000, 'y');
  // var has 4 + 3995 = 3999 bytes before "end", just as many as fgets puts into a 4000-byte
  // buffer, so the next piece would start with "end".
  std::string settings = "[global]\r\ngroupcount=1\r\n[variable]\r\n" + var + "\r\n";
  zeltest::WriteBytes(home.SettingsFile(), settings + kMarker + kGroup0);
  Load();
  // A marker found too early would cut the settings in the middle of the line and lose the rest of
  // it.
  ASSERT_EQ(cat.SaveCatalogue(), 0);
  EXPECT_EQ(Ini(), settings + kMarker + kGroup0);
}

TEST_F(CatalogueTest, MissingSettingsFileWritesNothing) {
  // Start-up on a home without zel.ini: no Groups; a save writes nothing.
  Load();
  EXPECT_EQ(cat.groups().Count(), 0u);
  // Adding a Group works without zel.ini, as it needs the list and the group folder and not the
  // settings file.
  ASSERT_EQ(cat.AddGroup("g", "", true), 0);
  // A save keeps the settings part of the existing file; with no file there is nothing to keep, so
  // it fails with -1 and does not create one.
  EXPECT_EQ(cat.SaveCatalogue(), -1);
  EXPECT_FALSE(fs::exists(home.SettingsFile()));
  EXPECT_TRUE(cat.changed());  // the changes are still unsaved
}

TEST_F(CatalogueTest, TruncatedFilesAndOverlongValuesLoadWithoutHarm) {
  // zel.ini ends in the middle of group1; the item file in the middle of sql1.
  std::string longName(40, 'n');
  // The count promises 3 Items although the item file has one whole section and part of a second,
  // so both files are shorter than announced.
  std::string ini = kSettingsPart + kMarker + "[group0]\r\ngroup_name=" + longName +
                    "\r\ngroup_sqlcount=3\r\n"
                    "group_sqlfilename=g.sql\r\n"
                    "[group1]\r\ngroup_name=半截\r\ngroup_sqlc";
  zeltest::WriteBytes(home.SettingsFile(), ini);
  // The keys stand in another order than the writer's, with the overlong statement before the
  // connection string. Values are found by key, so cutting one must not spoil those behind it.
  std::string items =
      "[sql0]\r\nsql_name=" + std::string(20, 'i') + "\r\nsql_descript=" + std::string(150, 'd') +
      "\r\nsql_context=" + std::string(3500, 's') + "\r\nsql_odbc=" + std::string(260, 'o') +
      "\r\nsql_valcount=12abc\r\n[sql1]\r\nsql_name=b\r\nsql_val";
  zeltest::WriteBytes(home.GroupFile("g.sql"), items);
  zel::Settings s;
  zel::LoadSettings(home, s);
  cat.LoadGroups(3);  // one more than the file has: an empty Group
  ASSERT_EQ(cat.groups().Count(), 3u);
  const Group* g = cat.groups().At(0);
  // Overlong text is cut, not refused: 40 characters become 29. The Item fields below are cut in
  // the same way, at 14, 99, 2999 and 199.
  EXPECT_EQ(g->name, std::string(29, 'n'));
  EXPECT_EQ(cat.groups().At(1)->name, "半截");
  // The file ends inside the key "group_sqlc", which therefore does not count as group_sqlcount,
  // and the number stays 0.
  EXPECT_EQ(cat.groups().At(1)->itemCount, 0);
  EXPECT_EQ(cat.groups().At(2)->name, "");

  // The cut name is the Group's name from here on; its Items carry it too, or they would not be
  // found under their Group.
  cat.LoadItems(g->name);
  ASSERT_EQ(cat.items().Count(), 3u);  // the third section is missing: empty
  const Item* first = cat.items().At(0);
  EXPECT_EQ(first->name, std::string(14, 'i'));
  EXPECT_EQ(first->description, std::string(99, 'd'));
  EXPECT_EQ(first->sql, std::string(2999, 's'));
  EXPECT_EQ(first->connect, std::string(199, 'o'));
  // The number is read from the leading digits, so "12abc" gives 12.
  EXPECT_EQ(first->columnCount, 12);
  EXPECT_EQ(first->group, std::string(29, 'n'));
  EXPECT_EQ(cat.items().At(1)->name, "b");
  EXPECT_EQ(cat.items().At(1)->columnCount, 0);
  EXPECT_EQ(cat.items().At(2)->name, "");
}

TEST_F(CatalogueTest, AddGroupNameRules) {
  WriteSample();
  Load();
  struct Case {
    std::string name;
    int code;
    std::string message;  // "" when accepted
    std::string stored;   // the Group name when accepted
  };
  // Codes tell apart what the messages do not: -2 is a name with nothing left after the spaces go,
  // -3 one with a forbidden character, both with the same text. Spaces inside a name are removed
  // too, so "a b" is stored as "ab". The name with \x01 is built from two pieces because "\x01b"
  // would be read as one escape.
  const std::vector<Case> cases = {
      {"a b", 0, "", "ab"},
      {"  padded  ", 0, "", "padded"},
      {std::string(29, 'x'), 0, "", std::string(29, 'x')},
      {std::string(30, 'x'), -1, "组名太长!", ""},
      {std::string(30, 'x') + "    ", -1, "组名太长!", ""},  // measured after the spaces go
      {"", -2, "无效的组名!", ""},
      {"    ", -2, "无效的组名!", ""},
      {"a(b", -3, "无效的组名!", ""},
      {"a)b", -3, "无效的组名!", ""},
      {"a,b", -3, "无效的组名!", ""},
      {"a:b", -3, "无效的组名!", ""},
      {"a$b", -3, "无效的组名!", ""},
      {"a;b", -3, "无效的组名!", ""},
      {"a/b", -3, "无效的组名!", ""},
      {"..", -3, "无效的组名!", ""},
      {".", -3, "无效的组名!", ""},
      {"a\\b", -3, "无效的组名!", ""},
      {"a\tb", -3, "无效的组名!", ""},
      {std::string("a\x01") + "b", -3, "无效的组名!", ""},
      {"a\x7f", -3, "无效的组名!", ""},
      // Names the file system's encoding cannot hold: a GBK code without a
      // character (user-defined area), a lead byte without its trail byte.
      {"\xAA\xA1", -3, "无效的组名!", ""},
      {"月\xD4", -3, "无效的组名!", ""},
      {"销售", -4, "组已存在!", ""},
      // GBK characters whose trail byte is "\" or "~" are ordinary characters.
      {"乗亊", 0, "", "乗亊"},
      {"a.b", 0, "", "a.b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing makes Last() empty for an accepted name; otherwise the message of an earlier case
    // would still be there.
    port.Clear();
    // Accepted names stay in the list for the following cases, so the count is taken anew on each
    // turn.
    std::size_t before = cat.groups().Count();
    EXPECT_EQ(cat.AddGroup(c.name, "", true), c.code);
    EXPECT_EQ(port.Last(), c.message);
    if (c.code == 0) {
      EXPECT_EQ(cat.groups().Count(), before + 1);
      const Group* g = cat.groups().Find(c.stored);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->itemFile, c.stored + ".sql");
      EXPECT_EQ(g->formulaFile, c.stored + ".exp");
      // A new Group counts as changed, so that the next save writes it, and as loaded, since its
      // Items are in memory and not in the file.
      EXPECT_EQ(g->changed, 1);
      EXPECT_EQ(g->loaded, 1);
      // Both files exist before any save.
      EXPECT_TRUE(fs::exists(home.GroupFile(c.stored + ".sql")));
      EXPECT_TRUE(fs::exists(home.GroupFile(c.stored + ".exp")));
    } else {
      // A refused name must leave the list alone, not just return a code.
      EXPECT_EQ(cat.groups().Count(), before);
    }
  }
  // Nothing was created outside group/.
  EXPECT_FALSE(fs::exists(home.dir() / "a"));
  // The log has the stored name "ab", not the typed "a b".
  EXPECT_NE(LogText().find("--           root]--  增加组[ab]\r\n"), std::string::npos) << LogText();
}

// On disk a Group's files carry its name in UTF-8, as ls and file managers
// show it; the settings file keeps the GBK names.
TEST_F(CatalogueTest, GroupFilesAreNamedInUtf8OnDisk) {
  WriteSample();
  Load();
  ASSERT_EQ(cat.AddGroup("月报", "", true), 0);
  const fs::path group = home.dir() / "group";
  const std::string yuebao = "\xE6\x9C\x88\xE6\x8A\xA5";  // 月报 in UTF-8
  EXPECT_TRUE(fs::exists(group / (yuebao + ".sql")));
  EXPECT_TRUE(fs::exists(group / (yuebao + ".exp")));
  // zel.ini learns of the new Group at this save; the files checked above were there before it.
  cat.SaveCatalogue();
  // The four bytes are 月报 in GBK, two for each character, where the file name on disk takes six in
  // UTF-8.
  EXPECT_NE(Ini().find("group_sqlfilename=\xD4\xC2\xB1\xA8.sql\r\n"), std::string::npos);

  // The rename moves both files at once, with no save in between, and must use the UTF-8 names for
  // source and target alike.
  ASSERT_TRUE(cat.RenameGroup("月报", "日报"));
  const std::string ribao = "\xE6\x97\xA5\xE6\x8A\xA5";  // 日报 in UTF-8
  EXPECT_FALSE(fs::exists(group / (yuebao + ".sql")));
  EXPECT_TRUE(fs::exists(group / (ribao + ".sql")));
  EXPECT_TRUE(fs::exists(group / (ribao + ".exp")));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(group)) names.insert(e.path().filename().native());
  // No name in GBK bytes is left behind.
  for (const std::string& n : names) EXPECT_TRUE(zel::GbkName(n).has_value()) << n;
}

TEST_F(CatalogueTest, AddGroupPositionFollowsTheChosenGroup) {
  WriteSample();
  Load();
  auto names = [&] {
    std::string s;
    for (const Group& g : cat.groups().all()) s += g.name + ";";
    return s;
  };
  // The list starts as 销售;库存; and becomes 销售;上1;库存; here. The next call puts 下1 right after 销售,
  // thus before 上1.
  ASSERT_EQ(cat.AddGroup("上1", "库存", true), 0);   // before 库存
  ASSERT_EQ(cat.AddGroup("下1", "销售", false), 0);  // after 销售
  ASSERT_EQ(cat.AddGroup("尾", "", true), 0);        // none chosen, "上": appended
  // With no chosen Group the two directions behave as if its index were -1: "before" inserts at
  // -1, which appends, and "after" inserts at -1 + 1 = 0.
  ASSERT_EQ(cat.AddGroup("首", "", false), 0);       // none chosen, "下": index 0
  EXPECT_EQ(names(), "首;销售;下1;上1;库存;尾;");
}

TEST_F(CatalogueTest, RenameGroupRulesAndEffects) {
  WriteSample();
  Load();
  struct Case {
    std::string name;
    std::string message;
  };
  // A rename is stricter than AddGroup: a space is refused, not removed, and a name of 30 bytes
  // gets the same message as a bad character. 项目组列表 is refused as taken although the sample has no
  // Group of that name.
  const std::vector<Case> refused = {
      {"a b", "无效组名!"},
      {"a,b", "无效组名!"},
      {"a(b", "无效组名!"},
      {"a)b", "无效组名!"},
      {"a:b", "无效组名!"},
      {"a$b", "无效组名!"},
      {"a;b", "无效组名!"},
      {"a/b", "无效组名!"},
      {"a\\b", "无效组名!"},
      {".", "无效组名!"},
      {"..", "无效组名!"},
      {"a\nb", "无效组名!"},
      {"\xAA\xA1", "无效组名!"},
      {std::string(30, 'x'), "无效组名!"},
      {"", ""},      // refused without a message
      {"销售", ""},  // the old name itself
      {"项目组列表", "组已存在!"},
      {"库存", "组已存在!"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    port.Clear();
    EXPECT_FALSE(cat.RenameGroup("销售", c.name));
    EXPECT_EQ(port.Last(), c.message);
    // The Group must still be found under its old name after each refusal.
    EXPECT_NE(cat.groups().Find("销售"), nullptr);
  }
  EXPECT_FALSE(fs::exists(home.dir() / "a"));

  // Accepted: the Items follow (loaded first), the files are renamed at once.
  ASSERT_TRUE(cat.RenameGroup("销售", std::string(29, 'r')));
  const std::string r(29, 'r');
  const Group* g = cat.groups().Find(r);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->itemFile, r + ".sql");
  EXPECT_EQ(g->formulaFile, r + ".exp");
  EXPECT_EQ(g->changed, 1);
  EXPECT_TRUE(cat.changed());
  // Names and order are the same as before; what changed is the Group they belong to.
  EXPECT_EQ(NamesOf(r), (std::vector<std::string>{"总额", "明细"}));
  EXPECT_TRUE(NamesOf("销售").empty());
  EXPECT_FALSE(fs::exists(home.GroupFile("销售.sql")));
  // No save has run yet, so this is the old file under a new name, with its content untouched.
  EXPECT_EQ(File(r + ".sql"), kSalesItems);
  EXPECT_EQ(File(r + ".exp"), "[exp]:合计=总额.1+总额.2\r\n");
  EXPECT_NE(LogText().find("]--  修改组名[销售]->[" + r + "]\r\n"), std::string::npos);

  // The save writes the renamed Group's Items under its new name, none lost.
  ASSERT_EQ(cat.SaveCatalogue(), 0);
  std::string expected = kSalesItems;
  EXPECT_EQ(File(r + ".sql"), expected);
  EXPECT_NE(Ini().find("group_name=" + r + "\r\ngroup_sqlcount=2\r\n"), std::string::npos);
}

TEST_F(CatalogueTest, DeleteGroupRemovesItemsAndFilesAtOnceButZelIniAtTheNextSave) {
  WriteSample();
  Load();
  cat.LoadItems("销售");
  cat.LoadItems("库存");
  const std::string ini = Ini();

  // Answers are used in order. This one declines the first call; once the list is empty the port
  // agrees, so the second DeleteGroup goes through.
  port.answers = {false};
  EXPECT_FALSE(cat.DeleteGroup("销售"));  // declined
  EXPECT_EQ(port.questions.back(), "删除组将删除该组中的所有项目 ,真的删除组[销售]吗?");
  EXPECT_EQ(cat.groups().Count(), 2u);

  EXPECT_TRUE(cat.DeleteGroup("销售"));
  EXPECT_EQ(cat.groups().Count(), 1u);
  // The Items of the deleted Group leave the list with it; what remains is the one Item of 库存.
  EXPECT_EQ(cat.items().Count(), 1u);
  EXPECT_FALSE(fs::exists(home.GroupFile("销售.sql")));
  EXPECT_FALSE(fs::exists(home.GroupFile("销售.exp")));
  // The section of 销售 is still in zel.ini although its files are gone; the changed mark tells that
  // a save is due.
  EXPECT_EQ(Ini(), ini);
  EXPECT_TRUE(cat.changed());
  EXPECT_NE(LogText().find("]--  删除组[销售]\r\n"), std::string::npos);

  port.Clear();
  // The check for the last Group comes before the question, so the user is not asked to confirm
  // something that will be refused.
  EXPECT_FALSE(cat.DeleteGroup("库存"));  // the last Group stays
  EXPECT_EQ(port.Last(), "不能删除最后一个组!");
  EXPECT_TRUE(port.questions.empty());

  ASSERT_EQ(cat.SaveCatalogue(), 0);
  // 库存 moves up to index 0, so its section is renumbered and the count drops to 1.
  std::string group0 = kGroup1;
  group0.replace(0, 8, "[group0]");
  std::string settings = kSettingsPart;
  settings.replace(settings.find("groupcount=2"), 12, "groupcount=1");
  EXPECT_EQ(Ini(), settings + kMarker + group0);
}

// A position counts from 1 among the Items of one Group and has to be turned into an index in the
// list that all Groups share.
TEST_F(CatalogueTest, AddItemPositionsCountWithinTheGroup) {
  WriteSample();
  Load();
  ASSERT_EQ(cat.AddGroup("甲", "", true), 0);
  ASSERT_EQ(cat.AddGroup("乙", "", true), 0);
  // Interleave the two Groups in ItemList: 乙's first Item is not the first entry.
  ASSERT_TRUE(cat.AddItem(MakeItem("甲", "a1"), 1));
  ASSERT_TRUE(cat.AddItem(MakeItem("乙", "b1"), 1));
  ASSERT_TRUE(cat.AddItem(MakeItem("甲", "a2"), 2));
  ASSERT_TRUE(cat.AddItem(MakeItem("乙", "b2"), 2));
  // The shared list is now a1, b1, a2, b2. Position 1 of 乙 means index 1 there; taking it as index
  // 0 would put b0 before a1.
  ASSERT_TRUE(cat.AddItem(MakeItem("乙", "b0"), 1));  // before b1
  ASSERT_TRUE(cat.AddItem(MakeItem("乙", "bm"), 3));  // before b2
  // 乙 has 4 Items, so 5 is one past the last and appends.
  ASSERT_TRUE(cat.AddItem(MakeItem("乙", "b9"), 5));  // after the last
  EXPECT_EQ(NamesOf("乙"), (std::vector<std::string>{"b0", "b1", "bm", "b2", "b9"}));
  EXPECT_EQ(NamesOf("甲"), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(cat.groups().Find("乙")->itemCount, 5);
  // With 5 Items the range is 1 to 6. The values on both sides of it are refused and the count
  // stays at 5.
  for (int p : {0, -1, 7}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(cat.AddItem(MakeItem("乙", "bad"), p));
  }
  EXPECT_EQ(cat.groups().Find("乙")->itemCount, 5);
  EXPECT_FALSE(cat.AddItem(MakeItem("no group", "x"), 1));

  // Items of a Group not yet loaded are loaded first, so positions are true.
  ASSERT_TRUE(cat.AddItem(MakeItem("销售", "首项"), 1));
  EXPECT_EQ(NamesOf("销售"), (std::vector<std::string>{"首项", "总额", "明细"}));
  EXPECT_EQ(cat.groups().Find("销售")->itemCount, 3);
}

TEST_F(CatalogueTest, ConnectionStringThatDoesNotFitIsRefused) {
  WriteSample();
  Load();
  Item it = MakeItem("库存", "长");
  // The text before the password has 21 bytes, and 21 + 179 = 200, one more than fits. Loading
  // cuts such a string, but here it is refused, as half a connection string would not work.
  it.connect = "ODBC;DSN=x;UID=y;PWD=" + std::string(179, '1');  // 200 bytes
  EXPECT_FALSE(cat.AddItem(it, 1));
  EXPECT_EQ(port.Last(), "[数据库连接串]非法!");
  it.connect.pop_back();  // 199 bytes fit
  EXPECT_TRUE(cat.AddItem(it, 1));
  // A copy is changed, so the stored Item keeps its 199 bytes when ChangeItem refuses the 201.
  Item changed = *cat.items().Find("库存", "长");
  changed.connect += "22";
  EXPECT_FALSE(cat.ChangeItem(changed));
  EXPECT_EQ(cat.items().Find("库存", "长")->connect.size(), 199u);
}

TEST_F(CatalogueTest, ChangeItemReplacesTheRecordAndMayRenameIt) {
  WriteSample();
  Load();
  cat.LoadItems("销售");
  cat.SetGroupExecute("销售", true);
  // Works on a copy: nothing in the list changes until ChangeItem gets it.
  Item it = *cat.items().Find("销售", "总额");
  it.description = "新说明";
  it.sql = "select 2;";
  // The copy says 0 while the list has 1, which shows that ChangeItem keeps the list's own mark
  // and ignores the one passed in.
  it.execute = 0;
  ASSERT_TRUE(cat.ChangeItem(it));
  const Item* back = cat.items().Find("销售", "总额");
  EXPECT_EQ(back->description, "新说明");
  EXPECT_EQ(back->execute, 1);  // the mark for execution stays
  it.name = "总计";
  // The record already has the new name, so the old one must be passed beside it to find the Item;
  // its place in the list stays the same.
  ASSERT_TRUE(cat.ChangeItem("总额", it));
  EXPECT_EQ(NamesOf("销售"), (std::vector<std::string>{"总计", "明细"}));
  EXPECT_EQ(cat.groups().Find("销售")->changed, 1);
  EXPECT_FALSE(cat.ChangeItem("无此项", it));
}

TEST_F(CatalogueTest, DeleteItemAsksAndClearsTheLogicLinkWhenTheItemIsInIt) {
  WriteSample();
  Load();
  cat.LoadItems("销售");
  // The Item is found by its names; the number 2 is what the questions show to the user.
  port.answers = {false};
  EXPECT_FALSE(cat.DeleteItem("销售", "明细", 2));
  EXPECT_EQ(port.questions.back(), "删除项目[2]吗?");

  port.answers = {true, false};  // yes to the first question, no to the chain's
  // Both questions come before any change, so a no to the second leaves the Item and the logic
  // link as they were.
  EXPECT_FALSE(cat.DeleteItem("销售", "明细", 2));
  EXPECT_EQ(port.questions.back(), "项目[2]在逻辑链中,删除项目系统将清除该组的逻辑链,继续吗?");
  EXPECT_EQ(cat.groups().Find("销售")->logicLink, "总额;明细;");
  EXPECT_EQ(cat.items().Count(), 2u);

  port.answers = {true, true};
  EXPECT_TRUE(cat.DeleteItem("销售", "明细", 2));
  // The whole chain is emptied, not just the deleted name: 总额 leaves it as well.
  EXPECT_EQ(cat.groups().Find("销售")->logicLink, "");
  EXPECT_EQ(cat.groups().Find("销售")->itemCount, 1);
  EXPECT_EQ(NamesOf("销售"), (std::vector<std::string>{"总额"}));
  EXPECT_TRUE(cat.changed());
}

TEST_F(CatalogueTest, LogicLinkMembershipComparesWholeNames) {
  zeltest::WriteBytes(home.SettingsFile(),
                      "[global]\r\ngroupcount=1\r\nend global!\r\n\r\n[group0]\r\ngroup_name=g\r\n"
                      "group_logiclink=ab;c;亊;\r\n");
  Load();
  // "b;" is the end of "ab;", so a plain text search would find it. The next line tries the same
  // with the beginning of a name.
  EXPECT_EQ(cat.ItemLogicLinkMembership("g", "b"), zel::LogicLinkMembership::kNotInLink);
  EXPECT_EQ(cat.ItemLogicLinkMembership("g", "a"), zel::LogicLinkMembership::kNotInLink);
  EXPECT_EQ(cat.ItemLogicLinkMembership("g", "ab"), zel::LogicLinkMembership::kInLink);
  EXPECT_EQ(cat.ItemLogicLinkMembership("g", "c"), zel::LogicLinkMembership::kInLink);
  // The second byte of 亊 is "~", and the name must still compare as one whole character.
  EXPECT_EQ(cat.ItemLogicLinkMembership("g", "亊"), zel::LogicLinkMembership::kInLink);
  // A missing Group has its own result, so a caller can tell it from an Item that is not in the
  // chain.
  EXPECT_EQ(cat.ItemLogicLinkMembership("none", "c"), zel::LogicLinkMembership::kNoGroup);
}

TEST_F(CatalogueTest, SetGroupExecuteMarksTheGroupAndItsItems) {
  WriteSample();
  Load();
  cat.LoadItems("销售");
  cat.LoadItems("库存");
  cat.SetGroupExecute("销售", true);
  EXPECT_EQ(cat.groups().Find("销售")->execute, 1);
  EXPECT_EQ(cat.items().Find("销售", "总额")->execute, 1);
  EXPECT_EQ(cat.items().Find("销售", "明细")->execute, 1);
  EXPECT_EQ(cat.items().Find("库存", "库存量")->execute, 0);
  // On again: nothing changes even when an Item was unmarked meanwhile.
  cat.items().Find("销售", "明细")->execute = 0;
  cat.SetGroupExecute("销售", true);
  EXPECT_EQ(cat.items().Find("销售", "明细")->execute, 0);
  // Turning the mark off is a change of the Group's flag, so this time the Items are visited.
  cat.SetGroupExecute("销售", false);
  EXPECT_EQ(cat.groups().Find("销售")->execute, 0);
  EXPECT_EQ(cat.items().Find("销售", "总额")->execute, 0);
  EXPECT_FALSE(cat.changed());  // execute flags are not stored
}

TEST(CatalogueLists, InsertAndRemoveCodes) {
  zel::GroupList groups;
  Group g;
  EXPECT_EQ(groups.Insert(0, nullptr), -2);
  // In an empty list only index 0 or -1 is possible; a larger index gives -4 and leaves no gap.
  EXPECT_EQ(groups.Insert(1, &g), -4);  // past the end of an empty list
  for (std::size_t i = 0; i < zel::kGroupListMax; ++i) {
    g.name = "g" + std::to_string(i);
    // Index -1 appends, which fills the list up to its limit.
    ASSERT_EQ(groups.Insert(-1, &g), 0);
  }
  g.name = "one too many";
  EXPECT_EQ(groups.Insert(-1, &g), -1);
  EXPECT_EQ(groups.Count(), 30u);
  EXPECT_EQ(groups.Remove("absent"), -1);
  EXPECT_EQ(groups.Remove("g3"), 0);
  g.name = "front";
  // Removing g3 made room for one more. g4 went down to index 3 with that, and this insert at the
  // front brings it back to 4.
  EXPECT_EQ(groups.Insert(0, &g), 0);
  EXPECT_EQ(groups.At(0)->name, "front");
  // The list has 30 entries again, so 29 is the last index, and At gives null past it.
  EXPECT_EQ(groups.At(30), nullptr);
  EXPECT_EQ(groups.IndexOf("g4"), 4);

  zel::ItemList items;
  Item it;
  for (std::size_t i = 0; i < zel::kItemListMax; ++i) {
    it.group = i % 2 ? "odd" : "even";
    it.name = std::to_string(i);
    ASSERT_EQ(items.Insert(-1, &it), 0);
  }
  EXPECT_EQ(items.Insert(-1, &it), -1);
  // The list is full at this point and the result is still -2: the null record is noticed before
  // the lack of room.
  EXPECT_EQ(items.Insert(0, nullptr), -2);
  std::size_t at = 0;
  // The search begins at index 4 itself. That entry is even, so the first match is 5, which also
  // comes back through the pointer.
  ASSERT_NE(items.FindNextOfGroup("odd", 4, &at), nullptr);
  EXPECT_EQ(at, 5u);
  EXPECT_EQ(items.FindNextOfGroup("none", 0), nullptr);
  EXPECT_EQ(items.RemoveFirstOfGroup("odd"), 0);
  EXPECT_EQ(items.Find("odd", "1"), nullptr);
  // Item "1" was in the group odd, so the name alone is not enough: group and name must both
  // match.
  EXPECT_EQ(items.Remove("even", "1"), -1);
  EXPECT_EQ(items.Remove("even", "0"), 0);
  EXPECT_EQ(items.RemoveFirstOfGroup("none"), -1);
  // An index equal to the count would append; one more is past the end.
  EXPECT_EQ(items.Insert(static_cast<int>(items.Count()) + 1, &it), -4);
}

TEST_F(CatalogueTest, FullListsRefuseInsertsWithAMessage) {
  // The file is needed for the save further down, which fails without one. It has no groupcount,
  // so the save must add it.
  zeltest::WriteBytes(home.SettingsFile(), "[global]\r\nend global!\r\n\r\n");
  for (int i = 0; i < 30; ++i) ASSERT_EQ(cat.AddGroup("g" + std::to_string(i), "", true), 0);
  port.Clear();
  EXPECT_EQ(cat.AddGroup("g30", "", true), -5);
  EXPECT_FALSE(port.Last().empty());
  EXPECT_EQ(cat.groups().Count(), 30u);
  // The limit is checked before files are created, so a refused Group leaves none behind.
  EXPECT_FALSE(fs::exists(home.GroupFile("g30.sql")));

  // Deals the Items out in turn: number 31 goes to g1 at position 31 / 30 + 1 = 2. As 500 = 16 *
  // 30 + 20, g0 to g19 get 17 Items and the rest 16.
  for (int i = 0; i < 500; ++i)
    ASSERT_TRUE(
        cat.AddItem(MakeItem("g" + std::to_string(i % 30), "i" + std::to_string(i)), i / 30 + 1));
  port.Clear();
  EXPECT_FALSE(cat.AddItem(MakeItem("g0", "extra"), 1));
  EXPECT_FALSE(port.Last().empty());
  EXPECT_EQ(cat.items().Count(), 500u);
  // The refused Item must not have raised the count to 18.
  EXPECT_EQ(cat.groups().Find("g0")->itemCount, 17);

  // Loading stops where the list is full: a Group read later gets no Items.
  ASSERT_EQ(cat.SaveCatalogue(), 0);
  zel::Settings s;
  zel::LoadSettings(home, s);
  EXPECT_EQ(s.groupcount, 30);
  Catalogue again(home, port, log);
  // Asks for more Groups than the list can take; loading ends at 30 without running past the
  // limit.
  again.LoadGroups(40);
  EXPECT_EQ(again.groups().Count(), 30u);
  for (int i = 0; i < 30; ++i) again.LoadItems("g" + std::to_string(i));
  EXPECT_EQ(again.items().Count(), 500u);
}

}  // namespace

namespace {

// Writes each call as a short text, "+name", "-name" or "old>new", so one comparison checks kind,
// names and order together.
struct RecordingHook : zel::GroupListHook {
  void GroupAdded(const std::string& name) override { calls.push_back("+" + name); }
  void GroupDeleted(const std::string& name) override { calls.push_back("-" + name); }
  void GroupRenamed(const std::string& o, const std::string& n) override {
    calls.push_back(o + ">" + n);
  }
  std::vector<std::string> calls;
};

TEST_F(CatalogueTest, GroupChangesReachTheUsersModuleForOtherUsersThanRoot) {
  WriteSample();
  Load();
  RecordingHook hook;
  cat.SetGroupListHook(&hook);
  // root has no group list to keep, but a rename reaches every user's grants.
  ASSERT_EQ(cat.AddGroup("r1", "", true), 0);
  ASSERT_TRUE(cat.RenameGroup("r1", "r2"));
  // No answers were prepared, so the port agrees to the deletion.
  ASSERT_TRUE(cat.DeleteGroup("r2"));
  // The add and the delete by root are missing here; the rename is reported whoever makes it.
  EXPECT_EQ(hook.calls, (std::vector<std::string>{"r1>r2"}));
  hook.calls.clear();
  // The user can change while the Catalogue is in use, and the following operations go by the new
  // one, in the hook as in the log.
  cat.SetConsoleUser("bob");
  ASSERT_EQ(cat.AddGroup("b1", "", true), 0);
  ASSERT_TRUE(cat.RenameGroup("b1", "b2"));
  ASSERT_TRUE(cat.DeleteGroup("b2"));
  EXPECT_EQ(hook.calls, (std::vector<std::string>{"+b1", "b1>b2", "-b2"}));
  // The user name is right-aligned in the log line: bob has one more space before it than root.
  EXPECT_NE(LogText().find("--            bob]--  增加组[b1]\r\n"), std::string::npos);
}

}  // namespace
