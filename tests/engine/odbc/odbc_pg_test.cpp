// ODBC access against PostgreSQL through psqlODBC's Unicode driver: NULLs,
// numeric and text types, GBK round trip, server error texts, the block fetch
// with values longer than their buffers, and results read through a cursor.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "odbc_env.h"
#include "test_support.h"
#include "zel/engine/odbc.h"

namespace {

using zel::Connection;
using zel::DatabaseError;
using zel::ResultSet;

// Cursors of the connection's session other than the one this select may get.
std::string CursorsOpen(Connection& c) {
  // The select's own text names pg_cursors, so a cursor declared for it matches the pattern and is
  // not counted. A select under test must not name pg_cursors, or it would be left out too.
  ResultSet rs(c, "select count(*) from pg_cursors where statement not like '%pg_cursors%'");
  return rs.Value(0);
}

// The sandbox and the ODBC environment are built once for the suite and shared; each test opens
// its own connections and clears up its own tables.
class OdbcPostgres : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sandbox_ = new zeltest::Sandbox();
    env_ = new zeltest::OdbcEnv(sandbox_->path());
    env_->AddPostgres("zel_pg");
    env_->AddPostgres("zel_pg_whole", {{"UseDeclareFetch", "0"}});
  }
  static void TearDownTestSuite() {
    // The environment goes first, since it was built on the sandbox's path.
    delete env_;
    delete sandbox_;
  }
  void SetUp() override { ZELTEST_REQUIRE_POSTGRES(); }
  static std::string Connect() { return env_->ConnectText("zel_pg"); }

  static zeltest::Sandbox* sandbox_;
  static zeltest::OdbcEnv* env_;
};
zeltest::Sandbox* OdbcPostgres::sandbox_ = nullptr;
zeltest::OdbcEnv* OdbcPostgres::env_ = nullptr;

TEST_F(OdbcPostgres, TypesAndNullsReadAsText) {
  Connection c(Connect());
  // A failed ASSERT leaves the test before its final drop, so a table may remain from an earlier
  // run.
  c.Execute("drop table if exists zel_types");
  c.Execute(
      "create table zel_types(i integer, b bigint, n numeric(10,2), d double precision, "
      "t text, v varchar(10), k date)");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: a bigint read by way of one would
  // show a different last digit.
  c.Execute(
      "insert into zel_types values(12, 9007199254740993, 1234.5, 0.25, 'abc', 'xyz', "
      "'2024-02-29')");
  c.Execute("insert into zel_types values(null, null, null, null, null, null, null)");
  c.Execute("insert into zel_types values(-7, 0, -0.01, -1e10, '', 'x', null)");
  ResultSet rs(c, "select i, b, n, d, t, v, k from zel_types order by i nulls last");
  ASSERT_EQ(rs.ColumnCount(), 7);
  EXPECT_EQ(rs.ColumnName(2), "n");
  // In the order of the select: -7, 12, then the NULL row. numeric(10,2) pads 1234.5 to 1234.50.
  // NULL and '' both read as "" here; the next test tells them apart.
  const std::vector<std::vector<std::string>> expect = {
      {"-7", "0", "-0.01", "-10000000000", "", "x", ""},
      {"12", "9007199254740993", "1234.50", "0.25", "abc", "xyz", "2024-02-29"},
      {"", "", "", "", "", "", ""},
  };
  for (std::size_t r = 0; r < expect.size(); ++r) {
    ASSERT_FALSE(rs.IsEof());
    // The count includes the current row, so it is 1 before the first Step and stays 3 once the
    // data has ended.
    EXPECT_EQ(rs.RowsSeen(), static_cast<std::int64_t>(r + 1));
    for (int col = 0; col < 7; ++col) EXPECT_EQ(rs.Value(col), expect[r][col]) << r << "," << col;
    rs.Step();
  }
  EXPECT_TRUE(rs.IsEof());
  EXPECT_EQ(rs.RowsSeen(), 3);
  // PostgreSQL refuses to drop a table that an open cursor of the same session still reads.
  rs.Close();
  c.Execute("drop table zel_types");
}

