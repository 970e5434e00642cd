// The sample home and the headless ZEL program: the sample's files are GBK
// with CR LF and load as a consistent Catalogue; ZEL --headless on a copy of
// it logs root in and out around SIGTERM, and refuses a wrong password.
#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "child_process.h"
#include "odbc_env.h"
#include "recording_port.h"
#include "test_support.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/scramble.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/catalogue/variables.h"
#include "zel/gbk.h"
#include "zel/profile.h"
#include "zel/textfile.h"

namespace fs = std::filesystem;

namespace {

fs::path SampleDir() { return fs::path(zeltest::SourceDir()) / "sample"; }

// ZEL is built into the binary folder, beside this test.
std::string ZelPath() {
  fs::path p = fs::path(zeltest::BinDir()) / "ZEL";
  std::error_code ec;
  // The link /proc/self/exe leads to the running test binary, so its folder is tried when BinDir
  // has no ZEL. The error_code overloads keep a failed lookup from throwing.
  if (!fs::exists(p, ec)) p = fs::read_symlink("/proc/self/exe", ec).parent_path() / "ZEL";
  return p.string();
}

// Lets iconv decode the bytes and accepts them when the whole input was used up. An invalid pair,
// or a lead byte cut off at the end, makes iconv return -1. A system without a GBK converter gives
// false too.
bool IsValidGbk(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Three output bytes for each input byte are enough: ASCII stays one byte and a two-byte
  // character becomes at most three in UTF-8. A result of -1 therefore points to bad input and not
  // to a full buffer.
  std::string out(bytes.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* o = out.data();
  size_t outLeft = out.size();
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  return r != static_cast<size_t>(-1) && inLeft == 0;
}

// The parent of the target must exist, the target itself need not: one caller passes the sandbox
// root, the fixture a new folder below it.
void CopySample(const fs::path& to) {
  fs::copy(SampleDir(), to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

TEST(SampleHome, TextFilesAreGbkWithCrLf) {
  // The server's own text files; template/ holds Office documents. The
  // database script in data/ is UTF-8, the text SQLite keeps.
  int checked = 0;
  std::vector<fs::directory_entry> files;
  for (const char* dir : {"param", "group", "data"})
    for (const auto& e : fs::recursive_directory_iterator(SampleDir() / dir)) files.push_back(e);
  for (const auto& e : files) {
    // Looks at the immediate parent folder, so the UTF-8 rule holds for files directly in data/
    // and not for deeper ones.
    const bool utf8 = e.path().parent_path().filename() == "data";
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    if (name == ".gitkeep") continue;
    SCOPED_TRACE(e.path().string());
    std::string bytes = zeltest::ReadBytes(e.path());
    ASSERT_FALSE(bytes.empty());
    // The round trip gives the same bytes only if no character is lost on the way to GBK, so this
    // checks both that the script is UTF-8 and that its text can be held in GBK.
    if (utf8)
      EXPECT_EQ(zeltest::Utf8(zeltest::GbkFromUtf8(bytes)), bytes);
    else
      EXPECT_TRUE(IsValidGbk(bytes));
    // The two checks together allow CR and LF as a pair and in no other way. The index tests come
    // first, so a file that starts with LF or ends with CR fails without a read outside the
    // string.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') {
        ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
      }
      if (bytes[i] == '\r') {
        ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
      }
    }
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    ++checked;
  }
  // Without a lower limit the test would pass on empty folders, having checked nothing.
  EXPECT_GE(checked, 8);
}

TEST(SampleHome, LoadsAsAConsistentCatalogue) {
  zeltest::Sandbox box;
  CopySample(box.path());
  zel::Home home(box.path());
  zel::Settings s;
  zel::LoadSettings(home, s);
  EXPECT_EQ(s.groupcount, 3);
  EXPECT_EQ(s.odbc[0].name, "zel_demo");
  // The file holds the scrambled form. The plain text must be the password that HeadlessTest
  // writes to its pw file, or the login tests below could not succeed.
  EXPECT_EQ(zel::UnscramblePassword(s.passwd, zel::kRootFactor), "zel");

  zel::VariableList vars;
  zel::LoadVariables(home, vars);
  ASSERT_EQ(vars.Count(), 2u);
  EXPECT_FALSE(vars.Find("year")->IsString());
  EXPECT_TRUE(vars.Find("region")->IsString());

  zeltest::RecordingPort port;
  zel::ServerLog log(home);
  zel::Catalogue cat(home, port, log);
  cat.LoadGroups(s.groupcount);
  ASSERT_EQ(cat.groups().Count(), 3u);
  // Both flags gather over all Groups: the sample as a whole must show each feature once, not
  // every Group.
  bool groupBy = false, logicLink = false;
  for (const zel::Group& g : cat.groups().all()) {
    SCOPED_TRACE(g.name);
    cat.LoadItems(g.name);
    auto items = cat.items().OfGroup(g.name);
    // The count kept with the Group must agree with the Items loaded for it. ASSERT is used
    // because the checks below build on this list.
    ASSERT_EQ(static_cast<int>(items.size()), g.itemCount);
    ASSERT_GT(g.itemCount, 0);
    std::set<std::string> names;
    for (const zel::Item* it : items) {
      EXPECT_FALSE(it->name.empty());
      EXPECT_EQ(it->connect, "ODBC;DSN=zel_demo;UID=;PWD=");
      EXPECT_GT(it->columnCount, 0);
      EXPECT_EQ(it->sql.back(), ';');
      names.insert(it->name);
      groupBy |= it->type == 1 && it->rowsCount > 0;
    }
    // The names were collected in full before this loop, so a link may point to an Item that comes
    // later in the Group.
    for (const std::string& link : zel::GbkSplit(g.logicLink, ';')) {
      EXPECT_TRUE(names.count(link)) << link;
      logicLink = true;
    }
    // Every reference of the formulas names an Item of the Group (its title,
    // or the title of one of its rows).
    std::string exp = zeltest::ReadBytes(home.GroupFile(g.formulaFile));
    int formulas = 0;
    for (const std::string& line : zel::SplitLines(exp)) {
      // With a start position of 0, rfind can match at the beginning of the line only, which makes
      // this a prefix test.
      if (line.rfind("[exp]:", 0) != 0) continue;
      ++formulas;
      // Takes the right side of the formula. All four operators then become commas, so that one
      // split yields the references: "[exp]:T=A.1+B(x).2" gives "A.1,B(x).2" and then "A.1" and
      // "B(x).2".
      std::string e = line.substr(line.find('=') + 1);
      zel::GbkReplaceChar(e, '+', ',');
      zel::GbkReplaceChar(e, '-', ',');
      zel::GbkReplaceChar(e, '*', ',');
      zel::GbkReplaceChar(e, '/', ',');
      for (const std::string& ref : zel::GbkSplit(e, ',', true)) {
        // Cuts at the first dot and then at the bracket: "B(x).2" gives the title "B(x)" and the
        // Item "B". A plain find works on GBK text here, as second bytes start at 0x40 and the dot
        // is 0x2E.
        std::string title = ref.substr(0, ref.find('.'));
        std::string item = title.substr(0, zel::GbkFind(title, '('));
        EXPECT_TRUE(names.count(item)) << ref;
      }
    }
    EXPECT_GT(formulas, 0);
  }
  EXPECT_TRUE(groupBy);
  EXPECT_TRUE(logicLink);

  // The sample is in the writer's own form: a save changes no byte.
  const std::string before = zeltest::ReadBytes(home.SettingsFile());
  // Nothing was edited, so the changed mark is set by hand before the save.
  cat.SetChanged(true);
  ASSERT_EQ(cat.SaveCatalogue(), 0);
  EXPECT_EQ(zeltest::ReadBytes(home.SettingsFile()), before);
}

// A child ZEL process with these arguments.
class ZelProcess : public zeltest::ChildProcess {
 public:
  ZelProcess(std::vector<std::string> args, const std::vector<std::string>& env)
      : ChildProcess(WithProgram(std::move(args)), env) {}

 private:
  static std::vector<std::string> WithProgram(std::vector<std::string> args) {
    args.insert(args.begin(), ZelPath());
    return args;
  }
};

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CopySample(box.path() / "home");
    zeltest::IsolateServer(box.path() / "home", box.path() / "odbc.ini");
    // The line feed is not part of the password: the login with this file succeeds.
    zeltest::WriteBytes(box.path() / "pw", "zel\n");
    zeltest::WriteBytes(box.path() / "wrong", "zel1\n");
  }
  fs::path HomeDir() const { return box.path() / "home"; }
  // May run while the child is writing, so a test that waits for an entry can see part of it.
  std::string LogText() const { return zeltest::ReadBytes(HomeDir() / "logs" / "log.txt"); }
  // The child's ODBC user files stay in the sandbox.
  std::vector<std::string> Env(std::vector<std::string> more = {}) const {
    more.push_back("ODBCINI=" + (box.path() / "odbc.ini").string());
    more.push_back("HOME=" + box.path().string());
    return more;
  }

