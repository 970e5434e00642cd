// SQL text operations: comment stripping, the one-line check form, the
// statement check, Variable references and substitution, GBK safety.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zel/engine/run_engine.h"
#include "zel/engine/sqltext.h"

namespace {

using zel::CheckSql;
using zel::ExtractVariableNames;
using zel::FlattenSql;
using zel::StripSqlComments;
using zel::SubstituteCurrentValues;
using zel::SubstituteResult;
using zel::SubstituteVariables;

// GBK characters whose trail byte equals an ASCII delimiter.
const std::string kTrailTilde = "\x81\x7E";
const std::string kTrailBar = "\x81\x7C";
const std::string kTrailAt = "\x81\x40";
const std::string kTrailOpen = "\x81\x7B";
const std::string kTrailClose = "\x81\x7D";

// The types decide how a value is put in: x, year, ab and abc have type '1' and come out bare,
// while s and region have type '0' and come out in quotes. ab is a prefix of abc on purpose, for
// the row where one name is replaced inside the other.
zel::VariableList TestVariables() {
  zel::VariableList vars;
  for (auto [name, type] : std::vector<std::pair<const char*, char>>{
           {"x", '1'}, {"s", '0'}, {"year", '1'}, {"ab", '1'}, {"abc", '1'}, {"region", '0'}}) {
    zel::Variable v;
    v.name = name;
    v.type = type;
    // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
    // returns void.
    EXPECT_EQ(vars.Append(v), 0);
  }
  return vars;
}

// A positive result is the column count, the commas before the first "from" plus one. Commas
// inside parentheses count too, so "a,max(b,c)" gives 3. 0 means accepted statements without a
// select, -1 blank text or no ";" at all, -2 a statement that is not recognised, -3 a second
// select. A keyword followed by a tab or a line break also gives -2, and so does the empty
// statement in ";;".
TEST(CheckSql, Cases) {
  struct Case {
    std::string sql;
    int expected;
  };
  const std::vector<Case> cases = {
      {"select a from t; select b from t;", -3},
      {"insert into t values(1);select a from t;select b from t;", -3},
      {"select\ta from t;", -2},
      {"select\r\na from t;", -2},
      {"select a,max(b,c) from t;", 3},
      {"SELECT A, B FROM T;", 2},
      {"  \r\n select a, b from t ;  \r\n", 2},
      {"select * from t;", 1},
      {"select 1, 2;", 2},  // no "from": the commas up to the end count
      {"commit;", 0},
      {"insert into t values(1);", 0},
      {"update t set a=1;delete from t;drop table u;drop view v;", 0},
      {"create table t(a int);truncate table t;rollback;rename t to u;", 0},
      {"insert into t values(1);select a,b from t;commit;", 2},
      {"Select * from t", -1},
      {"commit", -1},
      {"", -1},
      {"  \r\n ", -1},
      {"grant all on t to u;", -2},
      {"drop index i;", -2},
      {"select a from t;;", -2},
      {"select a from t; garbage", -2},
      // The first "from" at a character boundary: "\xB0f" is one character.
      {"select a\xB0"
       "from,b from t;",
       2},
      {"select 列一,列二,列三 from 表;", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckSql(c.sql), c.expected) << c.sql;
}

// Each comment goes together with its line end and leaves one space, so "a " before it makes two
// spaces in the result. Quotes give no protection: in '//x' the cut runs from the slashes to the
// end of the text and takes the closing quote with it.
TEST(StripSqlComments, RemovesEveryCommentUpToItsLineEnd) {
  std::string s = "select a // first\r\nfrom t // first\r\nwhere b = '//x'";
  StripSqlComments(s);
  EXPECT_EQ(s, "select a  from t  where b = ' ");

  // With no line end to stop at, the comment reaches the end of the text, and one space remains
  // rather than an empty string.
  std::string only = "// only a comment";
  StripSqlComments(only);
  EXPECT_EQ(only, " ");
}

// Line breaks become "~", also inside a literal, and the quotes of a literal become "{" and "}".
// Runs of blanks shrink to one and blanks at both ends go. A doubled quote is read as two literals
// side by side, hence {it}{s}. The blank beside "~" varies, "a~from" but "t ~where", so the
// expected texts fix it exactly.
TEST(FlattenSql, MultiLineTextWithLiterals) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"select a,\r\n b from t\r\nwhere c = 'x\r\ny'\r\n and d = 1;\r\n",
       "select a, ~b from t ~where c = {x~y}~ and d = 1;~"},
      {"insert into t values(1);\r\n\r\nselect 'q' from t;",
       "insert into t values(1);~~select {q} from t;"},
      {"a  b\r\n  c 'q'", "a b ~c {q}"},
      {"select a\r\nfrom t", "select a~from t"},
      {"  select 'it''s' from t  ", "select {it}{s} from t"},
  };
  for (const Case& c : cases) {
    // FlattenSql rewrites its argument, so each row works on a copy.
    std::string s = c.in;
    EXPECT_EQ(FlattenSql(s), 0) << c.in;
    EXPECT_EQ(s, c.out) << c.in;
  }

  // On -1 the text has already been changed: the open quote is now "{" while the line break still
  // stands. A caller that needs the original after a failure must keep its own copy.
  std::string unbalanced = "select 'a from t\r\n";
  EXPECT_EQ(FlattenSql(unbalanced), -1);
  EXPECT_EQ(unbalanced, "select {a from t\r\n");
}