TEST_F(OdbcPostgres, NullAndEmptyTextAreDistinguished) {
  Connection c(Connect());
  ResultSet rs(c, "select cast(null as text), '', cast(null as integer)");
  EXPECT_TRUE(rs.IsNull(0));
  EXPECT_FALSE(rs.IsNull(1));
  EXPECT_TRUE(rs.IsNull(2));
  EXPECT_EQ(rs.Value(0), "");
  EXPECT_EQ(rs.Value(2), "");
}

TEST_F(OdbcPostgres, GbkTextRoundTripsByteForByte) {
  Connection c(Connect());
  // Five two-byte characters and three ASCII letters: 13 bytes, 8 characters.
  const std::string text = "总额（元）ABC";  // GBK at run time
  c.Execute("drop table if exists zel_gbk");
  c.Execute("create table zel_gbk(a varchar(20))");
  c.Execute("insert into zel_gbk values('" + text + "')");
  // The server decoded the bytes as GBK: 8 characters, not 13 bytes.
  ResultSet rs(c, "select a, char_length(a) from zel_gbk where a = '" + text + "'");
  // A row comes back only if the literal in the where clause reached the server as the same
  // characters that the insert stored.
  ASSERT_FALSE(rs.IsEof());
  EXPECT_EQ(rs.Value(0), text);
  EXPECT_EQ(rs.Value(1), "8");
  rs.Close();
  c.Execute("drop table zel_gbk");
}

TEST_F(OdbcPostgres, ServerErrorsArriveWithTheirText) {
  Connection c(Connect());
  try {
    ResultSet rs(c, "select * from zel_no_such_table");
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("zel_no_such_table"), std::string::npos) << e.what();
    EXPECT_EQ(e.SqlState(), "42P01");
  }
  try {
    c.Execute("insert into zel_no_such_table values(1)");
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
  }
  // An error while reading rows (division by zero on a later row).
  try {
    // g = 1 and 2 give 5 and 10, and g = 3 divides by zero. The constructor is inside the try as
    // well, because the error may come with the first fetch.
    ResultSet rs(c, "select 10 / (3 - g) from generate_series(1, 5) g");
    for (; !rs.IsEof(); rs.Step()) {
    }
    FAIL() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("division by zero"), std::string::npos) << e.what();
  }
  // The same connection must still serve a statement after the three errors.
  ResultSet ok(c, "select 1");
  EXPECT_EQ(ok.Value(0), "1");
  EXPECT_THROW(Connection("DSN=zel_pg;UID=nobody_here;PWD=x"), DatabaseError);
}

TEST_F(OdbcPostgres, BlockFetchReadsLongValuesWhole) {
  Connection c(Connect());
  ResultSet rs(c,
               "select g, repeat('x', (g * 37) % 700 + 1) || '|', "
               "case when g % 5 = 0 then null else g end from generate_series(1, 2500) g");
  // Without this, a driver fetching one row at a time would pass the test and leave the block
  // fetch untried.
  EXPECT_GT(rs.RowsPerFetch(), 1u);
  int rows = 0;
  for (; !rs.IsEof(); rs.Step()) {
    ++rows;
    const int g = std::stoi(rs.Value(0));
    ASSERT_EQ(g, rows);
    // The lengths run from 1 to 700 and jump from row to row: g = 1 gives 38, g = 50 gives 451.
    // The closing bar shows whether the end of the value was lost.
    ASSERT_EQ(rs.ValueView(1), std::string((g * 37) % 700 + 1, 'x') + "|") << g;
    ASSERT_EQ(rs.IsNull(2), g % 5 == 0);
    if (g % 5 != 0) {
      ASSERT_EQ(rs.Value(2), std::to_string(g));
    }
  }
  EXPECT_EQ(rows, 2500);
  EXPECT_EQ(rs.RowsSeen(), 2500);

  ResultSet big(c, "select repeat('y', 300000), 'tail'");
  EXPECT_EQ(big.Value(0), std::string(300000, 'y'));
  // The column after a very long value must still be readable on the same row.
  EXPECT_EQ(big.Value(1), "tail");
}

