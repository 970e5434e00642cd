// The headless "ZEL user" and "ZEL ip" commands: passwords from standard
// input or a file and never from the command line, the console screens'
// checks and messages, the exit codes, the files they write.
#include <gtest/gtest.h>

#include <cstdio>

#include "test_support.h"
#include "zel/encoding.h"
#include "zel/net/admin_commands.h"
#include "zel/net/users.h"

namespace {

using zel::kAdminDone;
using zel::kAdminRefused;
using zel::kAdminUsage;

// A command's run with its standard streams captured.
struct Outcome {
  int code = -1;
  std::string out, err;
};

// Reads back everything written to f and closes it, so f must not be used afterwards. The flush
// and rewind are needed because a stream may not go from writing to reading without them.
std::string Drain(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  // An int, so that a byte 0xFF stays distinct from EOF.
  int c;
  while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

class AdminCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cheap hashes, and two Groups in the Catalogue part.
    zeltest::WriteBytes(home.SettingsFile(),
                        "[global]\r\ngroupcount=2\r\npwhashops=1\r\npwhashmem=8\r\n"
                        "end global!\r\n\r\n"
                        "[group0]\r\ngroup_name=sales\r\ngroup_sqlcount=0\r\n"
                        "[group1]\r\ngroup_name=regions\r\ngroup_sqlcount=0\r\n");
  }

  // Runs the command inside the test process, with temporary files as its three streams. An empty
  // input is an immediate end of file. The input is closed here, the other two by Drain.
  Outcome User(const std::vector<std::string>& args, const std::string& input = "") {
    std::FILE* in = std::tmpfile();
    std::fputs(input.c_str(), in);
    // Without this the command would start reading behind the text just written and find nothing.
    std::rewind(in);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome o;
    o.code = zel::RunUserCommand(home, args, in, out, err);
    std::fclose(in);
    o.out = Drain(out);
    o.err = Drain(err);
    return o;
  }
  Outcome Ip(const std::vector<std::string>& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome o;
    o.code = zel::RunIpCommand(home, args, out, err);
    o.out = Drain(out);
    o.err = Drain(err);
    return o;
  }
  std::string UserFile() const { return zeltest::ReadBytes(home.Param("user.pwd")); }
  // A message as the terminal gets it.
  static std::string Said(const std::string& gbk) { return zel::GbkToLocale(gbk) + "\n"; }

  // Must be declared before home, whose initializer uses its path.
  zeltest::Sandbox sandbox;
  zel::Home home{sandbox.path()};
};

TEST_F(AdminCommands, UsersAreAddedWithPasswordsFromStdinOrAFile) {
  EXPECT_EQ(User({"add", "bob"}, "bobpw\n").code, kAdminDone);
  zeltest::WriteBytes(sandbox / "pw.txt", "carolpw\r\nignored\r\n");
  EXPECT_EQ(User({"add", "carol", "--password-file", sandbox / "pw.txt"}).code, kAdminDone);
  zel::UserDirectory users(home);
  EXPECT_EQ(users.CheckNetworkLogin("bob", "bobpw"), zel::NetworkLogin::kAccepted);
  // The login proves that only the first line of the file counts and that its "\r\n" is not part
  // of the password.
  EXPECT_EQ(users.CheckNetworkLogin("carol", "carolpw"), zel::NetworkLogin::kAccepted);
  // The password is stored as a hash, never in the clear.
  EXPECT_EQ(UserFile().find("bobpw"), std::string::npos);
  // rfind with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(UserFile().rfind("bob;$argon2id$", 0), 0u) << UserFile();

  // Never from the command line.
  const std::string before = UserFile();
  Outcome o = User({"add", "dave", "--password", "davepw"});
  EXPECT_EQ(o.code, kAdminUsage);
  EXPECT_NE(o.err.find("never taken on the command line"), std::string::npos);
  EXPECT_EQ(User({"add", "dave", "--password=davepw"}).code, kAdminUsage);
  // No input at all is a usage error, while a blank line, as in the refusals below, is an empty
  // password and is refused.
  EXPECT_EQ(User({"add", "dave"}, "").code, kAdminUsage) << "no password on stdin";
  EXPECT_EQ(UserFile(), before);
}

TEST_F(AdminCommands, RefusalsCarryTheScreensMessages) {
  // bob has to exist for the duplicate row, and so that the rights and groups rows name a real
  // user.
  ASSERT_EQ(User({"add", "bob"}, "bobpw\n").code, kAdminDone);
  struct Case {
    std::vector<std::string> args;
    std::string input, message;
  };
  // root counts as taken although no test adds it. The long name has 16 characters, one over the
  // limit. One unknown Group refuses the whole groups command, even with a valid one beside it.
  const Case cases[] = {
      {{"add", "bob"}, "x\n", "该用户已存在!"},
      {{"add", "root"}, "x\n", "该用户已存在!"},
      {{"add", "bo-b"}, "x\n", "用户名或口令含非法字符!"},
      {{"add", "bob2"}, "pass word\n", "用户名或口令含非法字符!"},
      {{"add", "abcdefghijklmnop"}, "x\n", "用户名或口令超长!"},
      {{"add", "bob3"}, "\n", "用户名或口令为空!"},
      {{"rights", "bob", "az"}, "", "非法权限!"},
      {{"rights", "nobody", "ab"}, "", "用户未找到!"},
      {{"groups", "bob", "sales", "nosuch"}, "", "组不存在!"},
      {{"delete", "nobody"}, "", "用户未找到!"},
  };
  const std::string before = UserFile();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args[0] + " " + k.args[1]);
    Outcome o = User(k.args, k.input);
    EXPECT_EQ(o.code, kAdminRefused);
    // The whole error output is compared, so a refusal prints its message and nothing else.
    EXPECT_EQ(o.err, Said(k.message));
  }
  EXPECT_EQ(UserFile(), before);
  // A name of exactly 15 characters is accepted.
  EXPECT_EQ(User({"add", "abcdefghijklmno"}, "x\n").code, kAdminDone);
}

