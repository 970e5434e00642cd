// Runs from start to end against SQLite3 data sources: item execution and
// the LogicLink chain, the start refusals, clients sharing and joining a Run,
// the channel text, the run log and the result files byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "run_fixture.h"
#include "zel/engine/copy_results.h"
#include "zel/gbk.h"

using namespace runtest;
namespace fs = std::filesystem;

namespace {

// Widths here and in Right count bytes, not characters. Text that is already w bytes or longer is
// returned whole rather than cut.
std::string Pad(const std::string& s, std::size_t w) {
  std::string r = s;
  if (r.size() < w) r.append(w - r.size(), ' ');
  return r;
}
std::string Right(const std::string& s, std::size_t w) {
  return s.size() < w ? std::string(w - s.size(), ' ') + s : s;
}
// A data record as the result writers make it.
std::string Record(const std::string& title, const std::vector<std::string>& values) {
  // One line break, a 20-byte title and a colon make 23 bytes, and each value adds 15 bytes and a
  // comma. Record("a", {"7"}) is therefore 39 bytes long as long as neither part outgrows its
  // width; the size checks below rely on this to count records without fixing their order.
  std::string r = "\r\n" + Pad(title, 20) + ":";
  for (const std::string& v : values) r += Right(v, 15) + ",";
  return r;
}

// A test fills home first, then calls Start(), which writes it to disk and builds the server on
// it. Runs follow through ClientRun or the server's own calls, and a test that needs the summary
// of a client Run calls WaitRunEnd() before LastRun().
class RunTest : public ::testing::Test {
 protected:
  // Tests create tables of their own in zelrun (t, hits), and creating one that exists already
  // would fail, so the database is reset before each test.
  void SetUp() override { ResetDb("zelrun"); }
  Server& Start() {
    // The files must be written before the Server is built on their directory. A change to home
    // after this call reaches the disk only with another Write().
    home.Write();
    server = std::make_unique<Server>(home.dir());
    return *server;
  }
  // Runs a client to its end and returns its result folder.
  fs::path ClientRun(const std::string& groups, const std::string& values = "") {
    // Needs Start() first, as server is null until then. It waits for this client's RunGroups, not
    // for the Run, so callers add WaitRunEnd() where they read the Run's summary or log.
    std::string number, channel;
    EXPECT_EQ(server->ClientStart(groups, values, number, channel), zel::RunStartResult::kStarted);
    server->driver->WaitClientRun(number, channel);
    return server->WorkDirectory() / number;
  }

