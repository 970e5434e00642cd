// The result files of a Run keep their exact bytes: a Run of the sample home
// and a Run of a 100,000-row fixture are compared with the files an earlier
// build wrote (the sample's files as they were, the fixture's as checksums,
// both in tests/engine/run/result_bytes/).
//
// One channel makes the order of the records fixed, so its files are compared
// whole. With eight channels Items finish in any order: each file is then
// taken apart into the blocks of its Items (the records of one Item follow one
// another), and the blocks, put in the order of their Item names, must give
// the same bytes as those of the one-channel Run.
//
// ZEL_RESULT_BYTES_OUT=DIR writes the files and the checksum list into DIR
// instead of comparing (to record them anew when a format change is meant).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>

#include "run_fixture.h"
#include "zel/encoding.h"
#include "zel/gbk.h"

using namespace runtest;
namespace fs = std::filesystem;

namespace {

fs::path ExpectedDir() { return fs::path(zeltest::SourceDir()) / "tests/engine/run/result_bytes"; }

const char* OutDir() {
  const char* out = std::getenv("ZEL_RESULT_BYTES_OUT");
  return out && *out ? out : nullptr;
}

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// The Item a record belongs to: its title field without a "(k)" row number
// and without the padding.
std::string RecordItem(const std::string& title) {
  std::string t = title;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (!t.empty() && t.back() == ')') {
    std::size_t open = t.rfind('(');
    if (open != std::string::npos &&
        std::all_of(t.begin() + static_cast<long>(open) + 1, t.end() - 1,
                    [](char c) { return c >= '0' && c <= '9'; }))
      t.resize(open);
  }
  return t;
}

// A result file as its Items' blocks in the order of their Item names (a
// stable order: the selects of one Item keep theirs). Records start with
// CR LF and, in a companion file, "TITLE:" and the description; the fixture's
// values and descriptions hold no line break.
std::string Canonical(const std::string& bytes, bool companion) {
  std::vector<std::string> records;
  std::size_t pos = 0;
  const std::string start = companion ? "\r\nTITLE:" : "\r\n";
  while (pos < bytes.size()) {
    std::size_t next = bytes.find(start, pos + start.size());
    if (companion) {
      // The record's second line break is the one before its title.
      std::size_t inner = bytes.find("\r\n", pos + start.size());
      if (inner != std::string::npos) next = bytes.find(start, inner + 2);
    }
    if (next == std::string::npos) next = bytes.size();
    records.push_back(bytes.substr(pos, next - pos));
    pos = next;
  }
  struct Block {
    std::string item, bytes;
  };
  std::vector<Block> blocks;
  for (const std::string& r : records) {
    std::size_t titleAt = companion ? r.find("\r\n", start.size()) + 2 : 2;
    std::string item = r.size() >= titleAt + 20 ? RecordItem(r.substr(titleAt, 20)) : r;
    if (blocks.empty() || blocks.back().item != item) blocks.push_back({item, {}});
    blocks.back().bytes += r;
  }
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const Block& a, const Block& b) { return a.item < b.item; });
  std::string out;
  for (const Block& b : blocks) out += b.bytes;
  return out;
}

bool IsRecordFile(const std::string& name) {
  auto ends = [&](const char* s) {
    std::string e = s;
    return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
  };
  return ends("datafmt.txt") || ends("data.txt") || ends("databak.txt");
}

// The text files of a result folder (the Office documents carry times), by
// their names on disk.
std::map<std::string, std::string> TextFiles(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.size() > 4 && name.substr(name.size() - 4) == ".txt")
      out[name] = zeltest::ReadBytes(e.path());
  }
  return out;
}

std::string CanonicalOf(const std::string& name, const std::string& bytes) {
  if (!IsRecordFile(name)) return bytes;
  return Canonical(bytes, name.find("databak.txt") != std::string::npos);
}

