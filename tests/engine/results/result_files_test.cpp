// Result data files byte for byte: data and companion records from real select
// results (SQLite3 driver), group-by return rows, read errors, concurrent
// writers, and the fmt conversion of formula result files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "odbc_env.h"
#include "test_support.h"
#include "zel/engine/odbc.h"
#include "zel/engine/result_files.h"

namespace fs = std::filesystem;

namespace {

using zel::Connection;
using zel::ResultSet;

const std::string kGroup = "销售";  // GBK bytes: the file names start with them
const std::string kDesc = "月度总额说明";

class ResultFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sandbox_ = new zeltest::Sandbox();
    env_ = new zeltest::OdbcEnv(sandbox_->path());
    std::string err;
    ASSERT_TRUE(zeltest::MakeSqliteDb(*sandbox_ / "r.db", R"(
      create table sales(region text, amount integer, note text);
      insert into sales values('C', 30, 'third');
      insert into sales values('x', 99, 'unlisted');
      insert into sales values('a', 10, 'first');
      insert into sales values('A', 11, 'second a');
    )",
                                      &err))
        << err;
    // Rows are stepped one by one, so an error can arise after the first rows.
    env_->AddSqlite("zel_res", *sandbox_ / "r.db", {{"StepAPI", "1"}});
  }
  static void TearDownTestSuite() {
    delete env_;
    delete sandbox_;
  }
  void SetUp() override {
    folder_ = sandbox_->path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder_);
    conn_.Open("DSN=zel_res;UID=;PWD=");
  }

  void Rows(const std::string& item, const std::string& sql) {
    ResultSet rs(conn_, sql);
    zel::WriteResultRows(rs, kDesc, item, kGroup, folder_, mutex_);
  }
  void ReturnRows(const std::string& item, const std::string& sql, int column,
                  const std::string& labels) {
    ResultSet rs(conn_, sql);
    zel::WriteReturnRows(rs, kDesc, item, kGroup, column, labels, folder_, mutex_);
  }
  std::string Data() const { return zeltest::ReadBytes(zel::DataFilePath(folder_, kGroup)); }
  std::string Companion() const {
    return zeltest::ReadBytes(zel::CompanionFilePath(folder_, kGroup));
  }

  // The companion bytes that belong to the given data records.
  static std::string CompanionOf(const std::vector<std::string>& records) {
    std::string out;
    for (const std::string& r : records) out += "\r\nTITLE:" + kDesc + r;
    return out;
  }

  static zeltest::Sandbox* sandbox_;
  static zeltest::OdbcEnv* env_;
  fs::path folder_;
  Connection conn_;
  std::mutex mutex_;
};
zeltest::Sandbox* ResultFiles::sandbox_ = nullptr;
zeltest::OdbcEnv* ResultFiles::env_ = nullptr;

TEST_F(ResultFiles, OneRowIsTitledWithTheItemName) {
  Rows("总额", "select 12, null");
  const std::string record = "\r\n总额                :             12,              0,";
  ASSERT_EQ(record.size(), 2u + 20 + 1 + 16 + 16);
  EXPECT_EQ(Data(), record);
  EXPECT_EQ(Companion(),
            "\r\nTITLE:月度总额说明\r\n总额                :             12,              0,");
  EXPECT_TRUE(fs::exists(folder_ / u8"销售data.txt"));
  EXPECT_TRUE(fs::exists(folder_ / u8"销售databak.txt"));
}

TEST_F(ResultFiles, EveryRowOfALongerResultIsNumbered) {
  Rows("总额", "select amount, note from sales where amount < 50 order by amount");
  const std::vector<std::string> records = {
      "\r\n总额(1)             :             10,          first,",
      "\r\n总额(2)             :             11,       second a,",
      "\r\n总额(3)             :             30,          third,",
  };
  EXPECT_EQ(Data(), records[0] + records[1] + records[2]);
  EXPECT_EQ(Companion(), CompanionOf(records));
}

