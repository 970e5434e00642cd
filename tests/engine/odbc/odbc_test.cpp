// ODBC access against the SQLite3 driver: connections, result sets (row
// counting, NULLs, long values, Chinese text and characters beyond GBK), errors, concurrent
// connections, catalog access and the user data source installer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "odbc_env.h"
#include "test_support.h"
#include "zel/engine/odbc.h"
#include "zel/engine/odbc_catalog.h"
#include "zel/engine/odbc_installer.h"

namespace {

using zel::Connection;
using zel::DatabaseError;
using zel::ResultSet;

// The tests share one SQLite file, filled once with t (three rows), the view v and big (3000
// rows), and reach it through the data source zel_lite. Tests read these tables but write only to
// tables of their own, which they drop again, so fixed expectations such as three rows in t hold
// in any test order.
class OdbcSqlite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sandbox_ = new zeltest::Sandbox();
    env_ = new zeltest::OdbcEnv(sandbox_->path());
    std::string err;
    // The recursion tests i < 3000 on the previous row, so the last row is 3000. SQLite's printf
    // repeats the character for %.*c: row 1 is "1:" and 38 x's. If the script fails, the ASSERT
    // returns before the data source is registered.
    ASSERT_TRUE(zeltest::MakeSqliteDb(db(), R"(
      create table t(name text, qty integer, price real, note varchar(10), pad text not null default '');
      insert into t(name, qty, price, note) values('apple', 12, 2.5, null);
      insert into t(name, qty, price, note) values('', null, -0.25, 'x');
      insert into t(name, qty, price, note) values('pear', 3, null, 'abcdefghijklmnopqrstuvwxyz');
      create view v as select name from t;
      create table big(i integer, s text);
      with recursive c(i) as (select 1 union all select i + 1 from c where i < 3000)
        insert into big select i, printf('%d:%.*c', i, (i * 37) % 700 + 1, 'x') from c;
    )",
                                      &err))
        << err;
    env_->AddSqlite("zel_lite", db());
  }
  static void TearDownTestSuite() {
    // Deleted in reverse order of creation, since the environment was given the sandbox's path.
    delete env_;
    delete sandbox_;
  }
  // Dereferences sandbox_, so it may be called only between SetUpTestSuite and TearDownTestSuite.
  static std::string db() { return *sandbox_ / "t.db"; }
  // The empty UID and PWD are deliberate input: connecting has to work with both keys present but
  // blank.
  static std::string Connect() { return "DSN=zel_lite;UID=;PWD="; }

  static zeltest::Sandbox* sandbox_;
  static zeltest::OdbcEnv* env_;
};
zeltest::Sandbox* OdbcSqlite::sandbox_ = nullptr;
zeltest::OdbcEnv* OdbcSqlite::env_ = nullptr;

TEST_F(OdbcSqlite, ConnectionOpensClosesAndReopens) {
  Connection c;
  EXPECT_FALSE(c.IsOpen());
  c.Open(Connect());
  EXPECT_TRUE(c.IsOpen());
  c.Close();
  EXPECT_FALSE(c.IsOpen());
  c.Close();  // closing twice is harmless
  c.Open(Connect());
  c.Open(Connect());  // an open connection is closed first
  EXPECT_TRUE(c.IsOpen());
  // The query proves that the connection left by the second Open really works, beyond what IsOpen
  // reports.
  ResultSet rs(c, "select count(*) from t");
  EXPECT_EQ(rs.Value(0), "3");
}