  // Outlives the ZelProcess in a test body, so the child is gone before the sandbox is.
  zeltest::Sandbox box;
};

TEST_F(HeadlessTest, LogsInAndOutAroundSigterm) {
  ZelProcess zel({"--home", HomeDir().string(), "--headless", "--user", "root", "--password-file",
                  (box.path() / "pw").string()},
                 Env());
  ASSERT_TRUE(zel.started());
  // Includes the CR LF, so the wait ends when the whole line is on disk. The time stamp in front
  // varies and is left out.
  const std::string login = "--           root]--  用户登录系统!\r\n";
  ASSERT_TRUE(zeltest::WaitFor([&] { return LogText().find(login) != std::string::npos; }))
      << LogText();
  zel.Signal(SIGTERM);
  EXPECT_EQ(zel.Wait(), 0);
  std::vector<std::string> lines = zel::SplitLines(LogText());
  ASSERT_EQ(lines.size(), 3u);
  // The first 20 bytes are the bracket and the 19-byte time stamp, which differ from run to run.
  EXPECT_EQ(lines[0].substr(20), " --           root]--  用户登录系统!");
  EXPECT_EQ(lines[1].substr(20), " --           root]--  服务器监听启动!");
  EXPECT_EQ(lines[2].substr(20), " --           root]--  用户退出系统!");
  EXPECT_EQ(lines[2].substr(0, 1), "[");
}