  // Declared before server and so destroyed after it: the server is gone before the object that
  // stands for its directory.
  TestHome home;
  std::unique_ptr<Server> server;
};

TEST_F(RunTest, ChainStopsAtTheFailedLinkAndOtherItemsGoOn) {
  // a, b and c form the chain and d stands outside it. b fails, so c must not run, while d
  // finishes regardless.
  home.groups = {{"g",
                  {{"a", "select 1;"},
                   {"b", "select * from nosuchtable;"},
                   {"c", "select 3;"},
                   {"d", "select 4;"}},
                  "a;b;c;"}};
  Server& s = Start();
  fs::path folder = ClientRun("g;");
  s.driver->WaitRunEnd();
  EXPECT_EQ(s.Status("a"), "Finish!");
  // rfind with position 0 tests for a prefix; the rest of the text is the reason given for the
  // failure and is not fixed here.
  EXPECT_EQ(s.Status("b").rfind("error: ", 0), 0u) << s.Status("b");
  EXPECT_EQ(s.Status("c"), "Because Item's index[2] in logiclink execute fail!");
  EXPECT_EQ(s.Status("d"), "Finish!");
  // The client log names the failed Items of the RunGroup.
  EXPECT_EQ(zeltest::ReadBytes(folder / "log.txt"), "g:b;c;\r\n");
  std::string log = RunLogWithoutTimes(s.driver->LastRun().workDirectory);
  EXPECT_NE(log.find("\r\n[g(0):b] error: "), std::string::npos) << log;
  EXPECT_NE(log.find("\r\n[g(0):c] Because Item's index[2] in logiclink execute fail!\r\n"),
            std::string::npos);
  // The fail count is 2 because c counts as failed although its SQL was never at fault: a link
  // skipped after a failure is a failed Item too.
  EXPECT_NE(log.find("[groups count] 1\r\n[items count] 4\r\n[fail count] 2\r\n"),
            std::string::npos);
}

TEST_F(RunTest, ChainNamesAreWholeEntries) {
  // "ba;" ends in "a;", so a plain text search for a would find it in the chain of h, where a is
  // no link. In that Group a has to run as an Item of its own, and ba as the whole chain.
  home.groups = {{"g", {{"a", "select 1;"}, {"ba", "select 2;"}}, "a;ba;"},
                 {"h", {{"a", "select 1;"}, {"ba", "select 2;"}}, "ba;"}};
  Server& s = Start();
  // No wait follows a ConsoleRun in these tests: the statuses and the summary are read as soon as
  // it returns.
  ASSERT_EQ(s.ConsoleRun({"g", "h"}), zel::RunStartResult::kStarted);
  // The second argument of Status is the index of the RunGroup, needed here because both Groups
  // have Items of the same names.
  for (int rg : {0, 1}) {
    EXPECT_EQ(s.Status("a", rg), "Finish!");
    EXPECT_EQ(s.Status("ba", rg), "Finish!");
  }
  EXPECT_EQ(s.driver->LastRun().failed, 0);
}

TEST_F(RunTest, ChainLinkWithoutRowFailsTheChain) {
  // ghost is named in the chain but has no Item. It is treated as a failed link: c is skipped, and
  // ghost itself appears in the client log beside c.
  home.groups = {{"g", {{"a", "select 1;"}, {"c", "select 3;"}}, "a;ghost;c;"}};
  Server& s = Start();
  fs::path folder = ClientRun("g;");
  s.driver->WaitRunEnd();
  EXPECT_EQ(s.Status("a"), "Finish!");
  EXPECT_EQ(s.Status("c"), "Because Item's index[2] in logiclink execute fail!");
  EXPECT_EQ(zeltest::ReadBytes(folder / "log.txt"), "g:ghost;c;\r\n");
  std::string log = RunLogWithoutTimes(s.driver->LastRun().workDirectory);
  EXPECT_NE(log.find("\r\n[g(0):ghost] Item not in the run queue!\r\n"), std::string::npos) << log;
}

TEST_F(RunTest, EmptySelectCommentsAndConnectionStrings) {
  // A "~" parts the statements of one Item, so two creates a table, fills it and selects from it.
  // notes has nothing left once its comments are gone. nopwd leaves out PWD and must still
  // connect. beyond builds text from code points: 97 is a and 21326 is 华, while the other two have
  // no GBK form.
  home.groups = {{"g",
                  {{"none", "select 1 where 1=0;"},
                   {"notes", "// only a comment~// and another"},
                   {"nopwd", "select 7;", "ODBC;DSN=zelrun;UID="},
                   {"nodsn", "select 1;", "ODBC;DSN=no_such_dsn;UID=;PWD="},
                   {"two", "create table t(x);~insert into t values(5);~select x from t"},
                   {"beyond", "select char(97, 128512), char(131072, 21326)"}}}};
  Server& s = Start();
  ASSERT_EQ(s.ConsoleRun({"g"}), zel::RunStartResult::kStarted);
  EXPECT_EQ(s.Status("none"), "Finish!");
  // The status and the log word the same failure differently: two exclamation marks here, one in
  // the log below. The texts for nodsn differ as well, so a change to one does not carry over to
  // the other.
  EXPECT_EQ(s.Status("notes"), "SQL syntax error!!");
  EXPECT_EQ(s.Status("nopwd"), "Finish!");
  EXPECT_EQ(s.Status("nodsn"), "Can't connect database!");
  EXPECT_EQ(s.Status("two"), "Finish!");
  fs::path wd = s.driver->LastRun().workDirectory;
  // Records of different Items follow in the order they were written.
  std::string data = zeltest::ReadBytes(wd / "local" / "gdatafmt.txt");
  EXPECT_NE(data.find(Record("nopwd", {"7"})), std::string::npos);
  EXPECT_NE(data.find(Record("two", {"5"})), std::string::npos);
  EXPECT_NE(data.find(Record("beyond", {"a?", "?华"})), std::string::npos);
  // The order of the records is free, so the three searches and the total size together prove the
  // content: 39 bytes each for nopwd and two and 55 for beyond, 133 in all. The empty select and
  // the failed Items add nothing.
  EXPECT_EQ(data.size(), 2 * Record("two", {"5"}).size() + Record("beyond", {"a?", "?华"}).size());
  std::string log = RunLogWithoutTimes(wd);
  EXPECT_NE(log.find("[g(0):notes] SQL syntax error!\r\n"), std::string::npos);
  // The driver's reason follows on the next line.
  EXPECT_NE(log.find("[g(0):nodsn] Can not connect database!\r\n[unixODBC][Driver Manager]Data "
                     "source name not found"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[g(0):beyond] 2 characters not in GBK replaced by '?'\r\n"),
            std::string::npos)
      << log;
  // First and last match are the same, so the message appears once: the two replaced characters,
  // one in each column, are counted together for the Item.
  EXPECT_EQ(log.find("replaced"), log.rfind("replaced"));
}

// A Group formula through a whole Run, and the files of the
// WorkDirectory byte for byte.
TEST_F(RunTest, WorkDirectoryFilesByteForByte) {
  // The formula adds the two columns of the Item's row, 12 + 30, which gives the 42.00 expected
  // below. Its first line is a comment and leaves no trace in the result.
  home.groups = {{"月报",
                  {{"总额", "select 12, 30;", "ODBC;DSN=zelrun;UID=;PWD=", "总额说明", 2}},
                  "",
                  "//合计\r\n[exp]:合计=总额.1+总额.2\r\n"}};
  Server& s = Start();
  ASSERT_EQ(s.ConsoleRun({"月报"}), zel::RunStartResult::kStarted);
  fs::path wd = s.driver->LastRun().workDirectory;
  EXPECT_EQ(wd.parent_path(), home.dir() / "work");
  EXPECT_EQ(wd.filename().string().size(), 14u);
  fs::path local = wd / "local";
  std::string rec = Record("总额", {"12", "30"});
  EXPECT_EQ(zeltest::ReadBytes(local / u8"月报datafmt.txt"), rec);
  EXPECT_EQ(zeltest::ReadBytes(local / u8"月报databak.txt"), "\r\nTITLE:总额说明" + rec);
  // A formula line ends with its line break, whereas a data record starts with one. The value has
  // two decimals and is set right in 14 bytes, not 15.
  EXPECT_EQ(zeltest::ReadBytes(local / u8"月报opfmt.txt"),
            Pad("合计", 20) + "=" + Right("42.00", 14) + "\r\n");
  for (const char* gone : {"月报data.txt", "月报op.txt", "月报operr.txt", "月报expressionbak.txt"})
    EXPECT_FALSE(fs::exists(local / gone)) << gone;
  EXPECT_EQ(zeltest::ReadBytes(wd / "list.txt"), "local: local\r\n");
  // The times are masked as T so that the whole log can be compared. With no failed Item, nothing
  // stands between the start time and the counts.
  EXPECT_EQ(RunLogWithoutTimes(wd),
            "[Start Time]: T\r\n\r\n\r\n"
            "\r\n[groups count] 1\r\n[items count] 1\r\n[fail count] 0\r\n"
            "\r\n[End Time] T\r\n");
  std::string files;
  zel::ListResultFiles(local, files);
  std::vector<std::string> names = zel::GbkSplit(files + "\n", '\n');
  // Sorting makes the comparison independent of the order in which the files are listed, and puts
  // the empty entry left by the split first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"", "月报databak.txt", "月报datafmt.txt", "月报opfmt.txt"}));
  // The first message comes once for each RunGroup, the second once for the Run; with a single
  // Group both counts are 1.
  EXPECT_EQ(s.port.Count("运算启动"), 1);
  EXPECT_EQ(s.port.Count("运行结束"), 1);
}

// A Group without a formula file still gets its documents, filled from its
// data file.
TEST_F(RunTest, GroupWithoutFormulasGetsItsDocuments) {
  home.global["autocell"] = "1";
  home.groups = {{"g", {{"a", "select 7;"}}}};
  // No formula file means no gopfmt.txt, and its absence must not be logged as a file that cannot
  // be read. An empty formula file is another case: it still gives an opfmt file, as the Group
  // none shows in EachRunGroupIsEvaluatedOnce.
  home.groups[0].formulaFile = false;
  home.groups[0].web = "page.htm";
  zeltest::WriteBytes(home.dir() / "template" / "web" / "page.htm", "<p>${a.1}</p>");
  Server& s = Start();
  fs::path folder = ClientRun("g;");
  s.driver->WaitRunEnd();
  EXPECT_EQ(zeltest::ReadBytes(folder / "page.htm"), "<p>7</p>");
  EXPECT_TRUE(fs::exists(folder / "gdata.txt"));
  EXPECT_FALSE(fs::exists(folder / "gopfmt.txt"));
  // This is the log of the Run, one level above the client's folder; the client's own log has the
  // same file name inside that folder.
  std::string log = zeltest::ReadBytes(folder.parent_path() / "log.txt");
  EXPECT_EQ(log.find("cannot read"), std::string::npos) << log;
}

TEST_F(RunTest, StartRefusals) {
  home.variables = "x@1@number x@~";
  // Each Group stands for one outcome: empty has no Items, undef uses a variable that is not
  // declared, and vars is valid but needs a value.
  home.groups = {
      {"empty", {}}, {"undef", {{"u", "select :nosuch;"}}}, {"vars", {{"v", "select :x;"}}}};
  Server& s = Start();
  fs::path work = home.dir() / "work";
  // Checked after each refusal: a start that is turned down must not leave a folder behind in
  // work.
  auto workIsEmpty = [&] { return fs::is_empty(work); };

  s.driver->SetConsoleUser("bob");
  EXPECT_EQ(s.ConsoleRun({"vars"}), zel::RunStartResult::kRefused);
  EXPECT_EQ(s.port.Messages().back(), "用户无权!");
  EXPECT_TRUE(workIsEmpty());
  s.driver->SetConsoleUser("root");
  // The refused Group is unmarked before the next start, so that each start is judged by its own
  // Group alone. After the cancelled start vars is left as it is, because the next start asks for
  // it again.
  s.catalogue.SetGroupExecute("vars", false);

  EXPECT_EQ(s.ConsoleRun({"empty"}), zel::RunStartResult::kRefused);
  EXPECT_EQ(s.port.Messages().back(), "没有需要执行的项目!");
  EXPECT_TRUE(workIsEmpty());
  s.catalogue.SetGroupExecute("empty", false);

  EXPECT_EQ(s.ConsoleRun({"undef"}), zel::RunStartResult::kRefused);
  EXPECT_EQ(s.port.undefined, "nosuch\n");
  EXPECT_TRUE(workIsEmpty());
  s.catalogue.SetGroupExecute("undef", false);

  s.port.cancelValues = true;
  EXPECT_EQ(s.ConsoleRun({"vars"}), zel::RunStartResult::kValuesCancelled);
  EXPECT_TRUE(workIsEmpty());
  // Four starts have failed by now but the count is 3, so one of the refusals ends without this
  // call.
  EXPECT_EQ(s.port.ended, 3);  // each cancelled start restores the console

  // After the refusals a Run starts normally.
  s.port.cancelValues = false;
  s.port.values = {{"x", "41"}};
  ASSERT_EQ(s.ConsoleRun({"vars"}), zel::RunStartResult::kStarted);
  EXPECT_EQ(s.Status("v"), "Finish!");
  EXPECT_EQ(zeltest::ReadBytes(s.driver->LastRun().workDirectory / "local" / "varsdatafmt.txt"),
            Record("v", {"41"}));
}

TEST_F(RunTest, ConsoleValuesAndGroupVariableList) {
  // A variable is written as name, type and description, each closed by "@", and "~" ends the
  // entry. t is declared but appears only in a comment of w, so it must be neither listed nor
  // asked for.
  home.variables = "x@1@number x@~s@0@text s@~t@0@unused@~";
  home.groups = {{"g",
                  {{"v", "select :x@, :s;", "ODBC;DSN=zelrun;UID=;PWD=", "d", 2},
                   {"w", "select :x + 1 // :t is in a comment"}}}};
  Server& s = Start();
  std::string list;
  s.driver->GroupVariableList("g", "root", list);
  EXPECT_EQ(list, "x,1,number x;s,0,text s;");
  // The same string still holds the list made for root, so the empty result also proves that the
  // call clears it.
  s.driver->GroupVariableList("g", "bob", list);
  EXPECT_EQ(list, "");  // bob has no access to g

  s.port.values = {{"x", "5"}, {"s", "ab"}};
  ASSERT_EQ(s.ConsoleRun({"g"}), zel::RunStartResult::kStarted);
  // x is used by both Items but asked for once.
  EXPECT_EQ(s.port.asked, (std::vector<std::string>{"x", "s"}));
  std::string data =
      zeltest::ReadBytes(s.driver->LastRun().workDirectory / "local" / "gdatafmt.txt");
  EXPECT_NE(data.find(Record("v", {"5", "ab"})), std::string::npos) << data;
  EXPECT_NE(data.find(Record("w", {"6"})), std::string::npos) << data;
}

// Two clients asking for the same Group with equal values share its RunGroup:
// its Items run once and the second client's folder gets copies.
TEST_F(RunTest, ClientsShareARunGroup) {
  // The Item inserts a row each time it runs, so the number of rows in hits tells how often it
  // ran.
  Exec("zelrun", {"create table hits(x integer)"});
  home.groups = {{"g",
                  {{"hit", "insert into hits values(1);~select count(*) from hits;"}},
                  "",
                  "[exp]:n=hit.1*10\r\n"}};
  Server& s = Start();
  // The gate holds the worker that reports this message, which comes when a RunGroup's evaluation
  // starts. The Run therefore cannot end before the second client has come; without the gate that
  // client might start a Run of its own.
  s.port.CloseGate("运算启动");
  std::string n1, c1, n2, c2;
  ASSERT_EQ(s.ClientStart("g;", "", n1, c1), zel::RunStartResult::kStarted);
  ASSERT_TRUE(s.port.WaitGateHeld());
  ASSERT_EQ(s.ClientStart("g;", "", n2, c2),
            zel::RunStartResult::kStarted);  // joins the Run in progress
  // The channel text lists RunGroup indexes, each followed by a comma. Equal texts mean that both
  // clients wait for the same RunGroup 0.
  EXPECT_EQ(c1, "0,");
  EXPECT_EQ(c2, "0,");
  s.port.OpenGate();
  s.driver->WaitClientRun(n1, c1);
  s.driver->WaitClientRun(n2, c2);
  s.driver->WaitRunEnd();
  EXPECT_EQ(Query("zelrun", "select count(*) from hits"), "1");
  fs::path wd = s.driver->LastRun().workDirectory;
  for (const char* f : {"gdatafmt.txt", "gopfmt.txt"}) {
    EXPECT_EQ(zeltest::ReadBytes(wd / n2 / f), zeltest::ReadBytes(wd / n1 / f)) << f;
    EXPECT_FALSE(zeltest::ReadBytes(wd / n2 / f).empty()) << f;
  }
  EXPECT_FALSE(fs::exists(wd / n2 / "gdatabak.txt"));  // only the fmt files are copied
  EXPECT_FALSE(fs::exists(wd / n2 / "log.txt"));       // nothing failed
  EXPECT_EQ(zeltest::ReadBytes(wd / "list.txt"), "1: 127.0.0.1-u-7\r\n2: 127.0.0.1-u-7\r\n");
  EXPECT_EQ(s.driver->LastRun().items, 1);
}

TEST_F(RunTest, SameGroupWithOtherValuesGetsItsOwnRunGroup) {
  home.variables = "x@1@number x@~";
  home.groups = {{"g", {{"v", "select :x;"}}}};
  Server& s = Start();
  s.port.CloseGate("运算启动");
  std::string n1, c1, n2, c2;
  ASSERT_EQ(s.ClientStart("g;", "x'1;", n1, c1), zel::RunStartResult::kStarted);
  ASSERT_TRUE(s.port.WaitGateHeld());
  ASSERT_EQ(s.ClientStart("g;", "x'2;", n2, c2), zel::RunStartResult::kStarted);
  // The value differs, so the request matches no existing RunGroup and gets a new one at index 1.
  EXPECT_EQ(c2, "1,");
  s.port.OpenGate();
  s.driver->WaitClientRun(n1, c1);
  s.driver->WaitClientRun(n2, c2);
  s.driver->WaitRunEnd();
  fs::path wd = s.driver->LastRun().workDirectory;
  EXPECT_EQ(zeltest::ReadBytes(wd / n1 / "gdatafmt.txt"), Record("v", {"1"}));
  EXPECT_EQ(zeltest::ReadBytes(wd / n2 / "gdatafmt.txt"), Record("v", {"2"}));
  EXPECT_EQ(s.driver->LastRun().groups, 2);
  EXPECT_EQ(s.driver->LastRun().items, 2);
  EXPECT_EQ(s.Status("v", 1), "Finish!");
}

TEST_F(RunTest, JoinAfterEveryWorkerHasEndedGetsFreshWorkers) {
  home.groups = {{"g1", {{"a", "select 1;"}}}, {"g2", {{"b", "select 2;"}, {"c", "select 3;"}}}};
  Server& s = Start();
  s.port.CloseGate("运算启动");
  std::string n1, c1, n2, c2;
  ASSERT_EQ(s.ClientStart("g1;", "", n1, c1), zel::RunStartResult::kStarted);
  ASSERT_TRUE(s.port.WaitGateHeld());
  // Waits until the Item workers are gone while the gate still holds the formula worker. Joining
  // earlier could let an old worker take the new Items, and the case would not be tested.
  ASSERT_TRUE(zeltest::WaitFor([&] { return s.LiveWorkers() == 1; }));  // only the formula worker
  ASSERT_EQ(s.ClientStart("g2;", "", n2, c2), zel::RunStartResult::kStarted);
  EXPECT_EQ(c2, "1,");
  s.port.OpenGate();
  s.driver->WaitClientRun(n2, c2);
  s.driver->WaitClientRun(n1, c1);
  s.driver->WaitRunEnd();
  fs::path wd = s.driver->LastRun().workDirectory;
  EXPECT_EQ(s.Status("b"), "Finish!");
  EXPECT_EQ(s.Status("c"), "Finish!");
  // b and c may be written in either order, so the size is compared: two records of 39 bytes.
  EXPECT_EQ(zeltest::ReadBytes(wd / n2 / "g2datafmt.txt").size(), 2 * Record("b", {"2"}).size());
  // The next Run numbers its clients from 1 again.
  std::lock_guard<zel::OwnedMutex> l(s.engine.RunMutex);
  EXPECT_EQ(s.engine.DrawClientNumber(), 1);
}

// A channel text is handled entry by entry: «1,11,» waits for RunGroups 1
// and 11 and writes the client log lines of exactly those two.
TEST_F(RunTest, ChannelTextEntries) {
  // Twelve Groups give two-digit indexes, in which a search for the text 1 would also hit 10 and
  // 11. g10 has a failing Item as well, so a wrong match would show in the client log.
  for (int i = 0; i < 12; ++i) {
    GroupSpec g{"g" + std::to_string(i), {{"ok", "select " + std::to_string(i) + ";"}}};
    if (i == 1 || i == 10 || i == 11)
      g.items.push_back({"bad" + std::to_string(i), "select * from nothing;"});
    home.groups.push_back(g);
  }
  Server& s = Start();
  std::string all;
  for (int i = 0; i < 12; ++i) all += "g" + std::to_string(i) + ";";
  std::string number, channel;
  ASSERT_EQ(s.ClientStart(all, "", number, channel), zel::RunStartResult::kStarted);
  EXPECT_EQ(channel, "0,1,2,3,4,5,6,7,8,9,10,11,");
  // The test passes a channel text of its own here, not the one it was given, to wait for two of
  // the twelve RunGroups.
  s.driver->WaitClientRun(number, "1,11,");
  fs::path folder = s.WorkDirectory() / number;
  std::string log = zeltest::ReadBytes(folder / "log.txt");
  EXPECT_NE(log.find("g1:bad1;\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("g11:bad11;\r\n"), std::string::npos) << log;
  // The two lines may come in either order. Their sizes, 10 and 12 bytes, must add up to the whole
  // log, which leaves no room for a line about g10.
  EXPECT_EQ(log.size(), std::string("g1:bad1;\r\ng11:bad11;\r\n").size()) << log;
  s.driver->WaitRunEnd();
  EXPECT_EQ(s.driver->LastRun().groups, 12);
  // The summary covers the whole Run, so the failure in g10 counts here although the client log
  // leaves it out.
  EXPECT_EQ(s.driver->LastRun().failed, 3);
}

// The RunGroup list holds 30 records: the client whose Group would make a
// 31st one is refused before anything is made for it, and the 30 others run
// whole, each with its own value.
TEST_F(RunTest, ThirtyFirstRunGroupIsRefused) {
  home.variables = "x@1@number x@~";
  home.groups = {{"g", {{"v", "select :x;"}, {"w", "select 7;"}}}};
  Server& s = Start();
  s.port.CloseGate("运算启动");
  std::vector<std::string> numbers(31), channels(31);
  for (int c = 0; c < 30; ++c) {
    // A different value for each client keeps the RunGroups apart, so client c gets index c and
    // the thirtieth gets 29.
    ASSERT_EQ(s.ClientStart("g;", "x'" + std::to_string(c) + ";", numbers[c], channels[c]),
              zel::RunStartResult::kStarted)
        << c;
    if (c == 0) {
      // The first client starts the Run; once its worker is held at the gate, the other clients
      // are sure to join that Run.
      ASSERT_TRUE(s.port.WaitGateHeld());
    }
  }
  EXPECT_EQ(channels[29], "29,");
  EXPECT_NE(s.ClientStart("g;", "x'30;", numbers[30], channels[30]), zel::RunStartResult::kStarted);
  EXPECT_EQ(channels[30], "");
  // Sharing a RunGroup that exists still works.
  std::string number, channel;
  // The value 7 was used by client 7, so its RunGroup is shared. A full list refuses new records,
  // not clients.
  ASSERT_EQ(s.ClientStart("g;", "x'7;", number, channel), zel::RunStartResult::kStarted);
  EXPECT_EQ(channel, "7,");
  s.port.OpenGate();
  for (int c = 0; c < 30; ++c) s.driver->WaitClientRun(numbers[c], channels[c]);
  s.driver->WaitClientRun(number, channel);
  s.driver->WaitRunEnd();
  zel::RunSummary sum = s.driver->LastRun();
  EXPECT_EQ(sum.groups, 30);
  // 30 RunGroups of two Items each; the client that shares RunGroup 7 adds none.
  EXPECT_EQ(sum.items, 60);
  EXPECT_EQ(sum.failed, 0);
  std::string data = zeltest::ReadBytes(sum.workDirectory / numbers[29] / "gdatafmt.txt");
  EXPECT_NE(data.find(Record("v", {"29"})), std::string::npos);
  // This fails as well if no number was handed out: the refused client has drawn a number, but no
  // folder of that name may exist.
  EXPECT_FALSE(numbers[30].empty() || fs::exists(sum.workDirectory / numbers[30]))
      << "nothing is made for the refused client";
}

// Every RunGroup is evaluated exactly once however many workers see its end,
// and a Group without Items does not hold the Run.
TEST_F(RunTest, EachRunGroupIsEvaluatedOnce) {
  // Five channels work on 28 Items, so several workers can see the last Item of a RunGroup end at
  // about the same time.
  home.global["threadcount"] = "5";
  for (int i = 0; i < 4; ++i) {
    GroupSpec g{"g" + std::to_string(i)};
    for (int k = 0; k < 7; ++k)
      g.items.push_back({"i" + std::to_string(k), "select " + std::to_string(k) + ";"});
    home.groups.push_back(g);
  }
  // A console start of nothing but an empty Group is refused, as StartRefusals shows; asked for
  // beside other Groups, such a Group is accepted and evaluated.
  home.groups.push_back({"none", {}});
  Server& s = Start();
  fs::path folder = ClientRun("g0;g1;none;g2;g3;");
  s.driver->WaitRunEnd();
  // Four Groups with Items and the empty one, each evaluated once.
  EXPECT_EQ(s.port.Count("运算启动"), 5);
  EXPECT_EQ(s.port.Count("运算完成"), 5);
  EXPECT_EQ(s.driver->LastRun().failed, 0);
  EXPECT_TRUE(fs::exists(folder / "noneopfmt.txt"));
  EXPECT_EQ(zeltest::ReadBytes(folder / "g3datafmt.txt").size(), 7 * Record("i0", {"0"}).size());
}

// Clients starting and joining from several threads at once, twice over.
TEST_F(RunTest, ConcurrentClients) {
  home.variables = "x@1@number x@~";
  home.groups = {{"a", {{"p", "select :x;"}, {"q", "select 2;"}}, "p;q;"},
                 {"b", {{"r", "select 3;"}, {"s", "select :x * 2;"}}}};
  Server& s = Start();
  // The second round uses the same server, to show that a new Run can start after the last one has
  // ended.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::thread> clients;
    // Sized before the threads start, so each thread writes its own element and no lock is needed.
    std::vector<fs::path> folders(6);
    for (int c = 0; c < 6; ++c) {
      // c is captured by value because the loop changes it while the threads run.
      clients.emplace_back([&, c] {
        // The remainders by 3 and by 2 give the six clients all six pairs of Group list and value.
        // Client 5, for example, asks for both Groups with x = 1, so p must give 1 and s 2.
        std::string groups = c % 3 == 0 ? "a;" : (c % 3 == 1 ? "b;" : "a;b;");
        std::string values = "x'" + std::to_string(c % 2) + ";";
        std::string number, channel;
        fs::path folder;
        // The folder comes from the start itself. With clients coming at any time, one Run may end
        // and another begin, and a later WorkDirectory() could then name the wrong one.
        zel::RunStartResult rc = s.ClientStart(groups, values, number, channel, &folder);
        if (rc != zel::RunStartResult::kStarted) {
          ADD_FAILURE() << "client " << c << " number " << number << ": " << static_cast<int>(rc);
          // The folder stays empty on this path, which the ASSERT_FALSE after the join catches.
          return;
        }
        s.driver->WaitClientRun(number, channel);
        folders[c] = folder;
      });
    }
    // The joins come first because the folders are written by the threads and read below.
    for (std::thread& t : clients) t.join();
    s.driver->WaitRunEnd();
    for (int c = 0; c < 6; ++c) {
      ASSERT_FALSE(folders[c].empty()) << c;
      std::string x = std::to_string(c % 2);
      if (c % 3 != 1) {
        EXPECT_NE(zeltest::ReadBytes(folders[c] / "adatafmt.txt").find(Record("p", {x})),
                  std::string::npos);
      }
      if (c % 3 != 0) {
        EXPECT_NE(zeltest::ReadBytes(folders[c] / "bdatafmt.txt")
                      .find(Record("s", {std::to_string(2 * (c % 2))})),
                  std::string::npos);
      }
    }
  }
}

}  // namespace