TEST_F(AdminCommands, RightsGroupsListAndDelete) {
  ASSERT_EQ(User({"add", "bob"}, "bobpw\n").code, kAdminDone);
  ASSERT_EQ(User({"add", "eve"}, "evepw\n").code, kAdminDone);
  EXPECT_EQ(User({"rights", "bob", "lba"}).code, kAdminDone);
  EXPECT_EQ(User({"groups", "bob", "regions", "sales"}).code, kAdminDone);
  // Rights in letter order, groups in Catalogue order.
  Outcome list = User({"list"});
  EXPECT_EQ(list.code, kAdminDone);
  // The fields are separated by tabs, which stay when a field is empty, as for eve. Here the
  // groups end in a comma; ReadUserGroups returns them without it.
  EXPECT_EQ(list.out, "bob\tabl\tsales,regions,\neve\t\t\n");
  // This object is asked again after later commands, so the checks pass only if it notices changes
  // made since it was constructed.
  zel::UserDirectory users(home);
  EXPECT_EQ(users.ReadUserGroups("bob"), "sales,regions");
  EXPECT_EQ(users.CheckNetworkLogin("bob", "bobpw"), zel::NetworkLogin::kAccepted)
      << "the password survives the edits";
  EXPECT_EQ(User({"passwd", "bob"}, "newpw\n").code, kAdminDone);
  EXPECT_EQ(users.CheckNetworkLogin("bob", "newpw"), zel::NetworkLogin::kAccepted);
  // Naming no Group is allowed and takes all of them away, unlike "rights" without letters, which
  // is a usage error.
  EXPECT_EQ(User({"groups", "bob"}).code, kAdminDone);
  EXPECT_EQ(users.ReadUserGroups("bob"), "");
  EXPECT_EQ(User({"delete", "eve"}).code, kAdminDone);
  EXPECT_EQ(User({"list"}).out, "bob\tabl\t\n");
}

TEST_F(AdminCommands, ClientAddresses) {
  EXPECT_EQ(Ip({"add", "127.0.0.1"}).code, kAdminDone);
  EXPECT_EQ(Ip({"add", "0.0.0.0"}).code, kAdminDone);
  EXPECT_EQ(Ip({"add", "999.1.2.3"}).code, kAdminDone) << "the numbers are not range-checked";
  struct Case {
    const char* address;
    const char* message;
  };
  // Only the shape is checked, four numbers with dots between them: a missing part, letters or a
  // trailing dot are refused.
  const Case refused[] = {
      {"127.0.0.1", "IP已经存在!"},
      {"1.2.3", "非法IP!"},
      {"a.b.c.d", "非法IP!"},
      {"1.2.3.4.", "非法IP!"},
  };
  for (const Case& k : refused) {
    SCOPED_TRACE(k.address);
    Outcome o = Ip({"add", k.address});
    EXPECT_EQ(o.code, kAdminRefused);
    EXPECT_EQ(o.err, Said(k.message));
  }
  // Entries keep the order in which they were added, each ended by "\r\n", and the refused
  // addresses left no trace.
  EXPECT_EQ(zeltest::ReadBytes(home.Param("ip.clt")), "127.0.0.1\r\n0.0.0.0\r\n999.1.2.3\r\n");
  EXPECT_EQ(Ip({"delete", "0.0.0.0"}).code, kAdminDone);
  // Deleting an address that is not in the list is refused, not passed over as done.
  EXPECT_EQ(Ip({"delete", "10.0.0.1"}).code, kAdminRefused);
  EXPECT_EQ(Ip({"list"}).out, "127.0.0.1\n999.1.2.3\n");
}

// Requested help goes to standard output and counts as success. A missing command, an unknown one,
// or too few or too many arguments give the usage code, which differs from a refusal of
// well-formed input.
TEST_F(AdminCommands, HelpAndWrongCommandLines) {
  Outcome help = User({"--help"});
  EXPECT_EQ(help.code, kAdminDone);
  EXPECT_NE(help.out.find("user add NAME [--password-file FILE]"), std::string::npos);
  EXPECT_NE(Ip({"--help"}).out.find("ip add ADDRESS"), std::string::npos);
  EXPECT_EQ(User({}).code, kAdminUsage);
  EXPECT_EQ(User({"frobnicate", "bob"}).code, kAdminUsage);
  EXPECT_EQ(User({"rights", "bob"}).code, kAdminUsage);
  EXPECT_EQ(Ip({"add"}).code, kAdminUsage);
  EXPECT_EQ(Ip({"list", "x"}).code, kAdminUsage);
}

}  // namespace
