// ZEL group, item, var, link, template, export and import on real homes.
#include <gtest/gtest.h>

#include <fstream>

#include "program_run.h"
#include "test_support.h"
#include "zel/admin/item_rules.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/home_lock.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/catalogue/variables.h"
#include "zel/engine/scramble_factor.h"
#include "zel/fs_name.h"
#include "zel/profile.h"
#include "zel/textfile.h"

namespace fs = std::filesystem;
using zeltest::GbkToUtf8;

namespace {

// Each test lays out homes in its own sandbox, runs the ZEL program on them as a separate process,
// and then judges the exit status, the messages and the bytes left in the home's files. The
// helpers record failures with EXPECT, so a test goes on after a failed command and later checks
// may fail as a consequence.
class CatalogueCommandsTest : public ::testing::Test {
 protected:
  // A home laid out from the sample, its data source in a DSN file of its own.
  fs::path MakeHome(const std::string& name) {
    const fs::path home = box_.path() / name;
    // All homes of one test share the sandbox's odbc.ini. The script's output is thrown away, so a
    // failed setup shows only as a nonzero status here.
    const std::string setup = "ODBCINI='" + odbcIni() + "' bash '" + zeltest::SourceDir() +
                              "/scripts/setup-home.sh' '" + home.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(setup.c_str()), 0);
    return home;
  }
  // A home with the sample's settings and Variables but no Group.
  fs::path MakeEmptyHome(const std::string& name) {
    const fs::path home = MakeHome(name);
    std::string ini = zeltest::ReadBytes(home / "param" / "zel.ini");
    // Everything from the "end global!" marker on is cut, which removes the Group sections. The
    // Group count and the files under group must then be brought into line with that.
    ini = ini.substr(0, ini.find("end global!"));
    zeltest::WriteBytes(home / "param" / "zel.ini", ini);
    // This has to follow the write above, which puts back the text read earlier and would undo the
    // new count.
    zel::WriteProfileString(home / "param" / "zel.ini", "global", "groupcount", "0");
    for (const auto& e : fs::directory_iterator(home / "group")) fs::remove(e.path());
    return home;
  }
  std::string odbcIni() const { return (box_.path() / "odbc.ini").string(); }

