// Reading values out of fetched result files, and the text result layout.
#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"
#include "zel/client/bstr.h"
#include "zel/client/result_files.h"

namespace fs = std::filesystem;
using namespace zel::client;

namespace {

// One data record as the run engine writes it: CR LF, the title cut or padded
// to 20 bytes, ":", each value right-aligned to 15 and followed by ",".
std::string Record(const std::string& title, const std::vector<std::string>& values) {
  std::string t = title.substr(0, 20);
  t.resize(20, ' ');
  std::string r = "\r\n" + t + ":";
  for (const std::string& v : values) {
    r += std::string(v.size() < 15 ? 15 - v.size() : 0, ' ') + v + ",";
  }
  return r;
}

// A label line of a formula result file: label padded to 20, "=", the value
// right-aligned in 14, CR LF.
std::string OpLine(const std::string& label, const std::string& value) {
  std::string l = label.substr(0, 20);
  l.resize(20, ' ');
  return l + "=" + std::string(14 - value.size(), ' ') + value + "\r\n";
}

class ClientResultFilesTest : public ::testing::Test {
 protected:
  zeltest::Sandbox box_;
};

TEST_F(ClientResultFilesTest, ItemTextFindsTheItemItsRowAndColumn) {
  std::vector<std::string> wide;
  for (int i = 1; i <= 80; ++i) wide.push_back("v" + std::to_string(i));
  // The longer name comes first: a prefix match would answer with its values.
  const std::string data = Record("d20", {"2000", "2001"}) + Record("d2", {"12", "0"}) +
                           Record("总额(1)", {"1", "甲"}) + Record("总额(2)", {"2", "乙"}) +
                           Record("总额(3)", {"3", "丙"}) +
                           Record("abcdefghijklmno(100)", {"hundred"}) + Record("wide", wide);
  ASSERT_EQ(Record("总额", {"12", ""}).size(), 2 + 20 + 1 + 16 * 2);
  const fs::path file = box_.path() / "电信网间结算datafmt.txt";
  zeltest::WriteBytes(file, data);

  struct Case {
    std::string item;
    int row, column;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"d2", 1, 1, "12"},     {"d2", 1, 2, "0"},
      {"d20", 1, 2, "2001"},  {"d2", 2, 1, ""},  // row 2 of a one-row Item
      {"d2", 1, 3, ""},                          // no third value
      {"d2", 0, 1, ""},       {"d2", 1, 0, ""},
      {"d", 1, 1, ""},        {"总额", 2, 2, "乙"},
      {"总额", 3, 1, "3"},    {"总额", 4, 1, ""},
      {"总额", 1, 1, "1"},    {"abcdefghijklmno", 100, 1, "hundred"},
      {"wide", 1, 80, "v80"},  // a line far longer than any fixed buffer
      {"missing", 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item + " row " + std::to_string(c.row) + " column " + std::to_string(c.column));
    EXPECT_EQ(ReadItemText(file, c.item, c.row, c.column), c.expected);
  }
  EXPECT_EQ(ReadItemText(box_.path() / "absent.txt", "d2", 1, 1), "");
}

TEST_F(ClientResultFilesTest, OpResultTakesTheLastLineOfTheName) {
  const fs::path file = box_.path() / "opfmt.txt";
  // The last line has no line break, so its value stands in 15 characters.
  zeltest::WriteBytes(file, OpLine("n10", "1.5") + OpLine("n11", "7") + OpLine("营业收入", "88") +
                                "no separator here\r\n" + OpLine("n10", "2.25") +
                                "n12                 =          a=b");
  EXPECT_EQ(ReadOpResult(file, "n10"), "2.25");
  EXPECT_EQ(ReadOpResult(file, "n11"), "7");
  EXPECT_EQ(ReadOpResult(file, "营业收入"), "88");
  EXPECT_EQ(ReadOpResult(file, "n12"), "a=b");
  EXPECT_EQ(ReadOpResult(file, "n1"), "");
  EXPECT_EQ(ReadOpResult(box_.path() / "absent.txt", "n10"), "");
}

TEST(ClientTextResultTest, LayoutIsLengthBytesAndTwoZeros) {
  struct Case {
    std::string text;
    std::uint32_t length;
  };
  for (const Case& c : std::vector<Case>{{"", 0}, {"ab", 2}, {"abc", 4}, {"电信", 4}}) {
    SCOPED_TRACE(c.text);
    char* b = BstrAlloc(c.text);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(BstrByteLength(b), c.length);
    std::uint32_t prefix;
    std::memcpy(&prefix, b - 4, 4);
    EXPECT_EQ(prefix, c.length);
    std::string expected = c.text;
    expected.resize(c.length + 2, '\0');
    EXPECT_EQ(std::string(b, c.length + 2), expected);
    EXPECT_STREQ(b, c.text.c_str());
    BstrFree(b);
  }
  // A text ends at its first zero byte, as a zero-filled buffer does.
  char* b = BstrAlloc(std::string("ab\0cd", 5));
  EXPECT_EQ(BstrByteLength(b), 2u);
  BstrFree(b);
  BstrFree(nullptr);
  EXPECT_EQ(BstrByteLength(nullptr), 0u);
}

}  // namespace
