// The file-system edge: GBK names to the file system's encoding and back.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "test_support.h"
#include "zel/fs_name.h"

namespace {

// 月报 in GBK and in UTF-8; 乗 (81 5C) has a backslash as trail byte.
const std::string kGbk = "\xD4\xC2\xB1\xA8";
const std::string kUtf8 = "\xE6\x9C\x88\xE6\x8A\xA5";
const std::string kJouGbk = "\x81\x5C";
const std::string kJouUtf8 = "\xE4\xB9\x97";

TEST(FsNameCodec, ConvertsBothWaysAndRefusesWhatDoesNotConvert) {
  const zel::FsNameCodec utf8("UTF-8");
  struct Case {
    std::string gbk;
    std::optional<std::string> disk;
  } cases[] = {
      {"group/sales.sql", "group/sales.sql"},
      {"group/" + kGbk + ".sql", "group/" + kUtf8 + ".sql"},
      {"web/" + kJouGbk + "\\x.htm", "web/" + kJouUtf8 + "\\x.htm"},
      {"\xD4", std::nullopt},  // a lead byte alone
      {"a\xFF"
       "b",
       std::nullopt},              // no GBK byte
      {"\xD4\x20", std::nullopt},  // a lead byte before no trail byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gbk);
    EXPECT_EQ(utf8.ToDisk(c.gbk), c.disk);
    if (c.disk) {
      EXPECT_EQ(utf8.ToGbk(*c.disk), c.gbk);
    }
  }
  // Names on disk that are no GBK text: invalid UTF-8, a character beyond GBK.
  EXPECT_EQ(utf8.ToGbk(kGbk), std::nullopt);
  EXPECT_EQ(utf8.ToGbk("\xF0\x9F\x98\x80.txt"), std::nullopt);
  // A codeset without Chinese refuses Chinese, keeps ASCII.
  const zel::FsNameCodec latin("ISO-8859-1");
  EXPECT_EQ(latin.ToDisk(kGbk), std::nullopt);
  EXPECT_EQ(latin.ToDisk("a.txt"), "a.txt");
  // A Chinese codeset takes the GBK bytes as they are.
  EXPECT_EQ(zel::FsNameCodec("GB18030").ToDisk(kGbk), kGbk);
}

TEST(FsName, ProcessEdgeUsesUtf8UnderTheseLocalesAndFindsFilesOnDisk) {
  // The tests run under C.UTF-8 (or C, which counts as UTF-8).
  ASSERT_EQ(zel::FsCodeset(), "UTF-8");
  zeltest::Sandbox dir;
  const std::string gbkFile = dir.path().string() + "/" + kGbk + "datafmt.txt";
  { std::ofstream(zel::FsPath(gbkFile)) << "x"; }
  ASSERT_TRUE(std::filesystem::exists(dir.path() / (kUtf8 + "datafmt.txt")));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(zel::GbkName(e.path().filename()).value_or("?"));
  EXPECT_EQ(names, std::vector<std::string>{kGbk + "datafmt.txt"});
  EXPECT_TRUE(zel::FsNameOk(kGbk));
  EXPECT_FALSE(zel::FsNameOk("\xD4"));
  // Text that does not convert keeps its bytes rather than losing the name.
  EXPECT_EQ(zel::FsPath("a\xD4").native(), "a\xD4");
}

TEST(FsName, LegacyGbkNameGetsItsNewName) {
  const std::filesystem::path folder = "home/group";
  EXPECT_EQ(zel::LegacyGbkRename(folder / (kGbk + ".sql")), folder / (kUtf8 + ".sql"));
  EXPECT_EQ(zel::LegacyGbkRename(folder / (kUtf8 + ".sql")), std::nullopt);  // already right
  EXPECT_EQ(zel::LegacyGbkRename(folder / "a.sql"), std::nullopt);
  EXPECT_EQ(zel::LegacyGbkRename(folder / "\xFF\xFF"), std::nullopt);  // neither encoding
}

TEST(FsName, ConcurrentConversions) {
  std::vector<std::thread> threads;
  std::vector<int> bad(6, 0);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        if (zel::FsPath(kGbk + std::to_string(i)).native() != kUtf8 + std::to_string(i)) ++bad[t];
        if (zel::GbkName(kUtf8) != kGbk) ++bad[t];
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad, std::vector<int>(6, 0));
}

}  // namespace