TEST_F(OdbcPostgres, ResultsAreReadThroughACursorUnlessTheDataSourceSaysOtherwise) {
  Connection c(Connect());
  EXPECT_TRUE(c.ReadsThroughCursor());
  EXPECT_EQ(c.CursorBlockRows(), static_cast<std::size_t>(zel::kPgFetchRows));
  ResultSet rs(c, "select g, '华东' || g from generate_series(1, 25000) g");
  // Counted while rs is open. This second statement must not disturb it, as the loop below still
  // reads all 25000 rows.
  EXPECT_EQ(CursorsOpen(c), "1");
  // Each array of rows lies within one of the driver's blocks.
  EXPECT_GT(rs.RowsPerFetch(), 1u);
  // In a block of 10000 rows, arrays of 500 fit 20 times, while one of 512 would straddle two
  // blocks.
  EXPECT_EQ(c.CursorBlockRows() % rs.RowsPerFetch(), 0u);
  int rows = 0;
  for (; !rs.IsEof(); rs.Step()) {
    ++rows;
    ASSERT_EQ(rs.Value(0), std::to_string(rows));
    ASSERT_EQ(rs.Value(1), "华东" + std::to_string(rows));
  }
  EXPECT_EQ(rows, 25000);

  rs.Close();

  // What PostgreSQL would not read through a cursor is read whole.
  c.Execute("drop table if exists zel_made");
  c.Execute("with x as (select 1) select g into temp zel_made from generate_series(1, 3) g");
  // A select into creates a table and returns no result columns, yet ResultSet must accept it.
  ResultSet made(c, "select g into zel_made_too from zel_made");
  EXPECT_EQ(made.ColumnCount(), 0);
  made.Close();
  ResultSet kept(c, "with x as (insert into zel_made values(4) returning g) select g from x");
  EXPECT_EQ(kept.Value(0), "4");
  kept.Close();
  // A single 4 shows that the insert inside the with clause ran once and was not repeated by a
  // second attempt at the statement.
  ResultSet after(c, "select string_agg(g::text, ',' order by g) from zel_made");
  EXPECT_EQ(after.Value(0), "1,2,3,4");
  after.Close();
  ResultSet more(c, "select g from generate_series(1, 25000) g");
  EXPECT_EQ(CursorsOpen(c), "1");
  more.Close();
  // zel_made is temporary and ends with the session; this one is permanent.
  c.Execute("drop table zel_made_too");

  // The user's choice wins, in the data source and in the connection text.
  Connection whole(env_->ConnectText("zel_pg_whole"));
  EXPECT_FALSE(whole.ReadsThroughCursor());
  ResultSet all(whole, "select g from generate_series(1, 25000) g");
  EXPECT_EQ(CursorsOpen(whole), "0");
  EXPECT_EQ(whole.CursorBlockRows(), 0u);
  Connection text("DSN=zel_pg;UseDeclareFetch=0");
  ResultSet again(text, "select g from generate_series(1, 25000) g");
  EXPECT_EQ(CursorsOpen(text), "0");

  // A block size of the user's: the arrays divide it, and every row comes once.
  Connection blocks("DSN=zel_pg;Fetch=777");
  EXPECT_EQ(blocks.CursorBlockRows(), 777u);
  ResultSet odd(blocks, "select g, repeat('z', g % 300) from generate_series(1, 5000) g");
  // 777 is 3 * 7 * 37, so arrays of 259 rows, for example, fill a block three times. 5000 rows
  // make six full blocks and a last one of 338.
  EXPECT_EQ(777 % odd.RowsPerFetch(), 0u);
  int n = 0;
  for (; !odd.IsEof(); odd.Step()) {
    ++n;
    ASSERT_EQ(odd.Value(0), std::to_string(n));
    ASSERT_EQ(odd.ValueView(1), std::string(n % 300, 'z'));
  }
  EXPECT_EQ(n, 5000);
}