TEST_F(ResultFiles, ValuesAndTitlesAtTheirWidthLimits) {
  // 21-byte titles keep their first 20 bytes, even inside a double-byte
  // character; the number of a long name is cut the same way.
  Rows("abcdefghijklmnopqrstu", "select ''");
  Rows("a一二三四五六七八九十", "select '123456789012345', '1234567890123456'");
  Rows("name_of_eighteen__", "select 1 union all select 2");
  const std::string cutGbk = std::string("a一二三四五六七八九十").substr(0, 20);
  EXPECT_EQ(Data(),
            "\r\nabcdefghijklmnopqrst:              0,"
            "\r\n" +
                cutGbk +
                ":123456789012345,1234567890123456,"
                "\r\nname_of_eighteen__(1:              1,"
                "\r\nname_of_eighteen__(2:              2,");
}

TEST_F(ResultFiles, NoRowsWriteNothingAndLineFeedsBecomeCrLf) {
  zeltest::WriteBytes(zel::DataFilePath(folder_, kGroup), "");
  Rows("空", "select 1 where 0");
  EXPECT_EQ(Data(), "");
  EXPECT_EQ(Companion(), "");
  Rows("t", "select 'a' || char(10) || 'b'");
  EXPECT_EQ(Data(), "\r\nt                   :" + std::string(12, ' ') + "a\r\nb,");
}

TEST_F(ResultFiles, ReadErrorReachesTheCallerAndKeepsEarlierRecords) {
  ResultSet rs(conn_,
               "with recursive c(i) as (select 1 union all select i + 1 from c where i < 5) "
               "select case when i < 4 then i else json('bad') end from c");
  EXPECT_THROW(zel::WriteResultRows(rs, kDesc, "e", kGroup, folder_, mutex_), zel::DatabaseError);
  // Rows 1 and 2 were written; row 3's record waits for the step that failed.
  EXPECT_EQ(Data(),
            "\r\ne(1)                :              1,"
            "\r\ne(2)                :              2,");
  EXPECT_TRUE(mutex_.try_lock()) << "the mutex must be released";
  mutex_.unlock();
}

