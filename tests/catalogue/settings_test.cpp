// The settings sections of zel.ini: defaults, reading widths, the order and
// bytes of SaveSettings, the settings sheet's apply.
#include <gtest/gtest.h>

#include "test_support.h"
#include "zel/catalogue/home.h"
#include "zel/catalogue/settings.h"

namespace {

using zel::Home;
using zel::Settings;

// Checks how settings travel between the Settings struct and the part of zel.ini before the "end
// global!" marker. Each test starts with a home that has no settings file; it writes raw CR LF
// text where it needs one, calls the load, save or apply function, and compares the struct or the
// bytes of the file. Whole files are compared, so the order of keys and sections is part of what
// is fixed here.
class SettingsTest : public ::testing::Test {
 protected:
  zeltest::Sandbox sandbox;
  // Built from sandbox.path(), so it must stay declared after sandbox: members are initialised in
  // the order of their declaration.
  Home home{sandbox.path()};
  std::filesystem::path ini() const { return home.SettingsFile(); }
  void WriteIni(const std::string& bytes) { zeltest::WriteBytes(ini(), bytes); }
  std::string ReadIni() const { return zeltest::ReadBytes(ini()); }
};

TEST_F(SettingsTest, MissingFileGivesEveryDefault) {
  Settings s;
  s.threadcount = 99;  // LoadSettings overwrites whatever was there
  // A missing file is no error: the result is 0 and the defaults stand.
  EXPECT_EQ(zel::LoadSettings(home, s), 0);
  EXPECT_EQ(s.threadcount, 3);
  EXPECT_EQ(s.computenum, 4);
  EXPECT_EQ(s.replaceto0, 0);
  EXPECT_EQ(s.locked, 0);
  EXPECT_EQ(s.autocell, 1);
  EXPECT_EQ(s.varhint, 1);
  EXPECT_EQ(s.groupcount, 0);
  EXPECT_EQ(s.startnet, 1);
  EXPECT_EQ(s.port, 7612);
  EXPECT_EQ(s.maxcon, 5);
  EXPECT_EQ(s.passwd, "");
  // Joining the two strings tests both at once, as the sum is empty only when each part is.
  for (const auto& slot : s.odbc) EXPECT_EQ(slot.name + slot.user, "");
  for (const auto& t : s.templates) {
    EXPECT_EQ(t.rowCount, 0);
    EXPECT_EQ(t.values, "");
  }
}

TEST_F(SettingsTest, ReadsKeysWithTheirWidthsAndDefaults) {
  WriteIni(
      "[odbc]\r\n"
      "odbcname1=zel_demo\r\n"
      "odbcuser1=abcdefghijklmnopqrst\r\n"  // 20 bytes: 14 are kept
      "odbcname3=销售库\r\n"
      "[returnrow]\r\n"
      "rowcount2=4\r\n"
      "templete2=north,east,south,west,\r\n"
      "[global]\r\n"
      "groupcount=2\r\n"
      "threadcount=abc\r\n"  // no leading digits: the default
      "computenum=7x\r\n"    // leading digits count
      "locked=1\r\n"
      "passwd=#4-8@01|7#5-9\r\n"
      "[variable]\r\n"
      "var=\r\n"
      "end global!\r\n"
      "\r\n"
      "[group0]\r\n"
      "group_name=a\r\n");
  Settings s;
  zel::LoadSettings(home, s);
  EXPECT_EQ(s.odbc[0].name, "zel_demo");
  EXPECT_EQ(s.odbc[0].user, "abcdefghijklmn");
  // Keys in the file count from 1 and the array from 0, so odbcname3 is slot 2.
  EXPECT_EQ(s.odbc[2].name, "销售库");
  EXPECT_EQ(s.templates[1].rowCount, 4);
  EXPECT_EQ(s.templates[1].values, "north,east,south,west,");
  EXPECT_EQ(s.groupcount, 2);
  EXPECT_EQ(s.threadcount, 3);
  EXPECT_EQ(s.computenum, 7);
  EXPECT_EQ(s.locked, 1);
  EXPECT_EQ(s.passwd, "#4-8@01|7#5-9");
  // No net section: the listener defaults.
  EXPECT_EQ(s.startnet, 1);
  EXPECT_EQ(s.port, 7612);
  EXPECT_EQ(s.maxcon, 5);
}

TEST_F(SettingsTest, SaveSettingsChangesOnlyItsKeysAndAddsMissingOnesInOrder) {
  const std::string before =
      "; settings of the test\r\n"
      "[global]\r\n"
      "groupcount=1\r\n"
      "threadcount=3\r\n"
      "passwd=#4-8@01|7#5-9\r\n"
      "[net]\r\n"
      "port = 7000\r\n"
      "end global!\r\n"
      "\r\n"
      "[group0]\r\n"
      "group_name=销售\r\n";
  WriteIni(before);
  Settings s;
  zel::LoadSettings(home, s);
  // The spaces around "=" do not disturb the reading, and the save below must leave them in place.
  EXPECT_EQ(s.port, 7000);
  s.threadcount = 5;
  s.odbc[0] = {"dsn1", "u1"};
  s.templates[0] = {2, "a,b,"};
  ASSERT_EQ(zel::SaveSettings(home, s), 0);
  // Existing keys keep their place, missing ones go to the end of their section, and missing
  // sections are added before the marker. The net section gains no startnet or maxcon although the
  // struct holds values for them, and the group section after the marker stays as it was.
  std::string expected =
      "; settings of the test\r\n"
      "[global]\r\n"
      "groupcount=1\r\n"
      "threadcount=5\r\n"
      "passwd=#4-8@01|7#5-9\r\n"
      "computenum=4\r\n"
      "replaceto0=0\r\n"
      "locked=0\r\n"
      "autocell=1\r\n"
      "varhint=1\r\n"
      "[net]\r\n"
      "port = 7000\r\n"
      "[odbc]\r\n"
      "odbcname1=dsn1\r\n"
      "odbcuser1=u1\r\n"
      "odbcname2=\r\n"
      "odbcuser2=\r\n"
      "odbcname3=\r\n"
      "odbcuser3=\r\n"
      "odbcname4=\r\n"
      "odbcuser4=\r\n"
      "odbcname5=\r\n"
      "odbcuser5=\r\n"
      "[returnrow]\r\n"
      "rowcount1=2\r\n"
      "templete1=a,b,\r\n"
      "rowcount2=0\r\n"
      "templete2=\r\n"
      "rowcount3=0\r\n"
      "templete3=\r\n"
      "rowcount4=0\r\n"
      "templete4=\r\n"
      "rowcount5=0\r\n"
      "templete5=\r\n"
      "end global!\r\n"
      "\r\n"
      "[group0]\r\n"
      "group_name=销售\r\n";
  EXPECT_EQ(ReadIni(), expected);
  // A second save with the same values changes nothing.
  zel::SaveSettings(home, s);
  EXPECT_EQ(ReadIni(), expected);
}

TEST_F(SettingsTest, SaveSettingsReportsAFileItCannotWrite) {
  Settings s;  // no param folder under the home
  EXPECT_EQ(zel::SaveSettings(home, s), -1);
}

TEST_F(SettingsTest, SheetApplyStoresPagesAndWritesNetKeysToTheFileOnly) {
  WriteIni("[global]\r\nthreadcount=3\r\n[net]\r\nport=7612\r\nend global!\r\n\r\n");
  Settings s;
  zel::LoadSettings(home, s);
  // Pages that are not filled in below keep the sheet's own initial values.
  zel::SettingsSheet sheet;
  sheet.threadcount = 6;
  sheet.odbc[1] = {"a_very_long_dsn_name", "user"};
  // 13 bytes, then a double-byte character that no longer fits whole.
  sheet.odbc[2] = {"abcdefghijklm数据", "甲乙丙丁戊己庚辛"};
  sheet.templates[0] = {2, "a,b"};
  sheet.templates[1] = {0, ""};
  sheet.templates[2] = {1, "x,"};
  sheet.templates[3] = {1, std::string(4100, 'v')};
  sheet.port = 8000;
  sheet.maxcon = 9;
  zel::ApplySettingsSheet(home, s, sheet);

  EXPECT_EQ(s.threadcount, 6);
  EXPECT_EQ(s.odbc[1].name, "a_very_long_ds");  // cut to 14 bytes
  EXPECT_EQ(s.odbc[2].name, "abcdefghijklm");
  // Eight two-byte characters are 16 bytes; the limit of 14 holds seven of them.
  EXPECT_EQ(s.odbc[2].user, "甲乙丙丁戊己庚");
  // A list of values is stored with a comma at its end. One is added where it is missing, even to
  // an empty list, and "x," does not get a second.
  EXPECT_EQ(s.templates[0].values, "a,b,");
  EXPECT_EQ(s.templates[1].values, ",");
  EXPECT_EQ(s.templates[2].values, "x,");
  // The 4100 bytes given are cut to the limit of 3999.
  EXPECT_EQ(s.templates[3].values.size(), 3999u);
  // The running server keeps its network values until the next start.
  EXPECT_EQ(s.port, 7612);
  EXPECT_EQ(s.maxcon, 5);

  // A fresh struct shows what reached the file: the network values are there although the running
  // struct above kept its old ones.
  Settings reread;
  zel::LoadSettings(home, reread);
  EXPECT_EQ(reread.port, 8000);
  EXPECT_EQ(reread.maxcon, 9);
  EXPECT_EQ(reread.threadcount, 6);
  EXPECT_EQ(reread.templates[0].values, "a,b,");
  EXPECT_EQ(reread.templates[1].values, ",");
  // Everything stays before the marker.
  std::string text = ReadIni();
  // The marker with its CR LF and the empty line are 11 + 2 + 2 = 15 bytes, so nothing was
  // appended behind them.
  EXPECT_EQ(text.substr(text.size() - 15), "end global!\r\n\r\n");
}

TEST_F(SettingsTest, ExtraSettingsReadFromGlobalWithTheirDefault) {
  // There is no file yet, so the caller's default comes back.
  EXPECT_EQ(zel::ReadExtraSetting(home, "rootfactor", 13), 13);
  WriteIni("[global]\r\nrootfactor=17\r\nuserfactor=x\r\nend global!\r\n\r\n");
  EXPECT_EQ(zel::ReadExtraSetting(home, "rootfactor", 13), 17);
  // The key exists, but "x" has no leading digit, so the default is used here too.
  EXPECT_EQ(zel::ReadExtraSetting(home, "userfactor", 9), 9);
}

}  // namespace