// A name ends at a blank, tab, line break, ";", "@" or the end of the text, but not at a comma. So
// ":a," yields "a,", which differs from the later "a", and both are listed. A repeated name
// appears once, and references in comments and literals are skipped. Empty text and an unclosed
// literal give -1.
TEST(ExtractVariableNames, Cases) {
  struct Case {
    std::string sql;
    int rc;
    std::string names;
  };
  const std::vector<Case> cases = {
      {"select :a, :b from t where c = :a;", 0, "a,;b;a;"},
      {"select * from t where m = :year@01 and z = ':lit'", 0, "year;"},
      {"// :c\r\nselect :d from t;", 0, "d;"},
      {"select a from t where b = :x", 0, "x;"},
      {"select :a\tfrom t where b=:b\r\nand c=:c;", 0, "a;b;c;"},
      {"select :x + :x from t;", 0, "x;"},
      {"select a from t;", 0, ""},
      {"", -1, ""},
      {"select 'a from t where b = :x", -1, ""},
  };
  for (const Case& c : cases) {
    // The old content shows that a successful call replaces the list instead of adding to it; the
    // row without references must end up empty.
    std::string names = "stale";
    EXPECT_EQ(ExtractVariableNames(c.sql, names), c.rc) << c.sql;
    if (c.rc == 0) {
      EXPECT_EQ(names, c.names) << c.sql;
    }
  }
}

// The comma stays part of the name, so "x," is reported although x exists. The return value is 0
// with or without unknown names; only the output text tells the two apart.
TEST(FindUndefinedVariables, ListsEachUnknownNameOnItsLine) {
  zel::VariableList vars = TestVariables();
  std::string out = "stale";
  EXPECT_EQ(zel::FindUndefinedVariables("x;x,;s;nope;", vars, out), 0);
  EXPECT_EQ(out, "x,\nnope\n");
  EXPECT_EQ(zel::FindUndefinedVariables("x;s;", vars, out), 0);
  EXPECT_EQ(out, "");
}

TEST(FindVariableValue, WholeNameMatch) {
  std::string v;
  EXPECT_TRUE(zel::FindVariableValue("year'2002;region'north;", "region", v));
  EXPECT_EQ(v, "north");
  // "yea" is only the start of "year" and must not match. The miss also clears v, which still held
  // "north" from the call before.
  EXPECT_FALSE(zel::FindVariableValue("year'2002;", "yea", v));
  EXPECT_EQ(v, "");
  // A Variable with an empty value is found, so the return value, not the text, separates "empty"
  // from "missing".
  EXPECT_TRUE(zel::FindVariableValue("b'2;a';", "a", v));
  EXPECT_EQ(v, "");
}