TEST_F(OdbcSqlite, FailuresCarryDriverTextAndState) {
  Connection c;
  try {
    c.Open("DSN=no_such_source;UID=;PWD=");
    FAIL() << "opened a missing data source";
  } catch (const DatabaseError& e) {
    // IM002 is the driver manager's own state for an unknown data source name; no driver has been
    // reached yet.
    EXPECT_EQ(e.SqlState(), "IM002");
    EXPECT_NE(std::string(e.what()).find("Data source name not found"), std::string::npos)
        << e.what();
  }
  // A failed Open leaves the object closed but usable: the same c is opened with a valid source
  // below.
  EXPECT_FALSE(c.IsOpen());
  EXPECT_THROW(c.Execute("create table x(a)"), DatabaseError);  // closed

  c.Open(Connect());
  try {
    c.Execute("insert into no_such_table values(1)");
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
    EXPECT_FALSE(e.Records().empty());
  }
  try {
    ResultSet rs(c, "select a from nowhere");
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
  }
  // The connection is still usable after statement errors.
  ResultSet rs(c, "select 1");
  EXPECT_EQ(rs.Value(0), "1");
}

TEST_F(OdbcSqlite, ExecuteRunsStatementsThatReturnNoRows) {
  Connection c(Connect());
  c.Execute("create table e(a integer)");
  c.Execute("insert into e values(1)");
  c.Execute("insert into e values(2)");
  // ODBC 3 answers a searched delete that touches no row with SQL_NO_DATA instead of SQL_SUCCESS,
  // and Execute must not throw for it.
  c.Execute("delete from e where a = 99");  // touches no row: still success
  c.Execute("update e set a = a * 10");
  ResultSet rs(c, "select sum(a) from e");
  // The rows 1 and 2 became 10 and 20, so 30 shows that both inserts and the update took effect.
  EXPECT_EQ(rs.Value(0), "30");
  // SQLite refuses to drop a table while a statement is still reading from it, so the result set
  // is closed first.
  rs.Close();
  c.Execute("drop table e");
}