TEST_F(ResultFiles, UnopenableFilesLoseTheRowsSilently) {
  fs::create_directories(zel::CompanionFilePath(folder_, kGroup));  // a folder in its place
  Rows("x", "select 1");
  EXPECT_EQ(Data(), "");
  EXPECT_TRUE(mutex_.try_lock());
  mutex_.unlock();
  ResultSet rs(conn_, "select 1");
  zel::WriteResultRows(rs, kDesc, "x", kGroup, folder_ / "missing", mutex_);
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

TEST_F(ResultFiles, ReturnRowsFollowTheConfiguredLabels) {
  // Labels A,B,C against rows for C and A (and an unlisted x): A's row (the
  // first of "a" and "A", letter case ignored) is 1, a zero row for B is 2,
  // C's row is 3, x is dropped.
  ReturnRows("地区", "select region, amount, note from sales order by rowid", 1, "A,B,C,");
  const std::vector<std::string> records = {
      "\r\n地区(1)             :              a,             10,          first,",
      "\r\n地区(2)             :              B,              0,              0,",
      "\r\n地区(3)             :              C,             30,          third,",
  };
  EXPECT_EQ(Data(), records[0] + records[1] + records[2]);
  EXPECT_EQ(Companion(), CompanionOf(records));
}

TEST_F(ResultFiles, ReturnRowLabelCases) {
  struct Case {
    const char* name;
    const char* sql;
    int column;
    std::string labels;
    std::string data;
  };
  const Case cases[] = {
      {"last label without a comma is lost", "select region, amount from sales", 1, "C,B",
       "\r\nr(1)                :              C,             30,"},
      {"one label is still numbered", "select amount, region from sales", 2, "x,",
       "\r\nr(1)                :             99,              x,"},
      {"label column counts from 1", "select note, region from sales", 2, "C,",
       "\r\nr(1)                :          third,              C,"},
      {"no rows at all", "select region, amount from sales where 0", 1, "C,",
       "\r\nr(1)                :              C,              0,"},
      {"label column outside the result", "select region, amount from sales", 3, "C,",
       "\r\nr(1)                :              0,              0,"},
      // A double-byte character whose trail byte is 'A' is not one whose
      // trail byte is 'a': only ASCII letters ignore case.
      {"double-byte characters compare whole", "select '\x81\x41', 5", 1,
       std::string("\x81\x61,\x81\x41,"),
       "\r\nr(1)                :" + std::string(13, ' ') +
           "\x81\x61,              0,"
           "\r\nr(2)                :" +
           std::string(13, ' ') + "\x81\x41,              5,"},
      {"labels are GBK text", "select '华东', 7", 1, "华东,",
       "\r\nr(1)                :           华东,              7,"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove(zel::DataFilePath(folder_, kGroup));
    ReturnRows("r", k.sql, k.column, k.labels);
    EXPECT_EQ(Data(), k.data);
  }
}

TEST_F(ResultFiles, SelectResultChoosesTheWriter) {
  zel::SelectResultItem item;
  item.itemName = "i";
  item.description = kDesc;
  item.groupName = kGroup;
  item.type = 1;
  item.labelColumn = 1;
  item.rowLabels = "C,";
  item.returnRowCount = 0;  // no fixed rows configured: plain rows
  {
    ResultSet rs(conn_, "select region from sales where region = 'C'");
    zel::WriteSelectResult(rs, item, folder_, mutex_);
  }
  item.returnRowCount = 1;
  {
    ResultSet rs(conn_, "select region from sales where region = 'C'");
    zel::WriteSelectResult(rs, item, folder_, mutex_);
  }
  EXPECT_EQ(Data(),
            "\r\ni                   :              C,"
            "\r\ni(1)                :              C,");
}

TEST_F(ResultFiles, ConcurrentWritersNeverInterleaveInsideASelect) {
  // Each select writes more than one output block, so the files see several
  // writes per select and only the mutex keeps the blocks whole.
  constexpr int kThreads = 6, kSelects = 3, kRows = 30000;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        Connection c("DSN=zel_res;UID=;PWD=");
        for (int s = 0; s < kSelects; ++s) {
          ResultSet rs(c,
                       "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                           std::to_string(kRows) + ") select i, " + std::to_string(t * 100 + s) +
                           " from n");
          zel::WriteResultRows(rs, "d" + std::to_string(t), "T" + std::to_string(t), kGroup,
                               folder_, mutex_);
        }
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(failures.load(), 0);

  // Records of a file: the texts after each CR LF that starts one.
  auto split = [](const std::string& bytes, std::string_view start) {
    std::vector<std::string> out;
    std::size_t p = bytes.find(start);
    while (p != std::string::npos) {
      std::size_t next = bytes.find(start, p + start.size());
      out.push_back(bytes.substr(
          p + start.size(), (next == std::string::npos ? bytes.size() : next) - p - start.size()));
      p = next;
    }
    return out;
  };
  const std::vector<std::string> records = split(Data(), "\r\n");
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kThreads * kSelects * kRows));
  // Each select's block runs 1..kRows without a record of another select in between.
  std::map<std::string, int> blocks;
  for (std::size_t r = 0; r < records.size(); r += kRows) {
    const std::string tag = records[r].substr(37);  // the second value: thread and select
    for (int i = 0; i < kRows; ++i) {
      const std::string& rec = records[r + i];
      ASSERT_EQ(rec.substr(37), tag) << "interleaved at record " << r + i;
      const std::size_t open = rec.find('(');
      ASSERT_EQ(rec.substr(open, 2 + std::to_string(i + 1).size()),
                "(" + std::to_string(i + 1) + ")");
    }
    ++blocks[tag];
  }
  EXPECT_EQ(blocks.size(), static_cast<std::size_t>(kThreads * kSelects));
  // The companion holds the same records in the same order, each after its description.
  const std::vector<std::string> companion = split(Companion(), "\r\nTITLE:");
  ASSERT_EQ(companion.size(), records.size());
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::string expect =
        "d" + records[r].substr(1, records[r].find('(') - 1) + "\r\n" + records[r];
    ASSERT_EQ(companion[r], expect) << "record " << r;
  }
}

