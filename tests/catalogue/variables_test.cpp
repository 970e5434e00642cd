// Variables: the storage text in zel.ini, the name, description and value
// rules with their messages, and GBK descriptions kept whole.
#include <gtest/gtest.h>

#include "recording_port.h"
#include "test_support.h"
#include "zel/catalogue/home.h"
#include "zel/catalogue/variables.h"

namespace {

using zel::Variable;
using zel::VariableList;

TEST(Variables, StorageTextRoundTrip) {
  VariableList list;
  zeltest::RecordingPort port;
  ASSERT_TRUE(zel::AddVariable(list, port, "a", '0', "first"));
  ASSERT_TRUE(zel::AddVariable(list, port, "b", '1', "second"));
  // Each Variable is stored as name, type and description, each closed by "@", and the definition
  // is closed by "~". Type '0' is a string and '1' a number.
  EXPECT_EQ(list.StorageText(), "a@0@first@~b@1@second@~");

  VariableList back;
  back.FromStorageText(list.StorageText());
  ASSERT_EQ(back.Count(), 2u);
  EXPECT_EQ(back.At(0)->name, "a");
  EXPECT_TRUE(back.At(0)->IsString());
  EXPECT_EQ(back.At(0)->description, "first");
  EXPECT_EQ(back.At(1)->name, "b");
  EXPECT_FALSE(back.At(1)->IsString());
  EXPECT_EQ(back.At(1)->description, "second");
  // Values are not part of the storage text, so a loaded Variable starts with an empty one.
  EXPECT_EQ(back.At(1)->value, "");

  VariableList empty;
  EXPECT_EQ(empty.StorageText(), "");
}

TEST(Variables, GbkDescriptionsWithDelimiterTrailBytesSurvive) {
  // 亊 is 81 7E ("~" as trail byte), 亅 81 7C ("|"), 丂 81 40 ("@").
  const std::string desc = "年份亊亅丂说明";
  // These two checks make sure the literals are compiled to GBK bytes. In UTF-8 the characters
  // would have no "~" or "@" byte, and the rest of the test would pass without testing the case it
  // is for.
  ASSERT_EQ(std::string("亊").substr(1), "~");
  ASSERT_EQ(std::string("丂").substr(1), "@");
  VariableList list;
  zeltest::RecordingPort port;
  ASSERT_TRUE(zel::AddVariable(list, port, "year", '1', desc));
  ASSERT_TRUE(zel::AddVariable(list, port, "region", '0', "丂"));
  EXPECT_EQ(list.StorageText(), "year@1@" + desc + "@~region@0@丂@~");

  zeltest::Sandbox box;
  zel::Home home(box.path());
  // The file starts without a [variable] section, so saving has to create it, and has to place it
  // ahead of the "end global!" line, which stays last.
  zeltest::WriteBytes(home.SettingsFile(), "[global]\r\ngroupcount=0\r\nend global!\r\n\r\n");
  zel::SaveVariables(home, list);
  EXPECT_EQ(zeltest::ReadBytes(home.SettingsFile()),
            "[global]\r\ngroupcount=0\r\n[variable]\r\nvar=year@1@" + desc +
                "@~region@0@丂@~\r\nend global!\r\n\r\n");
  VariableList back;
  // Reading has to step over whole GBK characters. A split at plain bytes would end the first
  // description inside 亊, at its trail byte "~".
  zel::LoadVariables(home, back);
  ASSERT_EQ(back.Count(), 2u);
  EXPECT_EQ(back.At(0)->description, desc);
  EXPECT_EQ(back.At(1)->name, "region");
  EXPECT_EQ(back.At(1)->description, "丂");
}

TEST(Variables, LoadingToleratesOddTexts) {
  struct Case {
    std::string text;
    std::string reread;  // the storage text of what was loaded
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"a@0@d@extra@fields@~", "a@0@d@~"},                  // further fields ignored
      {"a@0@d@~tail@1@x@", "a@0@d@~"},                      // text after the last "~" ignored
      {"a@0@d~b@1@e@~", "a@0@d@~b@1@e@~"},                  // a last field without its "@"
      {"~~a@0@d@~", "a@0@d@~"},                             // empty pieces name nothing
      {"abcdefghijklmnopq@0@d@~", "abcdefghijklmn@0@d@~"},  // cut to 14 bytes
      {"n@@d@~", "n@1@d@~"},                                // no type character: a number
      {"n@0~", "n@0@@~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VariableList list;
    // Each text is loaded into a fresh list and written out again, so one comparison covers the
    // count, names, types and descriptions. For example "a@0@d~b@1@e@~" gives two Variables, and
    // the first gets back the "@" it lacked.
    list.FromStorageText(c.text);
    EXPECT_EQ(list.StorageText(), c.reread);
  }
  std::string many;
  // 25 definitions are offered and the list takes the first 20, v0 to v19. The surplus is dropped
  // without an error.
  for (int i = 0; i < 25; ++i) many += "v" + std::to_string(i) + "@0@d@~";
  VariableList list;
  list.FromStorageText(many);
  EXPECT_EQ(list.Count(), 20u);
  EXPECT_EQ(list.At(19)->name, "v19");

  std::string longDesc(150, 'd');
  // The same list is used again: loading replaces the 20 entries, so index 0 is now "a". Its
  // description of 150 bytes is cut to 99.
  list.FromStorageText("a@0@" + longDesc + "@~");
  EXPECT_EQ(list.At(0)->description, std::string(99, 'd'));
}

TEST(Variables, MissingSectionOrFileGivesAnEmptyList) {
  zeltest::Sandbox box;
  zel::Home home(box.path());
  VariableList list;
  // Filled beforehand, so that the 0 below shows that loading empties the list even when there is
  // no file to read.
  list.FromStorageText("a@0@x@~");
  zel::LoadVariables(home, list);  // no zel.ini at all
  EXPECT_EQ(list.Count(), 0u);
  zeltest::WriteBytes(home.SettingsFile(), "[global]\r\nend global!\r\n\r\n");
  zel::LoadVariables(home, list);
  EXPECT_EQ(list.Count(), 0u);

  // A var line beyond 4999 bytes is read up to there: the definition cut at
  // that point has no "~" and is dropped, those before it stay (their long
  // descriptions cut to 99 bytes).
  std::string var;
  for (int i = 0; i < 10; ++i)
    var += "v" + std::to_string(i) + "@0@" + std::string(600, 'd') + "@~";
  // One definition is 5 bytes of "v0@0@", 600 of description and 2 of "@~", 607 in all. Eight take
  // 4856 bytes; the ninth would end at 5463, past the limit, so v7 is the last one kept.
  ASSERT_EQ(var.size(), 6070u);  // 607 bytes each: 8 fit into 4999
  zeltest::WriteBytes(home.SettingsFile(), "[variable]\r\nvar=" + var + "\r\nend global!\r\n\r\n");
  zel::LoadVariables(home, list);
  ASSERT_EQ(list.Count(), 8u);
  EXPECT_EQ(list.At(7)->name, "v7");
  EXPECT_EQ(list.At(7)->description, std::string(99, 'd'));
}

TEST(Variables, NameCheck) {
  // The cases show the rule: 1 to 14 bytes, with ASCII letters, digits and "_" accepted. GBK
  // letters are refused, and so are the delimiters of the storage text.
  const std::vector<std::pair<std::string, int>> cases = {
      {"sales_2002", 0},
      {"A", 0},
      {"_", 0},
      {std::string(14, 'n'), 0},
      {std::string(15, 'n'), -1},
      {"", -1},
      {"sales-2002", -1},
      {"销售", -1},
      {"a b", -1},
      {"a@b", -1},
      {"a~", -1},
      {"a;", -1},
      {"a.b", -1},
  };
  for (const auto& [name, code] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(zel::CheckVariableName(name), code);
  }
}

TEST(Variables, AddVariableRefusalsInOrder) {
  struct Case {
    std::string name;
    std::string description;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"sales-2002", "x", "非法变量名!"},
      {"销售", "x", "非法变量名!"},
      {std::string(15, 'v'), "x", "非法变量名!"},
      {"year", "x", "存在同名变量!"},
      {"bad-name", "a~b", "非法变量名!"},  // the name is checked first
      {"year", "a~b", "存在同名变量!"},    // then the duplicate
      {"d1", "a~b", "变量说明中存在非法字符!"},
      {"d2", "a@b", "变量说明中存在非法字符!"},
      {"d3", "a;b", "变量说明中存在非法字符!"},
      {"d4", std::string(100, 'x'), "变量说明中存在非法字符!"},
      {"d5", std::string(99, 'x'), ""},
      {"d6", "亊亅丂", ""},  // trail bytes are no delimiters
  };
  VariableList list;
  zeltest::RecordingPort port;
  // Puts "year" in the list, so that the duplicate cases have something to collide with.
  ASSERT_TRUE(zel::AddVariable(list, port, "year", '1', "年份"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.description);
    // After clearing, Last() is empty unless this call shows a message, so an empty expected
    // message means "added in silence".
    port.Clear();
    std::size_t before = list.Count();
    bool added = zel::AddVariable(list, port, c.name, '0', c.description);
    EXPECT_EQ(port.Last(), c.message);
    EXPECT_EQ(added, c.message.empty());
    // A refusal must leave the list as it was, not merely return false.
    EXPECT_EQ(list.Count(), before + (added ? 1 : 0));
  }
}