  // ZEL --home HOME ARGS (GBK literals, passed as UTF-8).
  zeltest::ProgramResult Zel(const fs::path& home, std::vector<std::string> args,
                             const std::string& input = "") {
    // The --home option goes ahead of the command's own words. Only the arguments are converted to
    // UTF-8; input is passed as it stands, so callers convert it themselves.
    std::vector<std::string> argv = {zeltest::Program("ZEL"), "--home", home.string()};
    for (std::string& a : args) argv.push_back(GbkToUtf8(a));
    return zeltest::RunProgram(argv, input, {"LANG=C.UTF-8", "ODBCINI=" + odbcIni()});
  }
  // For commands that must succeed. The failure message names the first two words of args, and
  // args must not be empty because args[0] is read unconditionally.
  void Ok(const fs::path& home, const std::vector<std::string>& args,
          const std::string& input = "") {
    zeltest::ProgramResult r = Zel(home, args, input);
    EXPECT_EQ(r.status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.err;
  }
  // Comparing from the marker on leaves out the global settings before it, which may differ
  // between two homes. If the marker is missing, find returns npos and substr throws
  // std::out_of_range.
  std::string GroupSections(const fs::path& home) {
    const std::string ini = zeltest::ReadBytes(home / "param" / "zel.ini");
    return ini.substr(ini.find("end global!"));
  }
  // A group file by its GBK name, on disk in the file system's encoding.
  std::string File(const fs::path& home, const std::string& gbkName) {
    // The converted name is tried first; if no such file exists, the name's raw bytes are used.
    const fs::path onDisk = home / "group" / zel::FsPath(gbkName);
    return zeltest::ReadBytes(fs::exists(onDisk) ? onDisk : home / "group" / gbkName);
  }

  zeltest::Sandbox box_;
};

// Several lines, a comment and a closing newline make this text exercise the conversion of line
// ends, which the console half of the test does by hand.
const char kFirstSql[] =
    "// 上半年\nselect sum(amount)\nfrom sales\nwhere year=:year and month<=6;\n";
// The group by is what allows this Item to take --rows; an Item without one is refused in
// RefusalsAndTheirMessages.
const char kRegionSql[] = "select region, sum(amount) from sales where year=:year group by region;";

TEST_F(CatalogueCommandsTest, AGroupBuiltByTheCommandsRunsLikeOneBuiltByTheConsolesCode) {
  // Both homes start from the same sample, so a difference found at the end comes from the route
  // by which the Group was built.
  const fs::path byCommands = MakeEmptyHome("commands");
  const fs::path byConsole = MakeEmptyHome("console");
  zeltest::WriteBytes(box_.path() / "first.sql", GbkToUtf8(kFirstSql));

  Ok(byCommands, {"group", "add", "月报"});
  Ok(byCommands, {"item", "add", "月报", "上半年", "--data-source", "zel_demo", "--sql-file",
                  (box_.path() / "first.sql").string(), "--description", "上半年销售金额"});
  // The SQL comes through standard input here, because of "--sql-file -", and from a file for the
  // Item before, so both ways of passing it are covered.
  Ok(byCommands,
     {"item", "add", "月报", "地区", "--data-source", "zel_demo", "--sql-file", "-", "--rows",
      "north,east,south,west", "--position", "1"},
     GbkToUtf8(kRegionSql));
  Ok(byCommands, {"link", "月报", "地区;上半年;"});

  // The same Group through the Catalogue and the item editor's store.
  {
    zel::Home home(byConsole);
    zel::HeadlessPort port;
    zel::ServerLog log(home);
    zel::Catalogue cat(home, port, log);
    cat.SetConsoleUser("root");
    zel::VariableList vars;
    zel::LoadVariables(home, vars);
    ASSERT_EQ(cat.AddGroup("月报", "", true), 0);
    // An ASSERT inside this lambda leaves only the lambda, not the test; a refused Item therefore
    // shows up again in the comparisons below.
    auto store = [&](const std::string& name, const std::string& raw,
                     const std::string& description, int position,
                     const std::vector<std::string>& rows) {
      zel::ItemFormValues f;
      f.group = "月报";
      f.dataSource = "zel_demo";
      f.name = name;
      f.description = description;
      f.rawText = raw;
      zel::PreparedItem p =
          zel::PrepareItem(f, zel::Item{}, cat, vars, "", true, zel::ConnectFactor(home));
      ASSERT_EQ(p.refusal, "");
      // Return rows and the label column index are set only for an Item that has rows, which here
      // is the one with the group by.
      if (!rows.empty()) {
        ASSERT_EQ(zel::SetReturnRows(p.item, rows), "");
        p.item.index = zel::LabelColumnIndex(p.testText);
      }
      ASSERT_TRUE(cat.AddItem(p.item, position));
    };
    std::string raw = kFirstSql;
    // The final newline is dropped and each remaining "\n" becomes "\r\n", so "a\nb\n" ends as
    // "a\r\nb". The stored SQL must match byte for byte what the command made of the UTF-8 file.
    raw = raw.substr(0, raw.size() - 1);
    std::string crlf;
    for (char c : raw) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    store("上半年", crlf, "上半年销售金额", 1, {});
    store("地区", kRegionSql, "", 1, {"north", "east", "south", "west"});
    // The link is set directly on the Group in memory, as the counterpart of the link command, and
    // has to precede SaveCatalogue to reach the disk.
    cat.groups().Find("月报")->logicLink = "地区;上半年;";
    ASSERT_EQ(cat.SaveCatalogue(), 0);
  }
  EXPECT_EQ(GroupSections(byCommands), GroupSections(byConsole));
  const std::string utf8Sql = "月报.sql";
  ASSERT_FALSE(File(byCommands, utf8Sql).empty());
  EXPECT_EQ(File(byCommands, utf8Sql), File(byConsole, utf8Sql));
  // The two files being equal would not show that the rows were stored at all, so the line is
  // checked by itself.
  EXPECT_NE(File(byCommands, utf8Sql).find("sql_rowval=north,east,south,west,\r\n"),
            std::string::npos);

  // And it runs.
  zeltest::WriteBytes(box_.path() / "rootpw", "zel\n");
  // The SQL of both Items binds :year, hence the value in the form name'value; on the command
  // line.
  zeltest::ProgramResult run =
      Zel(byCommands, {"run", "--groups", "月报;", "--values", "year'2002;", "--password-file",
                       (box_.path() / "rootpw").string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

TEST_F(CatalogueCommandsTest, ExportThenImportIntoAnEmptyHomeIsExact) {
  const fs::path sample = MakeHome("sample");
  const fs::path empty = MakeEmptyHome("empty");
  // A stored database password stays behind.
  zeltest::WriteBytes(box_.path() / "dbpw", "s3cret\n");
  // Gives the export a password to leave out; without it the checks on the exported text would
  // prove nothing.
  Ok(sample, {"item", "set", "地区", "地区", "--password-file", (box_.path() / "dbpw").string()});
  const fs::path out = box_.path() / "out";
  fs::create_directories(out);
  Ok(sample, {"export", "销售", "地区", "月度", "--file", out.string()});
  const std::string regions = zeltest::ReadBytes(out / u8"地区.zelgroup");
  // The export says that a password existed but must not hold its text, which the next check looks
  // for.
  EXPECT_NE(regions.find("\npassword stored\n"), std::string::npos) << regions;
  EXPECT_EQ(regions.find("s3cret"), std::string::npos);
  // Plain lines of SQL, in UTF-8.
  EXPECT_NE(
      zeltest::ReadBytes(out / u8"销售.zelgroup").find(GbkToUtf8("sql\n// 金额与数量\nselect")),
      std::string::npos);

  // The exported files are named in UTF-8 on disk; Zel takes GBK texts.
  const std::string sales = out.string() + "/销售.zelgroup";
  // The files are given in the order the Groups have in the sample, since the Group sections are
  // later compared as one text and a different order would make them differ.
  zeltest::ProgramResult r = Zel(
      empty, {"import", sales, out.string() + "/地区.zelgroup", out.string() + "/月度.zelgroup"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("database password is left empty"), std::string::npos) << r.err;
  // The password was the only difference: give it back and compare.
  Ok(empty, {"item", "set", "地区", "地区", "--password-file", (box_.path() / "dbpw").string()});
  EXPECT_EQ(GroupSections(empty), GroupSections(sample));
  for (const char* f : {"销售.sql", "销售.exp", "地区.sql", "地区.exp", "月度.sql", "月度.exp"})
    EXPECT_EQ(File(empty, f), File(sample, f)) << f;

  // Again, over itself: --replace keeps the files as they are.
  zeltest::ProgramResult again = Zel(empty, {"import", sales});
  // Without --replace an existing Group is refused with status 1, and the message has to name the
  // option that would allow it.
  EXPECT_EQ(again.status, 1) << "exists";
  EXPECT_NE(again.err.find("--replace replaces it"), std::string::npos) << again.err;
  Ok(empty, {"import", "--replace", sales});
  EXPECT_EQ(File(empty, "销售.sql"), File(sample, "销售.sql"));
  // Comparing the whole text also shows that the replaced Group kept its place among the others.
  EXPECT_EQ(GroupSections(empty), GroupSections(sample));
}

TEST_F(CatalogueCommandsTest, RefusalsAndTheirMessages) {
  const fs::path home = MakeHome("home");
  zeltest::WriteBytes(box_.path() / "undefined.sql", "select 1 from sales where year=:nosuch;");
  zeltest::WriteBytes(box_.path() / "ok.sql", "select 1 from sales;");
  zeltest::WriteBytes(box_.path() / "broken.zelgroup",
                      "# ZEL group\ngroup x\nitem a\ncolumns many\n");
  const std::string undefinedSql = (box_.path() / "undefined.sql").string();
  const std::string okSql = (box_.path() / "ok.sql").string();
  // Status 1 goes with a request that was understood but refused, 2 with a command line that is
  // itself wrong, such as an unknown action or type. The err text need only occur somewhere in the
  // output. Each case needs at least two arguments, because the failure message reads args[1].
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // GBK
  } cases[] = {
      {{"group", "add", "a;b"}, 1, "无效的组名!"},
      {{"group", "add", "销售"}, 1, "组已存在!"},
      {{"group", "show", "无此组"}, 1, "组[无此组]不存在!"},
      {{"group", "frobnicate"}, 2, "which action?"},
      {{"item", "add", "销售", "x", "--data-source", "zel_demo", "--sql-file", undefinedSql},
       1,
       "有如下变量没有定义,请先定义变量:\nnosuch"},
      {{"item", "add", "销售", "总额", "--data-source", "zel_demo", "--sql-file", okSql},
       1,
       "存在同名的项目!"},
      {{"item", "add", "销售", "x", "--sql-file", okSql}, 1, "[数据库连接串]非法!"},
      {{"item", "add", "销售", "x", "--data-source", "zel_demo", "--sql-file", okSql, "--rows",
        "a,b"},
       1,
       "--rows is for an Item whose SQL text has a group by"},
      {{"item", "set", "销售", "无此项", "--description", "d"}, 1, "没有发现项目!"},
      {{"item", "add", "销售", "x", "--password", "p"}, 2, "never taken on the command line"},
      {{"link", "销售", "上半年;无此项;"}, 1, "没有发现项目[无此项]!"},
      {{"template", "销售", "--excel", "月度.xlsx"}, 1, "excel模版设置错!"},
      {{"template", "销售", "--excel", "none.xlsx", "--sheet", "s"}, 1, "none.xlsx is no template"},
      {{"var", "add", "bad-name"}, 1, "非法变量名!"},
      {{"var", "add", "year"}, 1, "存在同名变量!"},
      {{"var", "add", "v", "--type", "date"}, 2, "--type is string or number"},
      {{"import", (box_.path() / "broken.zelgroup").string()}, 1, "line 4: columns takes a number"},
  };
  // Taken once before the loop and compared after it, so a write by any one of the refused
  // commands is noticed.
  const std::string before = zeltest::ReadBytes(home / "param" / "zel.ini");
  for (const Case& c : cases) {
    zeltest::ProgramResult r = Zel(home, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(GbkToUtf8(c.err)), std::string::npos) << r.err;
  }
  EXPECT_EQ(zeltest::ReadBytes(home / "param" / "zel.ini"), before) << "a refusal writes nothing";

  // And what they accept.
  Ok(home, {"var", "add", "month", "--type", "number", "--description", "月份"});
  // The empty --word argument clears the Word template, while the workbook and its sheet are set
  // in the same command.
  Ok(home, {"template", "销售", "--excel", "月度.xlsx", "--sheet", "月度销售", "--word", ""});
  // A rename has to reach user.pwd as well as zel.ini, because the users' Group lists hold names;
  // both files are checked below.
  Ok(home, {"group", "rename", "地区", "区域"});
  Ok(home, {"item", "delete", "销售", "上半年"});
  zel::Profile ini;
  ini.Load(home / "param" / "zel.ini");
  EXPECT_EQ(ini.Get("group0", "group_workbookname", ""), "月度.xlsx");
  EXPECT_EQ(ini.Get("group0", "group_wordfilename", ""), "");
  // With "x" as the default, a missing key would fail this check: the link has to be present and
  // empty. Deleting one linked Item thus clears the whole link.
  EXPECT_EQ(ini.Get("group0", "group_logiclink", "x"), "") << "the deleted Item was in it";
  EXPECT_EQ(ini.Get("group1", "group_name", ""), "区域");
  const std::string users = zeltest::ReadBytes(home / "param" / "user.pwd");
  EXPECT_NE(users.find("区域,"), std::string::npos) << "demo keeps the renamed Group";
  EXPECT_EQ(users.find("地区,"), std::string::npos);
  EXPECT_NE(ini.Get("variable", "var", "").find("month@1@月份@~"), std::string::npos);
  zeltest::ProgramResult list = Zel(home, {"group", "list"});
  // The renamed Group is listed in its old second place, so a rename does not move it to the end.
  EXPECT_EQ(list.out, GbkToUtf8("销售\n区域\n月度\n"));
}

TEST_F(CatalogueCommandsTest, CommandsRefuseWhileAConsoleHoldsTheHome) {
  const fs::path home = MakeHome("home");
  std::string problem;
  // The test process itself plays the console by holding the lock, while each ZEL command runs as
  // another process and meets it from outside.
  std::optional<zel::HomeLock> console =
      zel::HomeLock::Acquire(zel::Home(home), zel::HomeMode::kConsole, &problem);
  ASSERT_TRUE(console) << problem;
  const std::string before = zeltest::ReadBytes(home / "param" / "zel.ini");
  // The first element spells out its type so that the braced ones after it can be converted to it.
  // Even "group list", which only reads, is refused.
  for (std::vector<std::string> args : {std::vector<std::string>{"group", "add", "新组"},
                                        {"item", "delete", "销售", "总额"},
                                        {"var", "add", "v"},
                                        {"link", "销售", "总额;上半年;"},
                                        {"group", "list"}}) {
    zeltest::ProgramResult r = Zel(home, args);
    EXPECT_EQ(r.status, 4) << args[0];
    EXPECT_NE(r.err.find("the console has this home open"), std::string::npos) << r.err;
  }
  EXPECT_EQ(zeltest::ReadBytes(home / "param" / "zel.ini"), before);
  // The command refused in the loop succeeds once the lock is released, which shows that the lock
  // alone was in its way.
  console->Release();
  Ok(home, {"group", "add", "新组"});
}

TEST_F(CatalogueCommandsTest, RunShowsItsProgressOnATerminalOnly) {
  const fs::path home = MakeHome("home");
  zeltest::WriteBytes(box_.path() / "rootpw", "zel\n");
  const std::vector<std::string> run = {"run",
                                        "--groups",
                                        "销售;地区;",
                                        "--values",
                                        "year'2002;region'north;",
                                        "--password-file",
                                        (box_.path() / "rootpw").string()};
  // Standard error is captured here and is not a terminal, so the run must succeed without writing
  // the progress line.
  zeltest::ProgramResult plain = Zel(home, run);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err.find("Items,"), std::string::npos) << "no progress line into a file";

  // The same under a pseudo-terminal (script(1) gives it one).
  std::string command = "'" + zeltest::Program("ZEL") + "' --home '" + home.string() + "'";
  // Double quotes are needed because the values contain single quotes, as in year'2002;, and the
  // semicolons would otherwise end the shell command.
  for (const std::string& a : run) command += " \"" + GbkToUtf8(a) + "\"";
  // Option -e makes script return the command's own exit status, -q drops its start and end
  // messages, and the recording goes to /dev/null.
  zeltest::ProgramResult tty =
      zeltest::RunProgram({"/usr/bin/script", "-qec", command, "/dev/null"}, "",
                          {"LANG=C.UTF-8", "ODBCINI=" + odbcIni()});
  EXPECT_EQ(tty.status, 0) << tty.out;
  // A terminal merges both output streams, so the progress line is looked for in out. It starts
  // with a carriage return to overwrite itself, and the two Groups have five Items between them.
  EXPECT_NE(tty.out.find("\rZEL run: 5/5 Items, "), std::string::npos) << tty.out;
}

}  // namespace