// ---- FormatResultFile ------------------------------------------------------

class FormatResult : public ::testing::Test {
 protected:
  fs::path Op() const { return sandbox_.path() / u8"销售op.txt"; }
  fs::path Fmt() const { return sandbox_.path() / u8"销售opfmt.txt"; }
  zeltest::Sandbox sandbox_;
};

TEST_F(FormatResult, LabelAndValueWidths) {
  zeltest::WriteBytes(Op(),
                      "总额=12\r\n"
                      "no separator line\r\n"
                      "a_label_longer_than_twenty=3.5\r\n"
                      "k=v=w\r\n"
                      "last=7");
  ASSERT_EQ(zel::FormatResultFile(Op(), '=', 20, 15), 0);
  // A value that ended with a line break stands in 14 characters, the last
  // one (no line break) in 15.
  EXPECT_EQ(zeltest::ReadBytes(Fmt()),
            "总额                =            12\r\n"
            "a_label_longer_than_=           3.5\r\n"
            "k                   =           v=w\r\n"
            "last                =              7\r\n");
  EXPECT_FALSE(fs::exists(Op()));
}

TEST_F(FormatResult, AppendsToAnExistingTargetAndHandlesBareLineFeeds) {
  zeltest::WriteBytes(Fmt(), "old\r\n");
  zeltest::WriteBytes(Op(), "x=1\ny=2\n");
  ASSERT_EQ(zel::FormatResultFile(Op(), '=', 5, 4), 0);
  EXPECT_EQ(zeltest::ReadBytes(Fmt()), "old\r\nx    =  1\r\ny    =  2\r\n");
}

TEST_F(FormatResult, LongPiecesAreCutSafely) {
  // Value part beyond the 100-byte buffer: cut to 99 bytes, never inside a
  // double-byte character; a line beyond 999 bytes is read in pieces.
  std::string value = "1";
  for (int i = 0; i < 60; ++i) value += "数";
  std::string longLine = "L=" + std::string(1200, '9');
  zeltest::WriteBytes(Op(), "v=" + value + "\r\n" + longLine + "=tail\r\n");
  ASSERT_EQ(zel::FormatResultFile(Op(), '=', 20, 15), 0);
  const std::string out = zeltest::ReadBytes(Fmt());
  const std::string cut = "1" + value.substr(1, 98);  // 1 + 49 characters = 99 bytes
  ASSERT_EQ(cut.size(), 99u);
  // The long line is read as 999 bytes and then the rest, which is a line of
  // its own: 203 nines as the label (cut to 20), "tail" as the value.
  EXPECT_EQ(out, "v                   =" + cut + "\r\n" + "L                   =" +
                     std::string(99, '9') + "\r\n" + std::string(20, '9') + "=          tail\r\n");
}

TEST_F(FormatResult, Failures) {
  zeltest::WriteBytes(Op(), "a=1\r\n");
  EXPECT_EQ(zel::FormatResultFile(Op(), '=', 101, 15), -3);
  EXPECT_EQ(zel::FormatResultFile(Op(), '=', 20, 101), -3);
  EXPECT_EQ(zel::FormatResultFile(sandbox_.path() / "noneop.txt", '=', 20, 15), -2);
  EXPECT_FALSE(fs::exists(sandbox_.path() / "noneopfmt.txt"));
  fs::create_directories(Fmt());  // the target cannot be opened
  EXPECT_EQ(zel::FormatResultFile(Op(), '=', 20, 15), -1);
  EXPECT_EQ(zeltest::ReadBytes(Op()), "a=1\r\n") << "the source stays";
  fs::remove(Fmt());
  EXPECT_EQ(zel::FormatResultFile(Op(), '=', 100, 100), 0);
  EXPECT_EQ(zeltest::ReadBytes(Fmt()),
            "a" + std::string(99, ' ') + "=" + std::string(98, ' ') + "1\r\n");
}

}  // namespace