TEST_F(OdbcSqlite, RowsSeenAndEndOfData) {
  Connection c(Connect());
  struct Case {
    const char* sql;
    // A query with n rows has n + 1 entries. One row gives {1, 1}: 1 while on the row and still 1
    // after stepping off it. No rows gives just {0}.
    std::vector<std::int64_t> seen;  // RowsSeen on each row, then after the last step
  };
  const Case cases[] = {
      {"select name from t where 1 = 0", {0}},
      {"select name from t where qty = 12", {1, 1}},
      {"select name from t order by rowid", {1, 2, 3, 3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    ResultSet rs(c, k.sql);
    std::vector<std::int64_t> seen;
    while (!rs.IsEof()) {
      seen.push_back(rs.RowsSeen());
      rs.Step();
    }
    // Taken after the loop, so a query without rows also yields one entry.
    seen.push_back(rs.RowsSeen());
    EXPECT_EQ(seen, k.seen);
    rs.Step();  // stepping at end of data changes nothing
    EXPECT_TRUE(rs.IsEof());
    EXPECT_EQ(rs.RowsSeen(), k.seen.back());
  }
}

TEST_F(OdbcSqlite, ValuesAsTextWithNullAsEmpty) {
  Connection c(Connect());
  ResultSet rs(c, "select name, qty, price, note from t order by rowid");
  ASSERT_EQ(rs.ColumnCount(), 4);
  EXPECT_EQ(rs.ColumnName(0), "name");
  EXPECT_EQ(rs.ColumnName(3), "note");
  // Valid columns are 0 to 3. An index outside them is a caller's mistake and throws
  // std::out_of_range, not DatabaseError.
  EXPECT_THROW(rs.ColumnName(4), std::out_of_range);
  EXPECT_THROW(rs.Value(-1), std::out_of_range);

  EXPECT_EQ(rs.Value(0), "apple");
  EXPECT_EQ(rs.Value(1), "12");
  EXPECT_EQ(rs.Value(2), "2.5");
  EXPECT_EQ(rs.Value(3), "");
  EXPECT_TRUE(rs.IsNull(3));
  rs.Step();
  EXPECT_EQ(rs.Value(0), "");
  EXPECT_FALSE(rs.IsNull(0));  // an empty text is no NULL
  EXPECT_TRUE(rs.IsNull(1));
  EXPECT_EQ(rs.Value(2), "-0.25");
  rs.Step();
  // Longer than its declared varchar(10): read whole, never cut.
  EXPECT_EQ(rs.Value(3), "abcdefghijklmnopqrstuvwxyz");
  rs.Step();
  EXPECT_TRUE(rs.IsEof());
  // Past the last row a valid column index gives "" and does not throw.
  EXPECT_EQ(rs.Value(0), "");  // no current row
}

TEST_F(OdbcSqlite, LongValuesAreReadWholeOnEveryRow) {
  Connection c(Connect());
  // The database computes length(s) itself, which checks the size independently of how the text
  // was fetched.
  ResultSet rs(c, "select i, s, length(s) from big order by i");
  int rows = 0;
  for (; !rs.IsEof(); rs.Step()) {
    ++rows;
    const int i = std::stoi(rs.Value(0));
    // Rebuilds the value made in SetUpTestSuite: row 3000 is "3000:" and 401 x's, 406 characters
    // in all. Both formulas must change together.
    std::string expect = std::to_string(i) + ":" + std::string((i * 37) % 700 + 1, 'x');
    // ASSERT stops at the first bad row, where EXPECT could report thousands.
    ASSERT_EQ(rs.ValueView(1), expect) << "row " << i;
    ASSERT_EQ(rs.Value(2), std::to_string(expect.size()));
  }
  EXPECT_EQ(rows, 3000);
  EXPECT_EQ(rs.RowsSeen(), 3000);

  // One value far beyond any buffer, between short ones and a NULL.
  ResultSet huge(c, "select 'a', printf('%.*c', 200000, 'y'), null, 'b'");
  EXPECT_EQ(huge.Value(0), "a");
  EXPECT_EQ(huge.Value(1), std::string(200000, 'y'));
  EXPECT_TRUE(huge.IsNull(2));
  // Reading on correctly after the long value and the NULL shows that neither disturbs the columns
  // behind it.
  EXPECT_EQ(huge.Value(3), "b");
}

// Every row of a result as the caller sees it: values, NULL flags, and the
// row count and replaced characters at the end.
struct Reading {
  std::vector<std::string> cells;
  std::int64_t rows = 0;
  std::size_t replaced = 0;
  std::string error;  // the failure, with the row it came at
};
Reading ReadAll(Connection& c, const std::string& select, bool ahead) {
  Reading out;
  ResultSet rs(c, select);
  if (ahead) rs.FetchAhead();
  try {
    for (; !rs.IsEof(); rs.Step())
      for (int i = 0; i < rs.ColumnCount(); ++i)
        out.cells.push_back(rs.IsNull(i) ? std::string("<null>") : rs.Value(i));
  } catch (const DatabaseError& e) {
    out.error = "after " + std::to_string(rs.RowsSeen()) + " rows: " + e.what();
    EXPECT_TRUE(rs.IsEof());
  }
  out.rows = rs.RowsSeen();
  out.replaced = rs.ReplacedCharacters();
  return out;
}

TEST_F(OdbcSqlite, ReadAheadGivesTheSameRowsAndTheSameErrors) {
  Connection c(Connect());
  // Long values (read whole), NULLs, Chinese text and characters beyond GBK,
  // over many batches; then a failure at row 7000.
  const std::string rows =
      "with recursive c(i) as (select 1 union all select i + 1 from c where i < 20000) ";
  const std::string select = rows +
                             "select i, case when i % 11 = 0 then null else '华东' || i end, "
                             "case when i % 997 = 0 then printf('%.*c', 5000, 'z') else 'x' end, "
                             "case when i % 5000 = 1 then char(128512) else '' end, i * 0.5 from c";
  const std::string failing =
      rows + "select i, case when i = 7000 then abs(-9223372036854775807 - 1) else i end from c";
  for (const std::string& q : {select, failing, std::string("select 1 where 0")}) {
    Reading plain = ReadAll(c, q, false);
    Reading ahead = ReadAll(c, q, true);
    EXPECT_TRUE(plain.cells == ahead.cells) << q;
    EXPECT_EQ(plain.rows, ahead.rows) << q;
    EXPECT_EQ(plain.replaced, ahead.replaced) << q;
    EXPECT_EQ(plain.error, ahead.error) << q;
  }
  EXPECT_EQ(ReadAll(c, select, true).rows, 20000);
  EXPECT_NE(ReadAll(c, failing, true).error.find("after 6999 rows"), std::string::npos);

  // Closed, or given up, while the thread still reads: the connection serves
  // the next statement.
  for (int stopAt : {2048, 2049, 9000}) {
    {
      ResultSet rs(c, select);
      rs.FetchAhead();
      while (rs.RowsSeen() < stopAt) rs.Step();
      EXPECT_EQ(rs.Value(0), std::to_string(stopAt));
      if (stopAt % 2 == 0) rs.Close();
    }
    ResultSet next(c, "select count(*) from big");
    EXPECT_EQ(next.Value(0), "3000");
  }
}

TEST_F(OdbcSqlite, NumericColumnsReadAsTheirTextWhateverTheyHold) {
  // SQLite keeps what it is given in a column of any declared type: numbers
  // at their extremes, text (Chinese, beyond GBK, longer than any buffer),
  // blobs, NULLs. Each value reads as the driver's text of it.
  struct Case {
    const char* stored;
    const char* integer;  // as read from an integer column
    const char* real;     // as read from a real column
  };
  const std::string longText = std::string(300, '7') + "x";
  const Case cases[] = {
      {"1.25", "1.25", "1.25"},
      {"9223372036854775807", "9223372036854775807", "9.22337203685478e+18"},
      {"-9223372036854775808", "-9223372036854775808", "-9.22337203685478e+18"},
      {"0.1", "0.1", "0.1"},
      {"1.0 / 3", "0.333333333333333", "0.333333333333333"},
      {"1e300", "1.0e+300", "1.0e+300"},
      {"-0.0", "0", "0.0"},
      {"7e-8", "7.0e-08", "7.0e-08"},
      {"1e999", "Inf", "Inf"},
      {"123456789012345678", "123456789012345678", "1.23456789012346e+17"},
      {"null", "<null>", "<null>"},
      {"''", "", ""},
      {"'华东12'", "华东12", "华东12"},
      {"'a' || char(128512)", "a?", "a?"},
      {"' 12 x'", " 12 x", " 12 x"},
      {"'1' || char(9) || '2'", "1\t2", "1\t2"},
      {"x'414243'", "X'414243'", "X'414243'"},
      {"printf('%.*c', 300, '7') || 'x'", longText.c_str(), longText.c_str()},
  };
  Connection c(Connect());
  c.Execute("create table nums(i integer, r real, k integer)");
  std::vector<std::string> expect;
  for (const Case& k : cases) {
    c.Execute(std::string("insert into nums values(") + k.stored + ", " + k.stored + ", 0)");
    expect.insert(expect.end(), {k.integer, k.real});
  }
  // Enough rows for the read-ahead, every case on each.
  c.Execute(
      "insert into nums with recursive c(j) as (select 1 union all select j + 1 from c "
      "where j < 300) select i, r, j from nums, c");
  const std::string select = "select i, r from nums order by k, rowid";
  Reading plain = ReadAll(c, select, false);
  ASSERT_EQ(plain.rows, 301 * static_cast<std::int64_t>(std::size(cases))) << plain.error;
  EXPECT_EQ(std::vector<std::string>(plain.cells.begin(), plain.cells.begin() + expect.size()),
            expect);
  EXPECT_EQ(plain.replaced, 301u * 2);
  Reading ahead = ReadAll(c, select, true);
  EXPECT_TRUE(ahead.cells == plain.cells);
  EXPECT_EQ(ahead.replaced, plain.replaced);
  c.Execute("drop table nums");
}

TEST_F(OdbcSqlite, ChineseTextCrossesAsUnicodeAndComesBackAsGbk) {
  Connection c(Connect());
  // Written by this layer: the database must hold real UTF-8 text.
  const std::string text = "总额表亊亅丂乗";  // GBK bytes at run time
  c.Execute("create table g(a text)");
  c.Execute("insert into g values('" + text + "')");
  {
    ResultSet rs(c, "select hex(a), length(a) from g");
    // hex() shows the stored bytes. Comparing only the text read back would miss a wrong
    // conversion on writing that the reading side undoes.
    EXPECT_EQ(rs.Value(0), zeltest::SqlHex(zeltest::Utf8(text)));
    EXPECT_EQ(rs.Value(1), "7");  // characters, not bytes
  }
  // A Chinese literal in where and in the select list, a Chinese alias.
  ResultSet rs(c, "select a as 名称, '华东' from g where a = '" + text + "' and a <> '华东'");
  // A row comes back only if the Chinese literals in the where clause were converted the same way
  // as the inserted text.
  ASSERT_FALSE(rs.IsEof());
  EXPECT_EQ(rs.ColumnName(0), "名称");
  EXPECT_EQ(rs.Value(0), text);
  EXPECT_EQ(rs.Value(1), "华东");
  EXPECT_EQ(rs.ReplacedCharacters(), 0u);
  rs.Close();
  c.Execute("drop table g");
}

TEST_F(OdbcSqlite, CharactersBeyondGbkBecomeQuestionMarksAndAreCounted) {
  Connection c(Connect());
  // U+1F600 and U+20000 lie beyond the BMP; U+0E01 is a BMP character GBK lacks.
  ResultSet rs(c,
               "select 'a' || char(128512) || '华' || char(131072), char(3585) || 'b', null, "
               "printf('%.*c', 3000, 'x') || char(128512)");
  // Each character beyond the BMP takes two UTF-16 units but must give one question mark, not two.
  // 华 lies between them and has to survive.
  EXPECT_EQ(rs.Value(0), "a?华?");
  EXPECT_EQ(rs.Value(1), "?b");
  EXPECT_TRUE(rs.IsNull(2));
  EXPECT_EQ(rs.Value(3), std::string(3000, 'x') + "?");  // read whole, in pieces
  // Two from column 0, one from column 1, none from the NULL and one from column 3. The count
  // covers the whole result set, not the last value read.
  EXPECT_EQ(rs.ReplacedCharacters(), 4u);
  rs.Step();
  EXPECT_EQ(rs.ReplacedCharacters(), 4u);
  rs.Close();
  // Close resets the count, so it has to be read before closing.
  EXPECT_EQ(rs.ReplacedCharacters(), 0u);
}

TEST(OdbcConnectText, EmptyCredentialsAreLeftOut) {
  // Keys match in any letter case, and a value of blanks counts as empty, as "uid= " shows. A
  // filled key stays as it is, and a text without credentials comes back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"DSN=d;UID=;PWD=", "DSN=d"},
      {"DSN=d;UID=u;PWD=", "DSN=d;UID=u"},
      {"DSN=d;UID=;PWD=p", "DSN=d;PWD=p"},
      {"DSN=d;uid= ;Pwd=", "DSN=d"},
      {"DSN=d;UID=u;PWD=a;UID=;b", "DSN=d;UID=u;PWD=a;UID=;b"},  // the password runs to the end
      {"DSN=zel_tasks", "DSN=zel_tasks"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(zel::WithoutEmptyCredentials(in), out) << in;
}

TEST(OdbcConnectText, PgCursorOptionsAreLeftToTheUser) {
  struct Case {
    const char* in;
    const char* configuredDeclareFetch;  // by the data source or the driver entry
    const char* configuredFetch;
    bool declareFetch, fetch;  // left open
  };
  const Case cases[] = {
      {"DSN=pg", "", "", true, true},
      {"DRIVER={PostgreSQL Unicode};Server=h", "", "", true, true},
      // The user's choice in the text, by name, short form or compact flags.
      {"DSN=pg;usedeclarefetch=0", "", "", false, false},
      {"DSN=pg;B6=0;UID=u", "", "", false, false},
      {"DSN=pg;CX=1c305008b", "", "", false, false},
      {"DSN=pg;Fetch=500", "", "", true, false},
      {"DSN=pg;A7=500", "", "", true, false},
      // A password runs to the end of the text: nothing in it is an option.
      {"DSN=pg;PWD=x;UseDeclareFetch=0;Fetch=1", "", "", true, true},
      // ... and in the data source or driver entry.
      {"DSN=pg", "0", "", false, false},
      {"DSN=pg", "1", "", false, false},
      {"DSN=pg", "", "100", true, false},
  };
  for (const Case& c : cases) {
    const zel::PgCursorOptions open =
        zel::PgCursorOptionsLeftOpen(c.in, [&](std::string_view key) -> std::string {
          if (key == "UseDeclareFetch") return c.configuredDeclareFetch;
          if (key == "Fetch") return c.configuredFetch;
          return "";
        });
    EXPECT_EQ(open.declareFetch, c.declareFetch) << c.in;
    EXPECT_EQ(open.fetch, c.fetch) << c.in;
  }
  for (const char* lib : {"psqlodbcw.so", "/opt/odbc/psqlodbca.so", "PSQLODBC35W.DLL"})
    EXPECT_TRUE(zel::IsPsqlOdbcLibrary(lib)) << lib;
  for (const char* lib : {"libsqlite3odbc.so", "libmaodbc.so", "/opt/psqlodbc/libother.so", ""})
    EXPECT_FALSE(zel::IsPsqlOdbcLibrary(lib)) << lib;
}

TEST(OdbcConnectText, RowArraysDivideTheCursorBlock) {
  struct Case {
    std::size_t planned, block, rows;
  };
  const Case cases[] = {
      {512, 0, 512},      // not through a cursor
      {512, 10000, 500},  // 20 arrays a block
      {512, 10240, 512},  // 20 arrays a block
      {512, 100, 100},    // the block is smaller: one block an array
      {512, 777, 259},    // 3 arrays a block
      {512, 10007, 512},  // a prime: no divisor worth taking
      {300, 1024, 256},   // 4 arrays a block
      {170, 10000, 125},  // 80 arrays a block
      {1, 10000, 1},      // one row a fetch stays so
  };
  for (const Case& c : cases)
    EXPECT_EQ(zel::RowsPerFetchInBlocks(c.planned, c.block), c.rows) << c.planned << " " << c.block;
}

TEST(OdbcConnectText, StatementsACursorCannotHoldAreKnown) {
  const std::pair<const char*, bool> cases[] = {
      {"select g into temp t from generate_series(1, 3) g", true},
      {"SELECT a INTO t FROM s", true},
      {"with x as (insert into t values(1) returning v) select v from x", true},
      {"with x as (delete from t returning v) select v from x", true},
      {"select * from t for update", true},  // read whole: harmless
      {"select a, b from t where c = 1 group by a, b", false},
      {"select 'insert into', \"into\" from t -- update\n/* delete */", false},
      {"select $$ into $$, $q$ update $q$ from t", false},
      {"select into_date, updated, x.delete_flag from t", false},
      {"select '华东' as 地区, count(*) from t where s = 'it''s into'", false},
      {"select array(select 1) from t", false},
  };
  for (const auto& [sql, refused] : cases) EXPECT_EQ(zel::RefusesCursor(sql), refused) << sql;
}

TEST_F(OdbcSqlite, ConnectionsWorkInParallelThreads) {
  constexpr int kThreads = 6;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Thread t reads the rows with i % 6 == t, so kThreads has to equal the 6 in the query for the
    // threads to cover the table between them. Each gets 500 rows.
    threads.emplace_back([&, t] {
      try {
        for (int round = 0; round < 3; ++round) {
          Connection c(Connect());
          ResultSet rs(c,
                       "select i, s from big where i % 6 = " + std::to_string(t) + " order by i");
          long long sum = 0;
          for (; !rs.IsEof(); rs.Step()) {
            int i = std::stoi(rs.Value(0));
            // The length is the digits of i, the colon, and (i * 37) % 700 + 1 x's; the colon and
            // that extra 1 make the 2. For i = 1 this is 1 + 2 + 37 = 40. A mismatch returns
            // without counting the thread.
            if (rs.ValueView(1).size() != std::to_string(i).size() + 2 + (i * 37) % 700) return;
            sum += i;
          }
          // The sum shows that no row was lost or read twice; for t = 0 it is 751500.
          long long expect = 0;
          for (int i = 1; i <= 3000; ++i)
            if (i % 6 == t) expect += i;
          if (sum != expect) return;
        }
        // Reached only after all three rounds succeed, so good counts threads, not rounds.
        ++good;
      } catch (const std::exception&) {
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), kThreads);
}

// Connects and disconnects of many threads at once: the driver's own list of
// connections must come through (when it breaks, a thread loops for ever).
TEST_F(OdbcSqlite, ConnectsAndDisconnectsOfManyThreadsAtOnce) {
  constexpr int kThreads = 16, kRounds = 200;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        // The try is inside the loop, so one failed round is reported and the thread goes on with
        // the next, keeping up the load on the driver.
        try {
          Connection c(Connect());
          ResultSet rs(c, "select 1");
          if (!rs.IsEof() && rs.Value(0) == "1") ++good;
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // Here good counts rounds: 16 threads with 200 each make 3200.
  EXPECT_EQ(good.load(), kThreads * kRounds);
}

TEST_F(OdbcSqlite, CatalogListsTablesAndColumns) {
  auto tables = zel::ListTables("zel_lite", "", "");
  // The pointer returned points into tables, so it holds only while that vector is unchanged. It
  // is null for an unknown name, hence the ASSERT_NE before each use.
  auto find = [&](const std::string& name) -> const zel::CatalogTable* {
    for (const auto& t : tables)
      if (t.name == name) return &t;
    return nullptr;
  };
  ASSERT_NE(find("t"), nullptr);
  EXPECT_EQ(find("t")->type, "TABLE");
  ASSERT_NE(find("v"), nullptr);
  EXPECT_EQ(find("v")->type, "VIEW");

  auto cols = zel::ListColumns("zel_lite", "", "", "t");
  // The columns come in the order of the create table statement, and the indexes below rely on
  // that.
  ASSERT_EQ(cols.size(), 5u);
  EXPECT_EQ(cols[0].name, "name");
  EXPECT_EQ(cols[1].name, "qty");
  EXPECT_FALSE(zel::IsCharacterType(cols[1].dataType));  // integer: no length shown
  EXPECT_EQ(cols[3].name, "note");
  EXPECT_TRUE(zel::IsCharacterType(cols[3].dataType));
  // This is the declared length; the table holds a note of 26 characters.
  EXPECT_EQ(cols[3].length, 10);
  EXPECT_TRUE(cols[3].nullable);
  EXPECT_FALSE(cols[4].nullable);  // not null

  EXPECT_THROW(zel::ListTables("no_such_source", "", ""), DatabaseError);
  EXPECT_THROW(zel::ListColumns("no_such_source", "", "", "t"), DatabaseError);
}

TEST_F(OdbcSqlite, InstallerWritesAndRemovesUserDataSources) {
  // A second database whose only id is 7, so reading 7 back proves that the new source leads to
  // this file and not to t.db.
  const std::string db2 = *sandbox_ / "tasks.lst";
  ASSERT_TRUE(
      zeltest::MakeSqliteDb(db2, "create table tasks(id integer); insert into tasks values(7);"));

  std::string err;
  ASSERT_TRUE(zel::AddUserDataSource(
      "zel_inst", "SQLite3", {{"Description", "tasks"}, {"Database", db2}, {"Timeout", "5000"}},
      &err))
      << err;
  // The ini file is read again after each change, as the installer rewrites it on disk.
  std::string ini = zeltest::ReadBytes(env_->IniPath());
  EXPECT_NE(ini.find("[zel_inst]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("[zel_lite]"), std::string::npos) << "other sources must stay";
  {
    Connection c("DSN=zel_inst");
    ResultSet rs(c, "select id from tasks");
    EXPECT_EQ(rs.Value(0), "7");
  }
  ASSERT_TRUE(zel::RemoveUserDataSource("zel_inst", &err)) << err;
  // Only the file is checked: the driver manager keeps looked-up entries in a
  // process cache, so a connection attempt could still find the removed source.
  EXPECT_EQ(zeltest::ReadBytes(env_->IniPath()).find("[zel_inst]"), std::string::npos);

  // The installer's attribute-list form, as the task store builds it.
  std::string list = std::string("DSN=zel_inst2") + '\0' + "Description=tasks" + '\0' +
                     "Database=" + db2 + '\0' + '\0';
  // Each entry ends with a NUL and one more NUL ends the list. The NULs are added as characters
  // because a literal with NULs inside would be cut at the first one when turned into a
  // std::string.
  ASSERT_TRUE(zel::ConfigUserDataSource(zel::kAddUserDataSource, "SQLite3", list, &err)) << err;
  {
    Connection c("DSN=zel_inst2");
    ResultSet rs(c, "select count(*) from tasks");
    EXPECT_EQ(rs.Value(0), "1");
  }
  // Adding again replaces the entry instead of merging keys.
  ASSERT_TRUE(zel::ConfigUserDataSource(
      zel::kAddUserDataSource, "SQLite3",
      std::string("DSN=zel_inst2") + '\0' + "Database=" + db2 + '\0' + '\0'));
  // The search covers the whole file, so it relies on zel_inst, which had the same description,
  // having been removed above. The second list has no Description, so a merge would have left the
  // old one behind.
  EXPECT_EQ(zeltest::ReadBytes(env_->IniPath()).find("Description=tasks"), std::string::npos);
  std::string remove = std::string("DSN=zel_inst2") + '\0' + '\0';
  EXPECT_TRUE(zel::ConfigUserDataSource(zel::kRemoveUserDataSource, "SQLite3", remove));
  EXPECT_TRUE(zel::ConfigUserDataSource(zel::kRemoveUserDataSource, "SQLite3", remove))
      << "removing a missing source is no failure";
  // The same list has just succeeded as a removal, so it is the request code 2 that is refused.
  EXPECT_FALSE(zel::ConfigUserDataSource(2, "SQLite3", remove));
  // A list without a DSN entry names no source to write, so the call fails.
  EXPECT_FALSE(zel::ConfigUserDataSource(zel::kAddUserDataSource, "SQLite3",
                                         std::string("Database=x") + '\0'));
}

TEST(OdbcAttributeList, ParsesTheInstallerForm) {
  // Entries are split at the first equals sign only, so the value of DBQ keeps its own: c:\x=y. An
  // entry without one becomes a key with an empty value, and the double NUL ends the list before
  // "After".
  auto v = zel::ParseAttributeList(std::string("DSN=a") + '\0' + "DBQ=c:\\x=y" + '\0' + "Flag" +
                                   '\0' + '\0' + "After=ignored");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], (std::pair<std::string, std::string>("DSN", "a")));
  EXPECT_EQ(v[1], (std::pair<std::string, std::string>("DBQ", "c:\\x=y")));
  EXPECT_EQ(v[2], (std::pair<std::string, std::string>("Flag", "")));
  // A list that starts with its terminator has no entries, not one empty entry.
  EXPECT_TRUE(zel::ParseAttributeList(std::string(2, '\0')).empty());
}

}  // namespace