// "name size exact canonical" per file, names sorted.
std::string ChecksumList(const std::map<std::string, std::string>& files) {
  std::string out;
  for (const auto& [name, bytes] : files)
    out += name + " " + std::to_string(bytes.size()) + " " + Hex(Fnv1a(bytes)) + " " +
           Hex(Fnv1a(CanonicalOf(name, bytes))) + "\n";
  return out;
}

struct Sums {
  std::size_t size = 0;
  std::string exact, canonical;
};
std::map<std::string, Sums> ReadChecksumList(const std::string& text) {
  std::map<std::string, Sums> out;
  std::istringstream in(text);
  std::string name;
  Sums s;
  while (in >> name >> s.size >> s.exact >> s.canonical) out[name] = s;
  return out;
}

// A console Run of every Group of the home with the channel count given; the
// text files of its result folder.
std::map<std::string, std::string> RunHome(const fs::path& home, int channels,
                                           const std::map<std::string, std::string>& values) {
  // The channel count is the only setting changed: a line of the settings file.
  fs::path ini = home / "param" / "zel.ini";
  std::string text = zeltest::ReadBytes(ini);
  std::size_t at = text.find("\nthreadcount=");
  EXPECT_NE(at, std::string::npos);
  std::size_t end = text.find_first_of("\r\n", at + 1);
  text.replace(at + 1, end - at - 1, "threadcount=" + std::to_string(channels));
  zeltest::WriteBytes(ini, text);

  Server s(home);
  s.port.values = values;
  std::vector<std::string> groups;
  for (const zel::Group& g : s.catalogue.groups().all()) groups.push_back(g.name);
  EXPECT_EQ(s.ConsoleRun(groups), zel::RunStartResult::kStarted);
  EXPECT_EQ(s.driver->LastRun().failed, 0) << RunLogWithoutTimes(s.WorkDirectory());
  return TextFiles(s.WorkDirectory() / "local");
}

void ExpectCanonicalEqual(const std::map<std::string, std::string>& one,
                          const std::map<std::string, std::string>& many) {
  ASSERT_EQ(one.size(), many.size());
  for (const auto& [name, bytes] : one) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(many.count(name));
    EXPECT_EQ(bytes.size(), many.at(name).size());
    EXPECT_TRUE(CanonicalOf(name, bytes) == CanonicalOf(name, many.at(name)));
  }
}

void LoadDemoData() {
  std::string utf8 = zeltest::ReadBytes(fs::path(zeltest::SourceDir()) / "sample/data/demo.sql");
  ResetDb("zel_demo");
  std::string error;
  ASSERT_TRUE(
      zeltest::MakeSqliteDb(OdbcWorld::Get().Db("zel_demo"), zeltest::GbkFromUtf8(utf8), &error))
      << error;
}

TEST(ResultBytes, SampleHomeAsBefore) {
  OdbcWorld::Get();
  LoadDemoData();
  const std::map<std::string, std::string> values = {{"year", "2002"}, {"region", "north"}};
  zeltest::Sandbox box;
  auto freshHome = [&](const std::string& name) {
    fs::path home = box.path() / name;
    fs::copy(fs::path(zeltest::SourceDir()) / "sample", home, fs::copy_options::recursive);
    for (const char* d : {"work", "logs"}) fs::create_directories(home / d);
    return home;
  };
  std::map<std::string, std::string> one = RunHome(freshHome("one"), 1, values);
  ASSERT_FALSE(one.empty());
  if (const char* out = OutDir()) {
    for (const auto& [name, bytes] : one)
      zeltest::WriteBytes(fs::path(out) / "sample" / name, bytes);
    GTEST_SKIP() << "written to " << out;
  }
  std::map<std::string, std::string> expected = TextFiles(ExpectedDir() / "sample");
  ASSERT_FALSE(expected.empty());
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(one.count(name));
    EXPECT_TRUE(one[name] == bytes) << one[name].size() << " bytes against " << bytes.size();
  }
  EXPECT_EQ(one.size(), expected.size());
  ExpectCanonicalEqual(expected, RunHome(freshHome("eight"), 8, values));
}

