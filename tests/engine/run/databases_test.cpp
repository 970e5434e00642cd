// The same Items against three databases that keep their text in Unicode:
// an SQLite file written by Python's sqlite3, PostgreSQL (UTF8) through
// "PostgreSQL Unicode" and MariaDB (utf8mb4) through MariaDB Connector/ODBC.
// Chinese values, a Chinese literal in where, a Chinese string Variable value,
// a Chinese column alias and characters with ASCII trail bytes give the same
// GBK result bytes on all three; characters beyond GBK give "?" and the run
// log line. The data source browser's catalog lists the Chinese names. Every
// Item's stored connection has an empty user and password: PostgreSQL and
// MariaDB find their user in the data source.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "odbc_env.h"
#include "run_fixture.h"
#include "test_support.h"
#include "zel/engine/odbc_catalog.h"

using namespace runtest;
namespace fs = std::filesystem;

namespace {

std::string Record(const std::string& title, const std::vector<std::string>& values) {
  std::string r =
      "\r\n" + title + std::string(title.size() < 20 ? 20 - title.size() : 0, ' ') + ":";
  for (const std::string& v : values)
    r += std::string(v.size() < 15 ? 15 - v.size() : 0, ' ') + v + ",";
  return r;
}

// The table, one per test process, since the tests of this file may run at
// once against the same servers.
const std::string& Table() {
  static const std::string name = "销售" + std::to_string(::getpid());
  return name;
}

// The table on each database, in each one's own dialect; amount 50 holds
// U+1F600 U+20000.
void MakeSqliteByPython(const fs::path& db) {
  fs::remove(db);
  const fs::path script = db.parent_path() / "make.py";
  zeltest::WriteBytes(script, zeltest::Utf8(R"py(import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
t = sys.argv[2]
c.execute("create table %s(地区 varchar(20), 金额 integer)" % t)
c.executemany("insert into %s values(?, ?)" % t,
              [("华北", 10), ("华东", 20), ("西部", 30), ("亊亅丂乗", 40), ("\U0001F600\U00020000", 50)])
c.commit()
)py"));
  const std::string cmd =
      "/usr/bin/python3 '" + script.string() + "' '" + db.string() + "' " + zeltest::Utf8(Table());
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The statements that make the table on a server: create, then the rows.
std::vector<std::string> ServerTable(const std::string& create, const std::string& beyondGbk) {
  const std::string& t = Table();
  return {"drop table if exists " + t,
          "create table " + t + create,
          "insert into " + t + " values('华北', 10)",
          "insert into " + t + " values('华东', 20)",
          "insert into " + t + " values('西部', 30)",
          "insert into " + t + " values('亊亅丂乗', 40)",
          "insert into " + t + " values(" + beyondGbk + ", 50)"};
}

class ThreeDatabases : public ::testing::Test {
 protected:
  void SetUp() override {
    ZELTEST_REQUIRE_POSTGRES();
    ZELTEST_REQUIRE_MARIADB();
    OdbcWorld& world = OdbcWorld::Get();
    ASSERT_TRUE(world.HavePostgres() && world.HaveMariaDb());
    MakeSqliteByPython(world.Db("zelpy"));
    Exec("zelpg", ServerTable("(地区 varchar(20), 金额 integer)", "chr(128512) || chr(131072)"));
    Exec("zelma", ServerTable("(地区 varchar(20), 金额 integer) character set utf8mb4",
                              "concat(char(0x1F600 using utf32), char(0x20000 using utf32))"));
  }
  void TearDown() override {
    if (!zeltest::PostgresConfigured() || !zeltest::MariaDbConfigured()) return;
    for (const char* dsn : {"zelpg", "zelma"}) Exec(dsn, {"drop table if exists " + Table()});
  }
  static constexpr const char* kSources[] = {"zelpy", "zelpg", "zelma"};
};

TEST_F(ThreeDatabases, TheDatabasesHoldUnicodeText) {
  // What this layer wrote and what Python wrote are both real UTF-8 / UTF8.
  const std::pair<const char*, const char*> bytesOf[] = {
      {"zelpy", "select length(cast(地区 as blob)) from "},
      {"zelpg", "select octet_length(地区) from "},
      {"zelma", "select length(地区) from "},
  };
  for (const auto& [dsn, sql] : bytesOf)
    EXPECT_EQ(Query(dsn, sql + Table() + " where 金额 = 10"), "6") << dsn;
}

TEST_F(ThreeDatabases, TheSameItemsGiveTheSameGbkResultBytes) {
  TestHome home;
  home.global["threadcount"] = "1";  // records in Item order
  home.variables = "region@0@地区@~";
  const std::string& t = Table();
  for (const char* dsn : kSources) {
    const std::string connect = std::string("ODBC;DSN=") + dsn + ";UID=;PWD=";
    home.groups.push_back(
        {std::string("g_") + dsn,
         {{"地区值", "select 地区 as 名称, 金额~from " + t + " where 地区 = :region", connect,
           "按变量", 2},
          {"其他", "select count(*), sum(金额) from " + t + "~where 地区 <> '华东' and 金额 < 50",
           connect, "条件", 2},
          {"尾字节", "select 地区, '丂乗' from " + t + " where 金额 = 40", connect, "尾字节", 2},
          {"超出", "select 地区 from " + t + " where 金额 = 50", connect, "超出", 1}}});
  }
  home.Write();
  Server s(home.dir());
  s.port.values = {{"region", "华北"}};
  ASSERT_EQ(s.ConsoleRun({"g_zelpy", "g_zelpg", "g_zelma"}), zel::RunStartResult::kStarted);
  const fs::path wd = s.driver->LastRun().workDirectory;
  const std::string expect = Record("地区值", {"华北", "10"}) + Record("其他", {"3", "80"}) +
                             Record("尾字节", {"亊亅丂乗", "丂乗"}) + Record("超出", {"??"});
  for (const char* dsn : kSources) {
    SCOPED_TRACE(dsn);
    EXPECT_EQ(zeltest::ReadBytes(wd / "local" / (std::string("g_") + dsn + "datafmt.txt")), expect);
  }
  const std::string log = RunLogWithoutTimes(wd);
  for (const char* dsn : kSources) {
    EXPECT_NE(log.find(std::string("[g_") + dsn), std::string::npos) << log;
  }
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find(":超出] 2 characters not in GBK replaced by '?'\r\n",
                                          at)) != std::string::npos;
       ++at)
    ++lines;
  EXPECT_EQ(lines, 3u) << log;
  EXPECT_EQ(log.find("Can not connect"), std::string::npos) << log;
}

TEST_F(ThreeDatabases, TheCatalogListsChineseNames) {
  for (const char* dsn : kSources) {
    SCOPED_TRACE(dsn);
    bool found = false;
    for (const zel::CatalogTable& t : zel::ListTables(dsn, "", "")) found |= t.name == Table();
    EXPECT_TRUE(found);
    std::vector<std::string> names;
    for (const zel::CatalogColumn& c : zel::ListColumns(dsn, "", "", Table()))
      names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"地区", "金额"}));
  }
}

}  // namespace
