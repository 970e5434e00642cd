// The profile-file layer: look-ups by section and key, and writes that keep
// every other line byte for byte, add keys after a section's last key and
// new sections before the marker line.
#include <gtest/gtest.h>

#include "test_support.h"
#include "zel/gbk.h"
#include "zel/profile.h"

namespace {

using zel::Profile;

const std::string kFile =
    "; comment line\r\n"
    "[Global]\r\n"
    "groupcount=2\r\n"
    "  threadcount = 5  \r\n"
    "title=销售亊报表\r\n"
    "\r\n"
    "[net]\r\n"
    "port=7612\r\n"
    "port=9999\r\n"
    "odd line without equals\r\n"
    "end global!\r\n"
    "\r\n"
    "[group0]\r\n"
    "group_name=甲\r\n"
    "[global]\r\n"
    "late=1\r\n";

TEST(Profile, LooksUpKeysBySectionAndKey) {
  Profile p;
  p.Parse(kFile);
  EXPECT_EQ(p.Get("global", "groupcount"), "2");
  EXPECT_EQ(p.Get("GLOBAL", "GroupCount"), "2");   // ASCII names ignore case
  EXPECT_EQ(p.Get("global", "threadcount"), "5");  // surrounding spaces ignored
  EXPECT_EQ(p.Get("global", "title"), "销售亊报表");
  EXPECT_EQ(p.Get("global", "title", "", 5), "销售");  // cut to width - 1 bytes
  EXPECT_EQ(p.Get("global", "missing", "def"), "def");
  EXPECT_EQ(p.Get("global", "missing", "default", 4), "def");
  EXPECT_EQ(p.Get("net", "port"), "7612");         // the first key wins
  EXPECT_EQ(p.Get("group0", "group_name"), "甲");  // found after the marker too
  EXPECT_EQ(p.Get("global", "late"), "");          // only the first section of a name counts
  EXPECT_EQ(p.Get("none", "port", "x"), "x");
  EXPECT_TRUE(p.Has("net", "port"));
  EXPECT_FALSE(p.Has("net", "odd line without equals"));
}

TEST(Profile, IntegersReadByLeadingDigitsElseTheDefault) {
  Profile p;
  p.Parse("[s]\r\na=12\r\nb=7x\r\nc=abc\r\nd=\r\ne=-3\r\nf= 42\r\ng=+8\r\nh=-\r\n");
  EXPECT_EQ(p.GetInt("s", "a", 9), 12);
  EXPECT_EQ(p.GetInt("s", "b", 9), 7);
  EXPECT_EQ(p.GetInt("s", "c", 9), 9);
  EXPECT_EQ(p.GetInt("s", "d", 9), 9);
  EXPECT_EQ(p.GetInt("s", "e", 9), -3);
  EXPECT_EQ(p.GetInt("s", "f", 9), 42);
  EXPECT_EQ(p.GetInt("s", "g", 9), 8);
  EXPECT_EQ(p.GetInt("s", "h", 9), 9);
  EXPECT_EQ(p.GetInt("s", "missing", 9), 9);
}

TEST(Profile, SetChangesOnlyItsLine) {
  Profile p;
  p.Parse(kFile);
  p.Set("global", "threadcount", "6");
  std::string expected = kFile;
  expected.replace(expected.find("  threadcount = 5  "), 19, "threadcount=6");
  EXPECT_EQ(p.Text(), expected);
  // The key keeps the spelling it has in the file, whatever the caller's.
  Profile q;
  q.Parse("[Net]\r\nPort = 7000\r\n");
  q.Set("net", "port", "8000");
  EXPECT_EQ(q.Text(), "[Net]\r\nPort=8000\r\n");
}

TEST(Profile, TextWithoutAFinalLineEndComesBackByteForByte) {
  for (const std::string text :
       {"[a]\r\nk=v\r", "[a]\r\nk=v", "[a]\r\nk=v\r\r", "[a]\r\nk=v\r\n"}) {
    SCOPED_TRACE(text.size());
    Profile p;
    p.Parse(text);
    if (text.find("\r\r") == std::string::npos) {
      EXPECT_EQ(p.Get("a", "k"), "v");
    }
    EXPECT_EQ(p.Text(), text) << "nothing is lost in a save";
    Profile again;
    again.Parse(p.Text());
    EXPECT_EQ(again.Text(), text);
  }
}

TEST(Gbk, SplitKeepsDoubleByteCharactersWhole) {
  // 0x81 0x7C is one character whose trail byte is "|".
  const std::string text = "a|\x81\x7C|b||tail";
  EXPECT_EQ(zel::GbkSplit(text, '|'), (std::vector<std::string>{"a", "\x81\x7C", "b", ""}));
  EXPECT_EQ(zel::GbkSplit(text, '|', true),
            (std::vector<std::string>{"a", "\x81\x7C", "b", "", "tail"}));
}

TEST(Profile, SetAddsKeysAfterTheLastKeyAndSectionsBeforeTheMarker) {
  Profile p;
  p.Parse(kFile);
  p.Set("global", "locked", "1");       // after title=, before the empty line
  p.Set("variable", "var", "a@0@x@~");  // a new section before "end global!"
  p.Set("net", "maxcon", "5");          // after the last key line of [net]
  std::string expected =
      "; comment line\r\n"
      "[Global]\r\n"
      "groupcount=2\r\n"
      "  threadcount = 5  \r\n"
      "title=销售亊报表\r\n"
      "locked=1\r\n"
      "\r\n"
      "[net]\r\n"
      "port=7612\r\n"
      "port=9999\r\n"
      "maxcon=5\r\n"
      "odd line without equals\r\n"
      "[variable]\r\n"
      "var=a@0@x@~\r\n"
      "end global!\r\n"
      "\r\n"
      "[group0]\r\n"
      "group_name=甲\r\n"
      "[global]\r\n"
      "late=1\r\n";
  EXPECT_EQ(p.Text(), expected);

  // Without a marker a new section goes to the end; a last line without its
  // line end gets one.
  Profile q;
  q.Parse("[a]\r\nx=1");
  q.Set("b", "y", "2");
  EXPECT_EQ(q.Text(), "[a]\r\nx=1\r\n[b]\r\ny=2\r\n");
  Profile r;
  r.Parse("[a]\r\nx=1\r\n");
  r.Set("b", "y", "2", "");
  EXPECT_EQ(r.Text(), "[a]\r\nx=1\r\n[b]\r\ny=2\r\n");
  Profile empty;
  empty.Set("global", "k", "v");
  EXPECT_EQ(empty.Text(), "[global]\r\nk=v\r\n");
}

TEST(Profile, FileFunctionsReadAndUpdateTheFile) {
  zeltest::Sandbox box;
  auto f = box.path() / "zel.ini";
  EXPECT_EQ(zel::ReadProfileString(f, "global", "k", "def", 100), "def");  // no file
  EXPECT_EQ(zel::ReadProfileInt(f, "global", "k", 4), 4);
  ASSERT_TRUE(zel::WriteProfileString(f, "global", "k", "12"));  // a missing file is made
  EXPECT_EQ(zeltest::ReadBytes(f), "[global]\r\nk=12\r\n");
  zeltest::WriteBytes(f, kFile);
  ASSERT_TRUE(zel::WriteProfileString(f, "net", "port", "8000"));
  std::string expected = kFile;
  expected.replace(expected.find("port=7612"), 9, "port=8000");
  EXPECT_EQ(zeltest::ReadBytes(f), expected);
  EXPECT_EQ(zel::ReadProfileInt(f, "net", "port", 0), 8000);
  EXPECT_FALSE(zel::WriteProfileString(box.path() / "no" / "dir.ini", "a", "b", "c"));

  Profile p;
  EXPECT_TRUE(p.Load(f));
  p.Set("global", "groupcount", "3");
  ASSERT_TRUE(p.Save());
  EXPECT_EQ(zel::ReadProfileInt(f, "global", "groupcount", 0), 3);
  Profile missing;
  EXPECT_FALSE(missing.Load(box.path() / "absent.ini"));
  EXPECT_EQ(missing.Text(), "");
}

}  // namespace