TEST(Variables, ListHoldsTwentyAndFindsExactNames) {
  VariableList list;
  zeltest::RecordingPort port;
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(zel::AddVariable(list, port, "v" + std::to_string(i), '0', ""));
  port.Clear();
  EXPECT_FALSE(zel::AddVariable(list, port, "v20", '0', ""));
  EXPECT_FALSE(port.Last().empty());
  EXPECT_EQ(list.Count(), 20u);
  Variable extra;
  extra.name = "x";
  // Append keeps the limit of 20 by itself, with -1 and no message; AddVariable is the one that
  // tells the user.
  EXPECT_EQ(list.Append(extra), -1);

  EXPECT_NE(list.Find("v3"), nullptr);
  EXPECT_EQ(list.Find("V3"), nullptr);  // case-sensitive
  EXPECT_EQ(list.Find("v"), nullptr);
  EXPECT_TRUE(zel::DeleteVariable(list, "v3"));
  EXPECT_FALSE(zel::DeleteVariable(list, "v3"));
  EXPECT_EQ(list.Count(), 19u);
  // Deleting closes the gap: v4 moves from index 4 to 3. With 19 entries left the last index is
  // 18, so At(19) gives a null pointer.
  EXPECT_EQ(list.At(3)->name, "v4");
  EXPECT_EQ(list.At(19), nullptr);
}