TEST(SubstituteVariables, ValuesFromAValuesText) {
  struct Case {
    std::string sql;
    std::string values;
    SubstituteResult rc;
    std::string out;
  };
  // A values text is a run of name'value; entries. "@" ends a name and is dropped, which joins
  // 2002 and 01 into 200201. "|" turns into ":" even inside a literal, whereas "@" inside a
  // literal stays. Since :ab is replaced first in ":ab + :abc", the second reference becomes "1c";
  // in the reverse order both come out whole.
  const std::vector<Case> cases = {
      {"select a from t where b = :x", "x'5;", SubstituteResult::kDone,
       "select a from t where b = 5"},
      {"select a from t where b = :x and c = :x;", "x'5;", SubstituteResult::kDone,
       "select a from t where b = 5 and c = 5;"},
      {"select a from t where n = :s;", "", SubstituteResult::kDone,
       "select a from t where n = '';"},
      {"select a from t where n = :s;", "s'abc;x'1;", SubstituteResult::kDone,
       "select a from t where n = 'abc';"},
      {"select * from t where m = :year@01;", "year'2002;", SubstituteResult::kDone,
       "select * from t where m = 200201;"},
      {"select ':x' from t where b = :x;", "x'5;", SubstituteResult::kDone,
       "select ':x' from t where b = 5;"},
      {"select 'a|b' from t where x = :x;", "x'5;", SubstituteResult::kDone,
       "select 'a:b' from t where x = 5;"},
      {"select c|d from t;", "", SubstituteResult::kDone, "select c:d from t;"},
      {"select 'a@b', c@d from t;", "", SubstituteResult::kDone, "select 'a@b', cd from t;"},
      // Names are replaced as plain text in order of first use.
      {"select :ab + :abc from t;", "ab'1;abc'2;", SubstituteResult::kDone,
       "select 1 + 1c from t;"},
      {"select :abc + :ab from t;", "ab'1;abc'2;", SubstituteResult::kDone, "select 2 + 1 from t;"},
      // A value that holds its own reference is put in once.
      {"select a from t where n = :s;", "s':s;", SubstituteResult::kDone,
       "select a from t where n = ':s';"},
      {"select a from t;", "", SubstituteResult::kDone, "select a from t;"},
      {"select :x, b from t;", "x'5;", SubstituteResult::kUndefinedVariables,
       "select :x, b from t;"},
      {"select 'a from t where b = :x;", "x'5;", SubstituteResult::kBadText,
       "select 'a from t where b = :x;"},
      {"", "", SubstituteResult::kBadText, ""},
  };
  zel::VariableList vars = TestVariables();
  for (const Case& c : cases) {
    std::string sql = c.sql, message;
    EXPECT_EQ(SubstituteVariables(sql, c.values, vars, message), c.rc) << c.sql;
    // In the rows that fail, the expected text equals the input: a refused substitution leaves the
    // SQL as it was.
    EXPECT_EQ(sql, c.out) << c.sql;
    if (c.rc == SubstituteResult::kUndefinedVariables) {
      EXPECT_EQ(message, "x,\n");
    }
  }
}

TEST(SubstituteVariables, RunGroupValuesAndCurrentValues) {
  zel::VariableList vars = TestVariables();
  zel::RunEngine engine;
  {
    // The RunGroup is appended with RunMutex held, and the inner block ends the lock before the
    // substitution starts.
    std::lock_guard<zel::OwnedMutex> lock(engine.RunMutex);
    zel::RunGroupInit init;
    init.groupName = "g";
    init.variableValues = "x'7;region'south;";
    ASSERT_EQ(engine.AppendRunGroup(init), 0);
  }
  std::string sql = "select a from t where b = :x and r = :region;", message;
  EXPECT_EQ(SubstituteVariables(sql, engine.FindRunGroup(0)->variableValues(), vars, message),
            SubstituteResult::kDone);
  EXPECT_EQ(sql, "select a from t where b = 7 and r = 'south';");

  // No values (a RunGroup that is not there): every value is empty.
  sql = "select a from t where b = :x and r = :region;";
  // An empty value of type '1' leaves nothing between the blanks, one of type '0' leaves a pair of
  // quotes, and the result is kDone for both.
  EXPECT_EQ(SubstituteVariables(sql, "", vars, message), SubstituteResult::kDone);
  EXPECT_EQ(sql, "select a from t where b =  and r = '';");

  // The Variables' current values, as the console's value entry leaves them.
  vars.Find("x")->value = "42";
  vars.Find("region")->value = "北京";
  // region stands on both sides of x, so one replacement has to reach every place where the name
  // occurs.
  sql = "select a from t where r = :region and b = :x and c = :region;";
  EXPECT_EQ(SubstituteCurrentValues(sql, vars, message), SubstituteResult::kDone);
  EXPECT_EQ(sql, "select a from t where r = '北京' and b = 42 and c = '北京';");
  sql = "select :nope from t;";
  EXPECT_EQ(SubstituteCurrentValues(sql, vars, message), SubstituteResult::kUndefinedVariables);
  EXPECT_EQ(message, "nope\n");
  EXPECT_EQ(sql, "select :nope from t;");
}

