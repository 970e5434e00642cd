// libZelClientdll.so as client programs meet it: its dynamic symbol table, a C
// program linked against it, a form-style client binding its exports by name
// (Python ctypes), and the zelclient command line over it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "program_run.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The build tree's bin/ and lib/: from the environment CTest sets, else beside
// this test program (bin/).
fs::path BinFolder() {
  if (const char* b = std::getenv("ZEL_BIN_DIR")) return b;
  // The link /proc/self/exe leads to the running test program, so its parent is the folder that
  // holds the built programs.
  return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string LibraryPath() {
  if (const char* b = std::getenv("ZEL_BUILD_DIR"))
    return std::string(b) + "/lib/libZelClientdll.so";
  return (BinFolder().parent_path() / "lib" / "libZelClientdll.so").string();
}

// Nothing can be escaped inside single quotes in the shell, so each apostrophe closes the quotes,
// adds an escaped one and opens them again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct RunResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

// Returns the exit status together with the output. Status -1 means that the command could not be
// started or was ended by a signal.
RunResult Shell(const std::string& command) {
  RunResult r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Builds one record of a data file: the title padded or cut to 20 bytes, a colon, then each value
// right-aligned in 15 bytes with a comma after it. "12" gets 13 spaces in front. A value may have
// at most 15 bytes, since the subtraction is unsigned.
std::string Record(const std::string& title, const std::vector<std::string>& values) {
  std::string t = title;
  t.resize(20, ' ');
  std::string r = "\r\n" + t + ":";
  for (const std::string& v : values) r += std::string(15 - v.size(), ' ') + v + ",";
  return r;
}

class ClientLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // On disk in UTF-8; the library's file arguments name them in GBK.
    data_ = box_.path() / u8"电信网间结算datafmt.txt";
    op_ = box_.path() / u8"电信网间结算opfmt.txt";
    dataGbk_ = box_.path().string() + "/电信网间结算datafmt.txt";
    opGbk_ = box_.path().string() + "/电信网间结算opfmt.txt";
    // The title 总额 has two records of two values each, so row and column can be told apart: only
    // record 2, value 2 is 乙值.
    zeltest::WriteBytes(data_, Record("d2", {"12", "0"}) + Record("总额(1)", {"1", "甲值"}) +
                                   Record("总额(2)", {"2", "乙值"}));
    zeltest::WriteBytes(op_,
                        "n10                 =           3.5\r\n"
                        "n11                 =             7\r\n");
  }
  zeltest::Sandbox box_;
  fs::path data_, op_;
  std::string dataGbk_, opGbk_;
};

TEST_F(ClientLibraryTest, ExportsExactlyTheInterface) {
  RunResult r = Shell("nm -D --defined-only " + Quote(LibraryPath()));
  ASSERT_EQ(r.status, 0) << r.output;
  std::set<std::string> names;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string address, type, name;
    // A line of nm counts only if it has an address, a type and a name; anything shorter is passed
    // over.
    if (words >> address >> type >> name) names.insert(name);
  }
  // The sets must be equal, so a missing function fails the test and so does an internal symbol
  // that becomes visible.
  const std::set<std::string> expected = {
      "zel_connectserver",        "zel_closeserver",   "zel_getusergroups",
      "zel_getgroupvars",         "zel_execgroups",    "zel_changeuserpwd",
      "zel_getitemtext",          "zel_getopresult",   "zel_bespeaktask",
      "zel_getuserfinishedtasks", "zel_gettaskresult", "zel_getuserwaittasks",
      "zel_deleteusertask",       "zel_freestring"};
  EXPECT_EQ(names, expected);
  RunResult soname = Shell("objdump -p " + Quote(LibraryPath()));
  // Linked programs record this name and ask the loader for it, so a change of the number would
  // stop them from finding the library.
  EXPECT_NE(soname.output.find("SONAME               libZelClientdll.so.3\n"), std::string::npos)
      << soname.output;
}

