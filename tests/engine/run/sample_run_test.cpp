// "ZEL run" on the sample home, end to end: the WorkDirectory with list.txt,
// log.txt, local/ and every Group's datafmt.txt, databak.txt and opfmt.txt,
// checked byte for byte against values read from the same data source.
// Built twice: over the SQLite3 demo database, and (RUNTEST_DEMO_ON_PG) over
// the same data loaded into the test PostgreSQL server.
#include <gtest/gtest.h>

#include <cstdio>

#include "run_fixture.h"
#include "zel/server/login.h"
#include "zel/encoding.h"
#include "zel/engine/formula_engine.h"
#include "zel/engine/run_command.h"
#include "zel/gbk.h"

using namespace runtest;
namespace fs = std::filesystem;

namespace {

std::string Pad(const std::string& s, std::size_t w) {
  std::string r = s;
  if (r.size() < w) r.append(w - r.size(), ' ');
  return r;
}
std::string Right(const std::string& s, std::size_t w) {
  return s.size() < w ? std::string(w - s.size(), ' ') + s : s;
}

// Rows of a select as value lists.
std::vector<std::vector<std::string>> Rows(const std::string& select) {
  zel::Connection c(OdbcWorld::Get().env().ConnectText("zel_demo"));
  zel::ResultSet rs(c, select);
  std::vector<std::vector<std::string>> out;
  for (; !rs.IsEof(); rs.Step()) {
    std::vector<std::string> row;
    for (int i = 0; i < rs.ColumnCount(); ++i) row.push_back(rs.Value(i));
    out.push_back(row);
  }
  return out;
}

// The data records of one select, titled as the result writers title them.
std::string Block(const std::string& item, const std::vector<std::vector<std::string>>& rows,
                  const std::string& description, bool companion) {
  std::string out;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    std::string title = rows.size() == 1 ? item : item + "(" + std::to_string(k + 1) + ")";
    if (companion) out += "\r\nTITLE:" + description;
    out += "\r\n" + Pad(title, 20).substr(0, 20) + ":";
    for (const std::string& v : rows[k]) out += Right(v.empty() ? "0" : v, 15) + ",";
  }
  return out;
}

std::string Op(const std::string& label, double v) {
  return Pad(label, 20) + "=" + Right(zel::FormatFormulaValue(v), 14) + "\r\n";
}
double Num(const std::string& s) { return std::stod(s); }

// A text as the command line and the file system have it (UTF-8).
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }
// A GBK name as the file system has it: every test here runs under UTF-8.
fs::path OnDisk(const std::string& gbk) { return fs::path(zel::GbkToLocale(gbk)); }

struct ItemExpect {
  std::string name, description;
  std::vector<std::vector<std::string>> rows;
};

// A Group file holds the blocks of its Items in the order they finished.
void ExpectBlocks(const fs::path& file, const std::vector<ItemExpect>& items, bool companion) {
  std::string bytes = zeltest::ReadBytes(file);
  std::size_t total = 0;
  for (const ItemExpect& it : items) {
    std::string b = Block(it.name, it.rows, it.description, companion);
    total += b.size();
    EXPECT_NE(bytes.find(b), std::string::npos) << file << " lacks " << it.name;
  }
  EXPECT_EQ(bytes.size(), total) << file;
}

void LoadDemoData() {
  std::string utf8;
  ASSERT_TRUE(
      zel::ReadWholeFile(fs::path(zeltest::SourceDir()) / "sample" / "data" / "demo.sql", utf8));
  const std::string script = zeltest::GbkFromUtf8(utf8);  // as every text of the system
#ifdef RUNTEST_DEMO_ON_PG
  std::vector<std::string> statements = {"drop table if exists sales",
                                         "drop table if exists products",
                                         "drop table if exists regions"};
  std::string current;
  for (const std::string& line : zel::SplitLines(script)) {
    if (line.rfind("--", 0) == 0) continue;
    current += line + "\n";
    if (!line.empty() && line.back() == ';') {
      statements.push_back(current.substr(0, current.size() - 2));
      current.clear();
    }
  }
  Exec("zel_demo", statements);
#else
  ResetDb("zel_demo");
  std::string error;
  ASSERT_TRUE(zeltest::MakeSqliteDb(OdbcWorld::Get().Db("zel_demo"), script, &error)) << error;
#endif
}