// 100,000 rows: a Group of eight Items that run side by side, a Group of
// one Item, and a Group with a chain and a group-by Item.
// Values: text with Chinese characters (some empty, some longer than one
// fetch buffer), integers, reals and NULLs; the Group 月报 has a Chinese
// name, so its file names are converted.
void MakeFixtureData() {
  ResetDb("zelrun");
  std::string error;
  ASSERT_TRUE(zeltest::MakeSqliteDb(
      OdbcWorld::Get().Db("zelrun"),
      "create table t(k integer primary key, name text, qty integer, price real, note text, "
      "code integer, grp text);"
      "insert into t with recursive n(i) as (select 0 union all select i + 1 from n "
      "where i < 99999) select i, '华东商品' || i, i * 7, i / 3.0, "
      "case when i % 1000 = 7 then replace(hex(zeroblob(150)), '0', '字') "
      "when i % 17 = 0 then '' else '备注 ' || (i % 1000) end, "
      "case when i % 13 = 0 then null else i % 97 end, "
      "case i % 3 when 0 then 'a' when 1 then 'c' else 'x' end from n;",
      &error))
      << error;
}

void FillFixture(TestHome& home) {
  const std::string connect = "ODBC;DSN=zelrun;UID=;PWD=";
  auto range = [](long from, long to) {
    return "select name, qty, price, note, code from t where k >= " + std::to_string(from) +
           " and k < " + std::to_string(to) + " order by k;";
  };
  GroupSpec monthly("月报");
  for (int i = 0; i < 8; ++i) {
    std::string n = std::to_string(i);
    monthly.items.emplace_back("m" + n, range(i * 10000L, (i + 1) * 10000L), connect,
                               "月报明细" + n, 5);
    monthly.formulas += "[exp]:f" + n + "=m" + n + "(1).2+m" + n + "(10000).3\r\n";
  }
  GroupSpec single("single", {ItemSpec("s", range(80000, 90000), connect, "one Item", 5)});
  single.formulas = "[exp]:total=s(10000).2+s(1).3\r\n";
  ItemSpec byGroup("g", "select grp, count(*), sum(qty) from t group by grp;", connect, "by group",
                   3);
  byGroup.type = 1;
  byGroup.index = 1;
  byGroup.rowsCount = 3;
  byGroup.rowValues = "A,B,C,";
  GroupSpec chained("chained",
                    {ItemSpec("c1", range(90000, 95000), connect, "c1", 5),
                     ItemSpec("c2", range(95000, 100000), connect, "c2", 5), byGroup},
                    "c1;c2;");
  chained.formulas = "[exp]:ga=g(1).2+g(3).3\r\n[exp]:bad=nosuch.1\r\n";
  home.groups = {monthly, single, chained};
  home.Write();
}

TEST(ResultBytes, LargeFixtureAsBefore) {
  OdbcWorld::Get();
  MakeFixtureData();
  TestHome oneHome, eightHome;
  FillFixture(oneHome);
  FillFixture(eightHome);
  std::map<std::string, std::string> one = RunHome(oneHome.dir(), 1, {});
  ASSERT_FALSE(one.empty());
  std::string sums = ChecksumList(one);
  if (const char* out = OutDir()) {
    zeltest::WriteBytes(fs::path(out) / "fixture.sums", sums);
    GTEST_SKIP() << "written to " << out;
  }
  std::map<std::string, Sums> expected =
      ReadChecksumList(zeltest::ReadBytes(ExpectedDir() / "fixture.sums"));
  ASSERT_FALSE(expected.empty());
  std::map<std::string, Sums> got = ReadChecksumList(sums);
  EXPECT_EQ(got.size(), expected.size());
  for (const auto& [name, e] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(got.count(name));
    EXPECT_EQ(got[name].size, e.size);
    EXPECT_EQ(got[name].exact, e.exact);
  }
  std::map<std::string, std::string> eight = RunHome(eightHome.dir(), 8, {});
  for (const auto& [name, e] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(eight.count(name));
    EXPECT_EQ(Hex(Fnv1a(CanonicalOf(name, eight[name]))), e.canonical);
  }
}

}  // namespace
