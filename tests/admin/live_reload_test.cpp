// A headless server and the Catalogue commands on its home: the next Run
// uses what the commands changed, without a restart; SIGHUP reads at once.
#include <gtest/gtest.h>

#include <signal.h>

#include "program_run.h"
#include "served_home.h"
#include "zelclient.h"

namespace fs = std::filesystem;

namespace {

class LiveReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string skip = served_.Start();
    if (!skip.empty()) GTEST_SKIP() << skip;
    zeltest::ExportEnv(served_.ClientEnv());
    ASSERT_EQ(zel_connectserver("127.0.0.1", served_.zel.port(), "demo", "demo"), 0);
  }
  void TearDown() override { zel_closeserver(); }

  zeltest::ProgramResult Zel(std::vector<std::string> args, const std::string& input = "") {
    std::vector<std::string> argv = {zeltest::Program("ZEL"), "--home",
                                     served_.zel.home().string()};
    for (std::string& a : args) argv.push_back(zeltest::GbkToUtf8(a));
    return zeltest::RunProgram(argv, input, {"LANG=C.UTF-8", "ODBCINI=" + served_.zel.OdbcIni()});
  }

  // The first value of 总额 after a run of 销售 for 2002.
  std::string RunTotal() {
    const fs::path folder = served_.box.path() / ("run" + std::to_string(++runs_));
    fs::create_directories(folder);
    const std::string group = "销售;";
    std::vector<char> g(group.begin(), group.end());
    g.resize(group.size() + 2, '\0');
    std::string v = "year'2002;";
    std::vector<char> values(v.begin(), v.end());
    values.resize(v.size() + 2, '\0');
    int r = zel_execgroups(g.data(), values.data(), folder.c_str(), 2);
    EXPECT_TRUE(r == 0 || r == -7) << r;
    // The library takes the file's name as GBK text.
    const std::string data = folder.string() + "/销售datafmt.txt";
    char* t = zel_getitemtext(data.c_str(), "总额", 1, 1);
    std::string s = t ? t : "";
    zel_freestring(t);
    return s;
  }

  zeltest::ServedHome served_;
  int runs_ = 0;
};

TEST_F(LiveReloadTest, TheNextRunUsesAnItemChangedByItemSet) {
  const std::string before = RunTotal();
  ASSERT_FALSE(before.empty());
  ASSERT_NE(before, "42");
  zeltest::ProgramResult r =
      Zel({"item", "set", "销售", "总额", "--sql-file", "-"},
          "select sum(amount)*0+42, sum(qty) from sales where year=:year;\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunTotal(), "42");
  EXPECT_NE(served_.zel.Output().find("the Catalogue was read anew"), std::string::npos);
}

TEST_F(LiveReloadTest, SighupReadsTheCatalogueAtOnce) {
  ASSERT_EQ(Zel({"group", "add", "新组"}).status, 0);
  ASSERT_EQ(::kill(served_.zel.pid(), SIGHUP), 0);
  EXPECT_TRUE(zeltest::WaitFor([&] {
    return served_.zel.Output().find("read anew (4 Groups)") != std::string::npos;
  })) << served_.zel.Output();
  // The server lives on and serves.
  EXPECT_FALSE(RunTotal().empty());
}

}  // namespace