TEST_F(OdbcPostgres, ReadAheadThroughTheCursorGivesEveryRowOnce) {
  Connection c(Connect());
  const std::string select =
      "select g, '华东' || g, repeat('v', g % 400) from generate_series(1, 60000) g";
  ResultSet rs(c, select);
  rs.FetchAhead();
  int rows = 0;
  for (; !rs.IsEof(); rs.Step()) {
    ++rows;
    ASSERT_EQ(rs.Value(0), std::to_string(rows));
    ASSERT_EQ(rs.Value(1), "华东" + std::to_string(rows));
    ASSERT_EQ(rs.ValueView(2), std::string(rows % 400, 'v'));
  }
  EXPECT_EQ(rows, 60000);
  rs.Close();

  // Closed while the thread is blocks ahead: the connection goes on.
  ResultSet early(c, select);
  early.FetchAhead();
  for (int i = 0; i < 5000; ++i) early.Step();
  // The result starts on row 1, so 5000 steps lead to row 5001, however far the thread has read.
  EXPECT_EQ(early.Value(0), "5001");
  early.Close();
  ResultSet after(c, "select 41 + 1");
  EXPECT_EQ(after.Value(0), "42");
}

TEST_F(OdbcPostgres, CursorReadsKeepTransactionsAndErrorsAsTheyWere) {
  Connection c(Connect());
  c.Execute("drop table if exists zel_tx");
  c.Execute("create table zel_tx(v integer)");
  {
    ResultSet rs(c, "select g from generate_series(1, 25000) g");
    rs.Step();  // left before its end
  }
  // Must be committed at once: if the abandoned read had left a transaction open, the rollback
  // below would take this row too.
  c.Execute("insert into zel_tx values(1)");
  c.Execute("begin");
  c.Execute("insert into zel_tx values(2)");
  {
    ResultSet rs(c, "select count(*) from zel_tx");
    // The read sees the uncommitted row 2 and must not end the transaction, or the rollback would
    // no longer remove that row.
    EXPECT_EQ(rs.Value(0), "2");
  }
  c.Execute("rollback");
  // An error on a later block of rows; the connection goes on.
  try {
    // The divisor reaches zero at g = 15000, after 14999 good rows.
    ResultSet rs(c, "select 10 / (15000 - g) from generate_series(1, 20000) g");
    for (; !rs.IsEof(); rs.Step()) {
    }
    FAIL() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("division by zero"), std::string::npos) << e.what();
  }
  c.Execute("insert into zel_tx values(3)");
  c.Close();

  // A new session sees only what was committed: 1 and 3, with 2 rolled back.
  Connection d(Connect());
  ResultSet rs(d, "select string_agg(v::text, ',' order by v) from zel_tx");
  EXPECT_EQ(rs.Value(0), "1,3");
  rs.Close();
  d.Execute("drop table zel_tx");
}

TEST_F(OdbcPostgres, ConnectionsWorkInParallelThreads) {
  constexpr int kThreads = 4;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // An exception leaving a thread would end the whole process; caught here, it only leaves the
      // count short of kThreads.
      try {
        Connection c(Connect());
        ResultSet rs(
            c, "select sum(g) from generate_series(1, " + std::to_string(1000 * (t + 1)) + ") g");
        long long n = 1000LL * (t + 1);
        // The sum of 1 to n: the first thread expects 500500 for n = 1000, the last 8002000 for n
        // = 4000.
        if (rs.Value(0) == std::to_string(n * (n + 1) / 2)) ++good;
      } catch (const std::exception&) {
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), kThreads);
}

}  // namespace
