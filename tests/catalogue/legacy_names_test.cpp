// An older home whose files carry GBK bytes as names: renamed once to the
// file system's encoding, one server log line each, and then used as before.
#include <gtest/gtest.h>

#include <set>

#include "recording_port.h"
#include "test_support.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/legacy_names.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"

namespace fs = std::filesystem;

namespace {

const std::string kGbk = "\xD4\xC2\xB1\xA8";                // 月报
const std::string kUtf8 = "\xE6\x9C\x88\xE6\x8A\xA5";       // 月报
const std::string kRibaoGbk = "\xC8\xD5\xB1\xA8";           // 日报
const std::string kRibaoUtf8 = "\xE6\x97\xA5\xE6\x8A\xA5";  // 日报

TEST(LegacyNames, GbkNamesAreRenamedOnceAndTheHomeRuns) {
  zeltest::Sandbox box;
  const fs::path h = box.path();
  fs::create_directories(h / "logs");
  zeltest::WriteBytes(
      h / "param/zel.ini",
      "[global]\r\ngroupcount=1\r\nend global!\r\n\r\n[group0]\r\ngroup_name=" + kGbk +
          "\r\ngroup_sqlcount=1\r\ngroup_logiclink=\r\ngroup_sqlfilename=" + kGbk +
          ".sql\r\ngroup_expfilename=" + kGbk + ".exp\r\n");
  zeltest::WriteBytes(
      h / "group" / (kGbk + ".sql"),
      "[sql0]\r\nsql_name=" + kRibaoGbk + "\r\nsql_odbc=\r\nsql_context=select 1;\r\n");
  zeltest::WriteBytes(h / "group" / (kGbk + ".exp"), "");
  zeltest::WriteBytes(h / "template/web" / (kRibaoGbk + ".htm"), "page");
  zeltest::WriteBytes(h / "work/20240101000000/local" / (kGbk + "datafmt.txt"), "data");
  fs::create_directories(h / "work/20240101000000" / kRibaoGbk);  // a folder too
  zeltest::WriteBytes(h / "work/20240101000000" / kRibaoGbk / (kGbk + "opfmt.txt"), "op");
  // Both forms present: the GBK one is left alone, the UTF-8 one kept.
  zeltest::WriteBytes(h / "template/word" / (kGbk + ".docx"), "old");
  zeltest::WriteBytes(h / "template/word" / (kUtf8 + ".docx"), "new");
  // Outside the server's folders nothing is touched.
  zeltest::WriteBytes(h / "data" / (kGbk + ".db"), "db");

  zel::Home home(h);
  zel::ServerLog log(home);
  EXPECT_EQ(zel::RenameGbkNamedFiles(home, log), 6);
  EXPECT_EQ(zeltest::ReadBytes(h / "group" / (kUtf8 + ".sql")).substr(0, 6), "[sql0]");
  EXPECT_TRUE(fs::exists(h / "group" / (kUtf8 + ".exp")));
  EXPECT_EQ(zeltest::ReadBytes(h / "template/web" / (kRibaoUtf8 + ".htm")), "page");
  EXPECT_EQ(zeltest::ReadBytes(h / "work/20240101000000/local" / (kUtf8 + "datafmt.txt")), "data");
  EXPECT_EQ(zeltest::ReadBytes(h / "work/20240101000000" / kRibaoUtf8 / (kUtf8 + "opfmt.txt")),
            "op");
  EXPECT_EQ(zeltest::ReadBytes(h / "template/word" / (kGbk + ".docx")), "old");
  EXPECT_EQ(zeltest::ReadBytes(h / "template/word" / (kUtf8 + ".docx")), "new");
  EXPECT_TRUE(fs::exists(h / "data" / (kGbk + ".db")));

  const std::string text = zeltest::ReadBytes(h / "logs/log.txt");
  EXPECT_NE(text.find("文件名已转换: group/" + kGbk + ".sql\r\n"), std::string::npos) << text;
  EXPECT_NE(
      text.find("文件名已转换: work/20240101000000/" + kRibaoGbk + "/" + kGbk + "opfmt.txt\r\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("文件名未转换, 同名文件已存在: template/word/" + kGbk + ".docx\r\n"),
            std::string::npos)
      << text;
  // A second start finds nothing more to rename.
  EXPECT_EQ(zel::RenameGbkNamedFiles(home, log), 0);

  // The Catalogue finds the Group's Items in the renamed file.
  zeltest::RecordingPort port;
  zel::Catalogue cat(home, port, log);
  zel::Settings s;
  zel::LoadSettings(home, s);
  cat.LoadGroups(s.groupcount);
  cat.LoadItems(kGbk);
  ASSERT_EQ(cat.items().OfGroup(kGbk).size(), 1u);
  EXPECT_EQ(cat.items().OfGroup(kGbk)[0]->name, kRibaoGbk);
}

}  // namespace
