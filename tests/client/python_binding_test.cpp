// client/python/zelclient.py against a real server: a script of checks, and
// the README's example as written there.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "program_run.h"
#include "served_home.h"

namespace fs = std::filesystem;

namespace {

// Runs Python scripts as separate processes against a server started anew for each case, and
// judges them by exit status and printed lines. SetUp starts the server and makes the results
// folder; Python then launches the interpreter with the client settings of that server, the
// module's folder and the path of the built library. Total supplies the expected figure directly
// from the server's database, so it does not rest on the code under test.
class PythonBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string skip = served_.Start();
    // The skip returns from SetUp, so no folder is made and the body of the case does not run.
    if (!skip.empty()) GTEST_SKIP() << skip;
    folder_ = served_.box.path() / "results";
    fs::create_directories(folder_);
  }

  zeltest::ProgramResult Python(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = served_.ClientEnv();
    env.push_back("PYTHONPATH=" + zeltest::SourceDir() + "/client/python");
    env.push_back("ZEL_CLIENT_LIBRARY=" + std::string(std::getenv("ZEL_BUILD_DIR")) +
                  "/lib/libZelClientdll.so");
    for (const std::string& kv : zeltest::InterpreterEnv()) env.push_back(kv);
    return zeltest::RunProgram(argv, "", env);
  }

  // The sales total of 2002 from the demo database, as the Item shows it.
  std::string Total() {
    zeltest::ProgramResult r =
        zeltest::RunProgram({"/usr/bin/sqlite3", (served_.zel.home() / "data" / "demo.db").string(),
                             "select sum(amount) from sales where year=2002"});
    return r.out.substr(0, r.out.find('\n'));
  }

  zeltest::ServedHome served_;
  fs::path folder_;
};

TEST_F(PythonBindingTest, RunsAGroupAndReadsAnItemValueAndAFormulaResult) {
  zeltest::ProgramResult r =
      Python({zeltest::SourceDir() + "/tests/client/python_client.py",
              std::to_string(served_.zel.port()), folder_.string(), Total()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The script prints ok as its whole output when its checks pass; standard error is kept apart
  // and shown only on failure.
  EXPECT_EQ(r.out, "ok\n") << r.err;
}

TEST_F(PythonBindingTest, ReadmeExampleWorksAsWritten) {
  std::ifstream readme(zeltest::SourceDir() + "/README.md");
  std::stringstream all;
  all << readme.rdbuf();
  const std::string text = all.str();
  // The first Python block of the README is the one tested, so an example placed before it would
  // be taken instead.
  const std::size_t start = text.find("```python\n");
  ASSERT_NE(start, std::string::npos);
  // The opening fence line has 10 characters with its newline, so body is the first character of
  // the code.
  const std::size_t body = start + 10;
  std::string example = text.substr(body, text.find("```", body) - body);
  // The one change: the test server's port instead of the default one.
  const std::size_t port = example.find(", 7612,");
  ASSERT_NE(port, std::string::npos) << example;
  // The match ", 7612," has 7 characters. The comma on either side restricts it to the number as
  // an argument, and both are put back around the new port.
  example.replace(port, 7, ", " + std::to_string(served_.zel.port()) + ",");
  // The added chdir makes relative paths in the example land in the test's own box and not in the
  // folder the tests run from.
  zeltest::WriteBytes(
      served_.box.path() / "example.py",
      "import os\nos.chdir(" + std::string("'") + served_.box.path().string() + "')\n" + example);

  zeltest::ProgramResult r = Python({(served_.box.path() / "example.py").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The example must print the groups, the total and the yearly result in this order, one to a
  // line.
  std::istringstream lines(r.out);
  std::string groups, total, year;
  std::getline(lines, groups);
  std::getline(lines, total);
  std::getline(lines, year);
  // Python prints the list in UTF-8, so the expected text is a u8 literal; the cast lets it be
  // compared with a plain string.
  EXPECT_EQ(groups, reinterpret_cast<const char*>(u8"['销售', '地区', '月度']"));
  EXPECT_EQ(total, Total());
  // Compared as numbers, because the formula result need not have the same number of decimals as
  // the database total.
  EXPECT_DOUBLE_EQ(std::strtod(year.c_str(), nullptr), std::strtod(Total().c_str(), nullptr));
}

}  // namespace
