// GBK-aware scans, fixed-width fields, leading-digit decimals, CR LF text
// files, time texts and the locale boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>

#include "test_support.h"
#include "zel/encoding.h"
#include "zel/fields.h"
#include "zel/gbk.h"
#include "zel/textfile.h"
#include "zel/timetext.h"

namespace {

// 亊 is 81 7E ("~" as trail byte), 亅 81 7C ("|"), 丂 81 40 ("@"), 乗 81 5C ("\").
const std::string kTilde = "亊";
const std::string kBar = "亅";
const std::string kAt = "丂";
const std::string kBackslash = "乗";

TEST(Gbk, TrailBytesAreNotDelimiters) {
  ASSERT_EQ(kTilde, "\x81~");
  ASSERT_EQ(kBar, "\x81|");
  ASSERT_EQ(kAt, "\x81@");
  ASSERT_EQ(kBackslash, "\x81\\");
  const std::string s = "a" + kTilde + "~b" + kBar + "|c" + kAt + "@";
  EXPECT_EQ(zel::GbkFind(s, '~'), 3u);
  EXPECT_EQ(zel::GbkFind(s, '|'), 7u);
  EXPECT_EQ(zel::GbkFind(s, '@'), 11u);
  EXPECT_EQ(zel::GbkFind(s, '~', 4), zel::npos);
  EXPECT_EQ(zel::GbkFindAny(s, "|@"), 7u);
  EXPECT_FALSE(zel::GbkContains(kTilde + kBar + kAt + kBackslash, '~'));
  EXPECT_FALSE(zel::GbkContains(kTilde + kBar + kAt + kBackslash, '\\'));
  EXPECT_TRUE(zel::GbkContains("x~", '~'));

  EXPECT_EQ(zel::GbkSplit(s, '~'), (std::vector<std::string>{"a" + kTilde}));
  EXPECT_EQ(zel::GbkSplit("a" + kAt + "@b@" + kAt, '@', true),
            (std::vector<std::string>{"a" + kAt, "b", kAt}));
  EXPECT_EQ(zel::GbkSplit("x;;y;", ';'), (std::vector<std::string>{"x", "", "y"}));
  EXPECT_EQ(zel::GbkSplit("x;y", ';'), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(zel::GbkSplit("", ';', true).empty());

  std::string r = kTilde + "~" + kBar + "|";
  zel::GbkReplaceChar(r, '~', ' ');
  zel::GbkReplaceChar(r, '|', ':');
  EXPECT_EQ(r, kTilde + " " + kBar + ":");
  EXPECT_EQ(zel::GbkReplaceAll(kTilde + "~~" + kTilde, "~", "\r\n"), kTilde + "\r\n\r\n" + kTilde);
  // "~|" across a character boundary is not found: the "~" is a trail byte.
  EXPECT_EQ(zel::GbkFindStr(kTilde + "|", "~|"), zel::npos);
  EXPECT_EQ(zel::GbkFindStr("a~|", "~|"), 1u);
  EXPECT_EQ(zel::GbkReplaceAll(kTilde + "|", "~|", "X"), kTilde + "|");
  // Without double-byte characters: left to right, never overlapping.
  EXPECT_EQ(zel::GbkReplaceAll("aaa~x~", "aa", "b"), "ba~x~");
  EXPECT_EQ(zel::GbkReplaceAll("x~y~", "~", "\r\n"), "x\r\ny\r\n");
  EXPECT_EQ(zel::GbkReplaceAll("abc", "", "X"), "abc");
  EXPECT_EQ(zel::GbkFindStr("abc", ""), 0u);
}

// A search that starts at `from` agrees with one that walks the text from its
// first byte, wherever from falls: inside a run of lead bytes whose pairing
// depends on the first of them, on a trail byte, past the end.
TEST(Gbk, SearchFromAnyPositionAgreesWithAWalkFromTheStart) {
  auto walked = [](std::string_view s, std::string_view needle, std::size_t from) {
    for (std::size_t i = 0; i < s.size(); i += zel::GbkCharLen(s, i))
      if (i >= from && s.compare(i, needle.size(), needle) == 0) return i;
    return zel::npos;
  };
  const std::string texts[] = {
      "a" + kTilde + "~b" + kBar + "|c" + kAt + "@",
      "\x81\x81\x81~~\x81\x81~|",    // the pairing of a lead run decides
      "\xfe\xfe\xfe\xfe\xfe|\xfe|",  // even and odd runs
      "x\x81\x30~\x81",              // a lead byte without a trail, one at the end
      "\xff~\x80|\x81\xff~",         // bytes that are neither lead nor trail
  };
  for (const std::string& s : texts) {
    for (std::size_t from = 0; from <= s.size() + 1; ++from) {
      SCOPED_TRACE(testing::Message() << "from " << from << " in " << testing::PrintToString(s));
      EXPECT_EQ(zel::GbkFind(s, '~', from), walked(s, "~", from));
      EXPECT_EQ(zel::GbkFind(s, '|', from), walked(s, "|", from));
      std::size_t any = std::min(walked(s, "~", from), walked(s, "|", from));
      EXPECT_EQ(zel::GbkFindAny(s, "~|", from), any);
      EXPECT_EQ(zel::GbkFindStr(s, "~|", from), walked(s, "~|", from));
      EXPECT_EQ(zel::GbkFindStr(s, "\x81~", from), walked(s, "\x81~", from));
    }
  }
}

TEST(Gbk, CharacterLengthsAtTheEdges) {
  EXPECT_EQ(zel::GbkCharLen("\x81", 0), 1u);      // a lead byte at the very end
  EXPECT_EQ(zel::GbkCharLen("\x81\x30", 0), 1u);  // followed by no trail byte
  // Only a lead byte followed by a valid trail byte counts as two. The broken pairs around this
  // line count as one, so a scan goes on with the very next byte.
  EXPECT_EQ(zel::GbkCharLen("\x81\x40", 0), 2u);
  EXPECT_EQ(zel::GbkCharLen("\xFE\xFE", 0), 2u);
  EXPECT_EQ(zel::GbkCharLen("\x80\x40", 0), 1u);  // 0x80 leads nothing
  EXPECT_EQ(zel::GbkCharLen("\x81\xFF", 0), 1u);
  // A broken lead byte does not swallow the delimiter after it.
  EXPECT_EQ(zel::GbkFind("\x81;x", ';'), 1u);
}

TEST(Gbk, AsciiCaseAndTrim) {
  // The last byte, 0x41, is an "A" by value but the trail byte of a character; lowering it to 0x61
  // would turn the character into another one.
  EXPECT_EQ(zel::GbkAsciiLower("SELECT " + std::string("\xC1\x41")), "select \xC1\x41");
  EXPECT_TRUE(zel::AsciiIEquals("North", "NORTH"));
  EXPECT_FALSE(zel::AsciiIEquals("North", "Nort"));
  EXPECT_EQ(zel::Trim("  a b \t"), "a b");
  EXPECT_EQ(zel::Trim(" \t "), "");
  // The second argument is the set of characters to strip, and only the ends are touched.
  EXPECT_EQ(zel::Trim("xxaxx", "x"), "a");
}

TEST(Fields, FitPutAndGet) {
  // The width includes room for a closing zero, so width 4 leaves 3 bytes of text.
  EXPECT_EQ(zel::Fit("abcdef", 4), "abc");
  EXPECT_EQ(zel::Fit("ab", 4), "ab");
  EXPECT_EQ(zel::Fit("abc", 0), "");
  // The explicit length 5 carries the zero into the string; Fit ends the text there although the
  // width would allow more.
  EXPECT_EQ(zel::Fit(std::string("ab\0cd", 5), 10), "ab");
  EXPECT_EQ(zel::Fit("销售", 4), "销\xCA");  // byte-exact: may split a character

  char buf[6];
  // The filler shows which bytes PutField writes and which it leaves alone.
  std::memset(buf, 'x', sizeof buf);
  zel::PutField(buf, 5, "abcdefgh");
  EXPECT_EQ(std::string(buf, 6), std::string("abcd\0x", 6));  // the 6th byte is outside
  zel::PutField(buf, 5, "a");
  // The rest of the field is filled with zeros, so nothing of the earlier "abcd" remains behind
  // the shorter text.
  EXPECT_EQ(std::string(buf, 5), std::string("a\0\0\0\0", 5));
  EXPECT_EQ(zel::GetField(buf, 5), "a");
  const char full[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ(zel::GetField(full, 4), "wxyz");  // no zero: all width bytes
}

TEST(Fields, LeadingInt) {
  // Leading blanks and one sign are accepted, reading stops at the first other character, and no
  // digits give 0. Values beyond the range are held at its ends: 2147483648, one above INT_MAX,
  // still gives INT_MAX.
  const std::vector<std::pair<std::string, int>> cases = {
      {"12", 12},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"  7", 7},
      {"\t8", 8},
      {"-5", -5},
      {"+6", 6},
      {"-", 0},
      {"3.9", 3},
      {"0012", 12},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999999999999", INT_MIN},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(zel::LeadingInt(text), value);
  }
  EXPECT_EQ(zel::LeadingLong("9000000000"), 9000000000LL);
}

TEST(Fields, LeadingLongSaturatesAtTheEndsOfItsRange) {
  EXPECT_EQ(zel::LeadingLong("9223372036854775807"), LLONG_MAX);
  // This value lies 7 below the maximum and shares all digits but the last with it, so it fails if
  // the overflow check strikes one digit too early.
  EXPECT_EQ(zel::LeadingLong("9223372036854775800"), 9223372036854775800LL);
  EXPECT_EQ(zel::LeadingLong("99999999999999999999"), LLONG_MAX);
  // The bound admits both LLONG_MIN and -LLONG_MAX, which differ by one.
  EXPECT_LE(zel::LeadingLong("-99999999999999999999"), -LLONG_MAX);
}

TEST(TextFile, CrLfAndLines) {
  EXPECT_EQ(zel::ToCrLf("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(zel::ToCrLf("\n\n"), "\r\n\r\n");
  EXPECT_EQ(zel::ToCrLf("no breaks"), "no breaks");
  EXPECT_EQ(zel::ToCrLf(kTilde + "\n"), kTilde + "\r\n");
  EXPECT_EQ(zel::SplitLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(zel::SplitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(zel::SplitLines("").empty());
  // A lone CR is a byte of its line; SplitLines drops one that ends the text.
  EXPECT_EQ(zel::SplitLines("a\rb\r"), (std::vector<std::string>{"a\rb"}));
  const zel::TextLine last = zel::LineAt("a\r\nb\r", 3);
  EXPECT_EQ(last.text, "b\r");
  EXPECT_FALSE(last.ended);
  EXPECT_EQ(last.next, 5u);
}

TEST(TextFile, WritesReplacesAndAppends) {
  zeltest::Sandbox box;
  auto f = box.path() / "t.txt";
  ASSERT_TRUE(zel::WriteTextFile(f, "a\nb\n"));
  EXPECT_EQ(zeltest::ReadBytes(f), "a\r\nb\r\n");
  ASSERT_TRUE(zel::AppendTextFile(f, "c\n"));
  EXPECT_EQ(zeltest::ReadBytes(f), "a\r\nb\r\nc\r\n");
  // Unlike the two text functions above, this one must not convert line ends. The length 4 is
  // given because the text contains a zero byte.
  ASSERT_TRUE(zel::ReplaceFileAtomically(f, std::string("x\n\0y", 4)));
  EXPECT_EQ(zeltest::ReadBytes(f), std::string("x\n\0y", 4));  // bytes exactly
  std::string back;
  ASSERT_TRUE(zel::ReadWholeFile(f, back));
  EXPECT_EQ(back.size(), 4u);
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(box.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // no temporary file left
  // A missing folder is reported as failure for both kinds of writing; it is not created.
  EXPECT_FALSE(zel::ReplaceFileAtomically(box.path() / "no" / "t.txt", "x"));
  EXPECT_FALSE(zel::AppendTextFile(box.path() / "no" / "t.txt", "x"));
  EXPECT_FALSE(zel::ReadWholeFile(box.path() / "absent", back));
}

TEST(TimeText, FourteenDigits) {
  // tm_year counts from 1900 and tm_mon from 0, so 2 means March. With tm_isdst at -1 mktime
  // itself finds out whether summer time applies, and since it reads local time, TimeText has to
  // give local time too.
  std::tm t{};
  t.tm_year = 2002 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);
  EXPECT_EQ(zel::TimeText(when), "20020303090503");
  EXPECT_TRUE(zel::IsTimeText(zel::TimeTextNow()));
  // Thirteen digits are one too few; the next text has the right length but ends in a letter.
  EXPECT_FALSE(zel::IsTimeText("2002030309050"));
  EXPECT_FALSE(zel::IsTimeText("2002030309050x"));
}

TEST(Encoding, LocaleBoundary) {
  // The tests run in a UTF-8 or C locale; both read as UTF-8 here.
  EXPECT_EQ(zel::LocaleToGbk("\xE9\x94\x80\xE5\x94\xAE"), "销售");  // UTF-8 "销售"
  EXPECT_EQ(zel::GbkToLocale("销售"), "\xE9\x94\x80\xE5\x94\xAE");
  EXPECT_EQ(zel::LocaleToGbk("abc"), "abc");
  EXPECT_EQ(zel::LocaleToGbk(""), "");
}

// The codec kept open for many texts gives the one-off conversions' bytes,
// except that it refuses a UTF-8 text GBK cannot hold where they write "?".
TEST(Encoding, CodecAgreesWithTheOneOffConversions) {
  struct Case {
    std::string utf8, gbk;  // gbk: what Utf8ToGbk gives
    bool fits;              // GBK holds every character
  };
  const Case cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {"\xE9\x94\x80\xE5\x94\xAE 1", "销售 1", true},
      {"a\xF0\x9F\x98\x80"
       "b",
       "a????b", false},            // an emoji: four bytes GBK lacks
      {"x\xE2\x82", "x??", false},  // cut off inside a character
      {"\xFF", "?", false},         // no UTF-8 at all
  };
  zel::GbkUtf8Codec codec;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(zel::Utf8ToGbk(c.utf8), c.gbk);
    std::string gbk;
    EXPECT_EQ(codec.ToGbk(c.utf8, gbk), c.fits);
    if (c.fits) {
      EXPECT_EQ(gbk, c.gbk);
    }
  }
  // GBK to UTF-8: broken bytes become "?" both ways.
  for (const std::string& gbk : {std::string("销售"),
                                 std::string("a\xFF"
                                             "b"),
                                 std::string("\x81"), std::string("\xB0\xA1\x81")}) {
    SCOPED_TRACE(gbk);
    EXPECT_EQ(codec.ToUtf8(gbk), zel::GbkToUtf8(gbk));
  }
  EXPECT_EQ(codec.ToUtf8("a\xFF"
                         "b"),
            "a?b");
  EXPECT_EQ(codec.ToUtf8("\xB0\xA1\x81"), "\xE5\x95\x8A?");  // 啊, then a lone lead byte
}

}  // namespace