TEST_F(HeadlessTest, WrongPasswordEndsWithoutLogin) {
  ZelProcess zel({"--home", HomeDir().string(), "--headless", "--user", "root", "--password-file",
                  (box.path() / "wrong").string()},
                 Env());
  ASSERT_TRUE(zel.started());
  // A refused password gives 1, apart from the 2 of a command line that cannot be used and the 255
  // of a failed start step.
  EXPECT_EQ(zel.Wait(), 1);
  EXPECT_EQ(LogText(), "");
}

TEST_F(HeadlessTest, UnknownUserIsRefusedToo) {
  ZelProcess zel({"--home", HomeDir().string(), "--headless", "--user", "demo", "--password-file",
                  (box.path() / "pw").string()},
                 Env());
  // The file holds the password that root logs in with, so the user name alone causes the refusal.
  EXPECT_NE(zel.Wait(), 0);
  EXPECT_EQ(LogText().find("用户登录系统!"), std::string::npos);
}

TEST_F(HeadlessTest, AStartUpStepThatFailsEndsWithExitCodeMinusOne) {
  // The task database cannot be made: its name leads into a folder that is not there.
  const fs::path db = HomeDir() / "param" / "tasks.lst";
  fs::remove(db);
  // A link into a missing folder fails for every user, while permission bits would not stop a test
  // run as root.
  fs::create_symlink(box.path() / "no" / "such" / "folder" / "tasks.lst", db);
  ZelProcess zel({"--home", HomeDir().string(), "--headless", "--user", "root", "--password-file",
                  (box.path() / "pw").string()},
                 Env());
  ASSERT_TRUE(zel.started());
  // The parent sees the low 8 bits of an exit code, so -1 arrives as 255.
  EXPECT_EQ(zel.Wait(), 255);
  // It ended before the login: the log has only the failure and its reason.
  std::vector<std::string> lines = zel::SplitLines(LogText());
  ASSERT_EQ(lines.size(), 1u) << LogText();
  EXPECT_NE(lines[0].find("]--  任务预订模块不能启动! the task database "), std::string::npos);
}

TEST_F(HeadlessTest, PasswordFromEnvironmentHomeFromZelHomeAndSigint) {
  // No logs folder: the server works on without its log.
  fs::remove_all(HomeDir() / "logs");
  ZelProcess zel({"--headless"}, Env({"ZEL_HOME=" + HomeDir().string(), "ZEL_PASSWORD=zel"}));
  ASSERT_TRUE(zel.started());
  // Without a log to watch, wait until it has read its settings: it is then
  // blocked in its signal wait. A signal before that still ends it cleanly.
  EXPECT_EQ(zel.Wait(std::chrono::milliseconds(500)), -1000);  // still running
  zel.Signal(SIGINT);
  EXPECT_EQ(zel.Wait(), 0);
  EXPECT_FALSE(fs::exists(HomeDir() / "logs"));
}