TEST(ReferencedVariables, InOrderOfFirstUse) {
  zel::VariableList vars = TestVariables();
  std::vector<std::string> names;
  std::string message;
  EXPECT_EQ(zel::ReferencedVariables("select :region + ':s' + :x + :region from t;", vars, names,
                                     message),
            SubstituteResult::kDone);
  EXPECT_EQ(names, (std::vector<std::string>{"region", "x"}));
  EXPECT_EQ(zel::ReferencedVariables("select :x + :nope from t;", vars, names, message),
            SubstituteResult::kUndefinedVariables);
  EXPECT_EQ(message, "nope\n");
  // names still held region and x from the first call; a failing call must not leave them there.
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(zel::ReferencedVariables("select ':x from t;", vars, names, message),
            SubstituteResult::kBadText);
}

// Double-byte characters whose trail byte equals a delimiter come out of
// every operation unchanged, and are never taken for the delimiter.
TEST(GbkText, TrailBytesEqualToDelimitersSurvive) {
  const std::string chars = kTrailTilde + kTrailBar + kTrailAt + kTrailOpen + kTrailClose;

  // The characters stand both before the comment and in it: the first group must survive and the
  // second must go with the rest of the comment.
  std::string stripped = "select c" + chars + " // note " + chars + "\r\nfrom t";
  StripSqlComments(stripped);
  EXPECT_EQ(stripped, "select c" + chars + "  from t");

  // A "{" trail byte outside a literal does not start one.
  std::string flat = "select c" + kTrailOpen + "\r\nfrom t where a = '" + chars + "'\r\n";
  EXPECT_EQ(FlattenSql(flat), 0);
  EXPECT_EQ(flat, "select c" + kTrailOpen + " ~from t where a = {" + chars + "}~");

  // The only comma before "from" separates two columns, so none of the trail bytes may add to the
  // count or end the statement early.
  EXPECT_EQ(CheckSql("select c" + chars + ", d from t" + chars + ";"), 2);

  std::string names;
  EXPECT_EQ(ExtractVariableNames("select c" + kTrailOpen + " from t where a = :x;", names), 0);
  EXPECT_EQ(names, "x;");
  EXPECT_EQ(ExtractVariableNames("select :s" + kTrailTilde + " from t;", names), 0);
  EXPECT_EQ(names, "s" + kTrailTilde + ";");  // "~" as a trail byte does not end the name

  zel::VariableList vars = TestVariables();
  // The characters appear in a literal, in plain text and in the value put in. Handled byte by
  // byte, the "|" trail byte would become ":" and the "@" trail byte outside the literal would
  // vanish, leaving a different or a broken character.
  std::string sql = "select '" + chars + "', c" + chars + " from t where a = :x and s = :s;";
  std::string message;
  EXPECT_EQ(SubstituteVariables(sql, "x'5;s'" + chars + ";", vars, message),
            SubstituteResult::kDone);
  EXPECT_EQ(sql,
            "select '" + chars + "', c" + chars + " from t where a = 5 and s = '" + chars + "';");
}

}  // namespace