TEST(SampleHome, ZelRunProducesTheWorkDirectory) {
#ifdef RUNTEST_DEMO_ON_PG
  ZELTEST_REQUIRE_POSTGRES();
#endif
  OdbcWorld::Get();
  zeltest::Sandbox box;
  fs::path home = box.path() / "home";
  fs::copy(fs::path(zeltest::SourceDir()) / "sample", home, fs::copy_options::recursive);
  for (const char* d : {"work", "logs"}) fs::create_directories(home / d);
#ifdef RUNTEST_DEMO_ON_PG
  // The data source names its user; the sample's Items connect without one.
  zeltest::PgServer pg;
  zeltest::PostgresConfigured(&pg);
  for (const char* g : {"销售.sql", "地区.sql", "月度.sql"}) {
    std::string text = zeltest::ReadBytes(home / "group" / OnDisk(g));
    zeltest::WriteBytes(
        home / "group" / OnDisk(g),
        zel::GbkReplaceAll(text, "DSN=zel_demo;UID=;", "DSN=zel_demo;UID=" + pg.user + ";"));
  }
#endif
  LoadDemoData();
#ifdef RUNTEST_DEMO_ON_PG
  ASSERT_EQ(Rows("select version()")[0][0].rfind("PostgreSQL", 0), 0u);
#endif
  zeltest::WriteBytes(box.path() / "pw", "zel\n");
  // The home as an older release left it: the Group files and templates
  // named in GBK bytes. The command renames them once, then runs.
  for (const char* f :
       {"group/销售.sql", "group/销售.exp", "group/地区.sql", "group/地区.exp", "group/月度.sql",
        "group/月度.exp", "template/word/销售.docx", "template/web/销售.htm"}) {
    fs::rename(home / OnDisk(f), home / f);
  }

  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int rc =
      zel::RunCommand(zel::Home(home),
                      {"--groups", U8(u8"销售;地区;月度;"), "--values", "year'2002;region'north;",
                       "--user", "root", "--password-file", (box.path() / "pw").string()},
                      &zel::CheckConsoleLogin, nullptr, out, err);
  auto text = [](std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  };
  std::string printed = text(out), messages = text(err);
  ASSERT_EQ(rc, zel::kRunExitDone) << printed << messages;

  std::vector<fs::path> runs;
  for (const auto& e : fs::directory_iterator(home / "work"))
    if (e.is_directory()) runs.push_back(e.path());
  ASSERT_EQ(runs.size(), 1u);
  fs::path wd = runs[0];
  EXPECT_EQ(printed, wd.string() + "\n");
  EXPECT_EQ(zeltest::ReadBytes(wd / "list.txt"), "local: local\r\n");
  std::string log = RunLogWithoutTimes(wd);
  EXPECT_EQ(log,
            "[Start Time]: T\r\n\r\n\r\n"
            "\r\n[groups count] 3\r\n[items count] 7\r\n[fail count] 0\r\n"
            "\r\n[End Time] T\r\n");
  fs::path local = wd / "local";

  // sales: two chained Items and one beside them.
  const std::string y = " from sales where year=2002";
  std::vector<ItemExpect> sales = {
      {"上半年", "上半年销售金额", Rows("select sum(amount)" + y + " and month<=6")},
      {"下半年", "下半年销售金额", Rows("select sum(amount)" + y + " and month>6")},
      {"总额", "全年销售金额与数量", Rows("select sum(amount), sum(qty)" + y)}};
  // regions: a group-by Item with the return rows north, east, south, west.
  std::vector<std::vector<std::string>> byRegion;
  for (const char* r : {"north", "east", "south", "west"}) {
    auto row = Rows(std::string("select sum(amount)") + y + " and region='" + r + "'");
    byRegion.push_back({r, row[0][0]});
  }
  std::vector<ItemExpect> regions = {
      {"地区", "按地区汇总", byRegion},
      {"指定地区", "指定地区的笔数与金额",
       Rows("select count(*), sum(amount)" + y + " and region='north'")}};
  // monthly: two multi-row Items.
  std::vector<ItemExpect> monthly = {
      {"月度", "逐月销售金额",
       Rows("select month, sum(amount)" + y + " group by month order by month")},
      {"产品", "各产品销量",
       Rows("select p.name, sum(s.qty) from sales s, products p where s.product=p.id and "
            "s.year=2002 "
            "group by p.id, p.name order by p.id")}};
  ASSERT_EQ(monthly[0].rows.size(), 12u);

  for (auto& [group, items] : std::vector<std::pair<std::string, std::vector<ItemExpect>>>{
           {"销售", sales}, {"地区", regions}, {"月度", monthly}}) {
    SCOPED_TRACE(group);
    ExpectBlocks(local / OnDisk(group + "datafmt.txt"), items, false);
    ExpectBlocks(local / OnDisk(group + "databak.txt"), items, true);
    EXPECT_FALSE(fs::exists(local / OnDisk(group + "data.txt")));
    EXPECT_FALSE(fs::exists(local / OnDisk(group + "operr.txt")));
  }
  EXPECT_EQ(zeltest::ReadBytes(local / u8"销售opfmt.txt"),
            Op("全年", Num(sales[0].rows[0][0]) + Num(sales[1].rows[0][0])) +
                Op("平均单价", Num(sales[2].rows[0][0]) / Num(sales[2].rows[0][1])));
  EXPECT_EQ(zeltest::ReadBytes(local / u8"地区opfmt.txt"),
            Op("南北合计", Num(byRegion[0][1]) + Num(byRegion[2][1])) +
                Op("东西合计", Num(byRegion[1][1]) + Num(byRegion[3][1])) +
                Op("指定地区笔均", Num(regions[1].rows[0][1]) / Num(regions[1].rows[0][0])));
  auto month = [&](int m) { return Num(monthly[0].rows[m - 1][1]); };
  EXPECT_EQ(zeltest::ReadBytes(local / u8"月度opfmt.txt"),
            Op("一季度", month(1) + month(2) + month(3)) +
                Op("四季度", month(10) + month(11) + month(12)));

  // autocell is on in the sample: the templates are filled under their names.
  for (const char* doc : {"销售.docx", "销售.htm", "地区.pptx", "月度.xlsx"})
    EXPECT_GT(fs::file_size(local / OnDisk(doc)), 0u) << doc;

  // The server log has the command line's login and logout.
  std::string serverLog = zeltest::ReadBytes(home / "logs" / "log.txt");
  EXPECT_NE(serverLog.find("用户登录系统!"), std::string::npos);
  EXPECT_NE(serverLog.find("用户退出系统!"), std::string::npos);
  EXPECT_NE(serverLog.find("文件名已转换: group/销售.sql\r\n"), std::string::npos) << serverLog;
  EXPECT_NE(serverLog.find("文件名已转换: template/web/销售.htm\r\n"), std::string::npos)
      << serverLog;
}