TEST_F(HeadlessTest, CommandLineRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
  };
  const std::string home = HomeDir().string();
  const std::vector<Case> cases = {
      {{"--home", home, "--headless", "--password", "zel"}, {}, 2},  // never on argv
      {{"--home", home, "--headless", "--password=zel"}, {}, 2},
      {{"--home", home, "--headless"}, {}, 2},  // no password at all
      {{"--home", home, "--headless", "--password-file", home + "/none"}, {}, 2},
      {{"--home", home, "--bogus"}, {}, 2},
      {{"--help"}, {}, 0},
      {{"help"}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ZelProcess zel(c.args, Env(c.env));
    EXPECT_EQ(zel.Wait(), c.code);
  }
  // All cases share one home, so a single look after the loop shows that none of them wrote to the
  // log.
  EXPECT_EQ(LogText(), "");
}

// A raw client connection to the server on 127.0.0.1.
int ConnectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Tries once and does not retry, so the server must be listening already. On success the caller
  // owns the descriptor.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Pads with NUL bytes to the fixed width of a message field. Longer text would be cut by the same
// resize.
std::string Field(const std::string& text, std::size_t width) {
  std::string f = text;
  f.resize(width, '\0');
  return f;
}

TEST_F(HeadlessTest, SigtermDuringAHeldRunEndsWithinTheBoundWithTheLogoutLine) {
  // The sample's data source over a database that the test holds locked:
  // the client's Run stays in progress.
  const fs::path db = box.path() / "demo.db";
  const std::string build =
      "sqlite3 '" + db.string() + "' < '" + (SampleDir() / "data" / "demo.sql").string() + "'";
  ASSERT_EQ(std::system(build.c_str()), 0);
  zeltest::WriteBytes(box.path() / "odbc.ini",
                      "[zel_demo]\nDriver=SQLite3\nDatabase=" + db.string() + "\nTimeout=120000\n");
  const int port = zeltest::FreePort();
  zel::WriteProfileString(HomeDir() / "param" / "zel.ini", "net", "port", std::to_string(port));
  FILE* lock = ::popen(("sqlite3 '" + db.string() + "'").c_str(), "w");
  ASSERT_NE(lock, nullptr);
  std::fputs("BEGIN EXCLUSIVE;\n", lock);
  std::fflush(lock);

  ZelProcess zel({"--home", HomeDir().string(), "--headless", "--user", "root", "--password-file",
                  (box.path() / "pw").string()},
                 Env());
  ASSERT_TRUE(zel.started());
  ASSERT_TRUE(
      zeltest::WaitFor([&] { return LogText().find("服务器监听启动!") != std::string::npos; }));
  int fd = ConnectTo(port);
  ASSERT_GE(fd, 0);
  const std::string login =
      std::string("\x07\xD0\0\0\0\0\0\0\0\x28", 10) + Field("demo", 15) + Field("demo", 15);
  ASSERT_EQ(::send(fd, login.data(), login.size(), MSG_NOSIGNAL), 40);
  char reply[10];
  ASSERT_EQ(::recv(fd, reply, 10, MSG_WAITALL), 10);
  ASSERT_EQ(std::string(reply + 2, 2), std::string("\0\0", 2));
  const std::string exec = std::string("\x07\xD3\0\0\0\0\0\0\x03\x8E", 10) + Field("销售;", 500) +
                           Field("year'2002;region'north;", 400);
  ASSERT_EQ(::send(fd, exec.data(), exec.size(), MSG_NOSIGNAL), 910);
  // The Run has begun once a WorkDirectory holds the client's folder.
  auto clientFolders = [&] {
    std::string found;
    std::error_code ec;
    for (const auto& wd : fs::recursive_directory_iterator(HomeDir() / "work", ec))
      found += wd.path().lexically_relative(HomeDir()).string() + "\n";
    return found;
  };
  ASSERT_TRUE(zeltest::WaitFor([&] {
    std::error_code ec;
    for (const auto& wd : fs::directory_iterator(HomeDir() / "work", ec))
      for (const auto& c : fs::directory_iterator(wd.path(), ec))
        if (c.is_directory(ec)) return true;
    return false;
  })) << clientFolders()
      << LogText();
  // A fixed period in which the Run's Item reaches the locked database:
  // nothing may answer the client meanwhile.
  pollfd held{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&held, 1, 300), 0) << "the Run is held";

  const auto start = std::chrono::steady_clock::now();
  zel.Signal(SIGTERM);
  EXPECT_EQ(zel.Wait(std::chrono::seconds(20)), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  // The bound: 3 seconds after the Catalogue is saved, plus the steps.
  EXPECT_LT(took, std::chrono::milliseconds(6000));
  EXPECT_NE(LogText().find("用户退出系统!"), std::string::npos) << LogText();
  ::close(fd);
  std::fputs("COMMIT;\n", lock);
  ::pclose(lock);
}

}  // namespace