TEST_F(ClientLibraryTest, CProgramUsesTheHeaderAndTheLibrary) {
  // The C program makes its own checks on the two files; its exit status is the verdict and its
  // output explains a failure.
  RunResult r = Shell(Quote((BinFolder() / "client_c_program").string()) + " " + Quote(dataGbk_) +
                      " " + Quote(opGbk_));
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(ClientLibraryTest, FormClientBindsEveryExportByName) {
  std::string python = "env";
  // Each setting is quoted as one word, so that env receives it whole even if its value contains
  // spaces.
  for (const std::string& kv : zeltest::InterpreterEnv()) python += " " + Quote(kv);
  RunResult r = Shell(python + " /usr/bin/python3 " +
                      Quote(zeltest::SourceDir() + "/tests/client/form_client.py") + " " +
                      Quote(LibraryPath()) + " " + Quote(dataGbk_) + " " + Quote(opGbk_) + " " +
                      std::to_string(zeltest::FreePort()));
  EXPECT_EQ(r.status, 0) << r.output;
  // Shell merges standard error into the output, so a stray warning from Python fails this check
  // too.
  EXPECT_EQ(r.output, "ok\n");
}

TEST_F(ClientLibraryTest, CommandLineConvertsAtItsBoundary) {
  const std::string bin = Quote((BinFolder() / "zelclient").string());
  // The two variables are removed so that a user or password set in the developer's environment
  // cannot change the results, and LANG is fixed because the program converts text by the
  // terminal's encoding.
  const std::string zelclient = "env -u ZEL_PASSWORD -u ZEL_USER LANG=C.UTF-8 " + bin;
  // "总额" and the data file's name in UTF-8, as typed in a terminal.
  const std::string item = "\xE6\x80\xBB\xE9\xA2\x9D";
  const std::string utf8Data = (box_.path() /
                                "\xE7\x94\xB5\xE4\xBF\xA1\xE7\xBD\x91\xE9\x97\xB4"
                                "\xE7\xBB\x93\xE7\xAE\x97"
                                "datafmt.txt")
                                   .string();
  // Row 2, column 2 selects 乙值, which is stored in GBK in the data file and must be printed in
  // UTF-8.
  RunResult r = Shell(zelclient + " item " + Quote(utf8Data) + " " + item + " 2 2");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "\xE4\xB9\x99\xE5\x80\xBC\n");  // "乙值" in UTF-8
  r = Shell(zelclient + " op " + Quote(op_.string()) + " n10");
  // The padding around the name and the value in the file must not show in the output.
  EXPECT_EQ(r.output, "3.5\n");

  // No server: the login's -2 is exit status 12, with its message.
  const std::string where =
      " --server 127.0.0.1 --port " + std::to_string(zeltest::FreePort()) + " --user user1 ";
  const std::string login = zelclient + where;
  // Here the password comes from the environment; the next command pipes it in instead. Both must
  // get as far as the failed connection, which proves that each way of giving it is accepted.
  r = Shell("env LANG=C.UTF-8 ZEL_PASSWORD=pw " + bin + where + "groups");
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(r.output, "\xE8\xBF\x9E\xE6\x8E\xA5\xE5\xA4\xB1\xE8\xB4\xA5!\n");  // "连接失败!"
  r = Shell("echo pw | " + login + "login");
  EXPECT_EQ(r.status, 12) << "the password is read from standard input";
  // Standard input is empty and the variable is unset, so the program stops with its usage status
  // 64 and not with the 12 of a failed connection.
  r = Shell(zelclient + " --server nowhere --user u login < /dev/null");
  EXPECT_EQ(r.status, 64) << "no password at all: " << r.output;
  r = Shell(login + "--password pw login");
  EXPECT_EQ(r.status, 64) << "passwords never on the command line";
  r = Shell(zelclient + " frobnicate");
  EXPECT_EQ(r.status, 64);
  r = Shell(zelclient + " --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Usage: zelclient"), std::string::npos);
}

}  // namespace