// CheckVariableValue both checks and stores: an empty message means the value was taken over, any
// other leaves the Variable's old value in place.
TEST(Variables, ValueRules) {
  Variable num;
  num.name = "n";
  num.type = '1';
  Variable str;
  str.name = "s";
  str.type = '0';
  struct Case {
    Variable* v;
    std::string value;
    std::string message;
  };
  // A number may hold digits and one point, without sign, exponent or space; empty text and a lone
  // "." pass. Both types take at most 19 bytes. A string must not contain a quote or ";".
  const std::vector<Case> cases = {
      {&num, "3.5", ""},
      {&num, "2002", ""},
      {&num, "", ""},
      {&num, ".", ""},
      {&num, "3.5.1", "非法数字!"},
      {&num, "-2", "非法数字!"},
      {&num, "1e5", "非法数字!"},
      {&num, "1 2", "非法数字!"},
      {&num, std::string(19, '9'), ""},
      {&num, std::string(20, '9'), "值超长!"},
      {&str, "O'Brien", "含非法字符!"},
      {&str, "a;b", "含非法字符!"},
      {&str, "north", ""},
      {&str, "华北", ""},
      {&str, std::string(19, 's'), ""},
      {&str, std::string(20, 's'), "值超长!"},
      {&str, std::string(20, '\''), "值超长!"},  // length is checked first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Reset for each case, because the cases share two Variables and an accepted value would
    // otherwise stay for the next one.
    c.v->value = "previous";
    EXPECT_EQ(zel::CheckVariableValue(*c.v, c.value), c.message);
    EXPECT_EQ(c.v->value, c.message.empty() ? c.value : "previous");
  }
}

TEST(Variables, ConsoleValueList) {
  // The fields are name, type, description and value, in that order. The console text shows the
  // name and value only.
  Variable a{"year", '1', "年份", "2002"};
  Variable b{"region", '0', "地区", "north"};
  EXPECT_EQ(zel::ConsoleValueListText({&a, &b}), "[Var List]\nyear:2002\nregion:north\n");
  EXPECT_EQ(zel::ConsoleValueListText({}), "[Var List]\n");
}

}  // namespace