#ifndef RUNTEST_DEMO_ON_PG
TEST(SampleHome, ZelRunRefusals) {
  OdbcWorld::Get();
  zeltest::Sandbox box;
  fs::path home = box.path() / "home";
  fs::copy(fs::path(zeltest::SourceDir()) / "sample", home, fs::copy_options::recursive);
  fs::create_directories(home / "work");
  zeltest::WriteBytes(box.path() / "pw", "zel\n");
  zeltest::WriteBytes(box.path() / "bad", "nope\n");
  std::string pw = (box.path() / "pw").string();
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* message;
  } cases[] = {
      {{"--groups", U8(u8"销售;"), "--password-file", pw},
       zel::kRunExitRefused,
       "变量[year]的值没有录入!"},
      {{"--groups", U8(u8"销售;"), "--values", "year'20x1;", "--password-file", pw},
       zel::kRunExitRefused,
       "非法数字!"},
      {{"--groups", "nosuch;", "--password-file", pw}, zel::kRunExitRefused, "组[nosuch]不存在!"},
      {{"--groups", U8(u8"销售;"), "--password-file", (box.path() / "bad").string()},
       zel::kRunExitLogin,
       "用户名或者口令错!"},
      {{"--groups", U8(u8"销售;"), "--password", "zel"},
       zel::kRunExitUsage,
       "never taken on the command line"},
      {{"--values", "year'1;", "--password-file", pw}, zel::kRunExitUsage, "--groups"},
  };
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(zel::RunCommand(zel::Home(home), c.args, &zel::CheckConsoleLogin, nullptr, out, err),
              c.rc)
        << c.args[1];
    std::rewind(err);
    char buf[4096] = {0};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, err);
    std::string shown(buf, n);
    EXPECT_NE(shown.find(zel::GbkToLocale(c.message)), std::string::npos) << shown;
    std::fclose(out);
    std::fclose(err);
  }
  // No refused start leaves a WorkDirectory behind.
  for (const auto& e : fs::directory_iterator(home / "work"))
    if (e.is_directory()) ADD_FAILURE() << "left behind: " << e.path();
}
#endif

}  // namespace
