// The FTP client and ResultFetch against the real FTP service (zel-ftpd).
#include <gtest/gtest.h>

#include <set>

#include "ftp_service.h"
#include "test_support.h"
#include "zel/client/ftp_client.h"

namespace fs = std::filesystem;
using namespace zel::client;

namespace {

constexpr const char* kPassword = "s3cret-ftp";
// The folder in the form a run reply gives it, with a backslash; it stands for
// work/20240301120000/3 under the service's home, where Remote() puts its files.
constexpr const char* kRemoteFolder = "20240301120000\\3";

// Gives each test its own service home and local target folder. The service is not started in
// SetUp, because tests choose their own greeting or replace the service by a script.
class ClientFtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = box_.path() / "home";
    local_ = box_.path() / "local";
    fs::create_directories(local_);
    // The password file ends with a newline, yet log-ons with the bare kPassword must work, so the
    // line end is not part of the password.
    zeltest::WriteBytes(box_.path() / "pw", std::string(kPassword) + "\n");
  }

  // The ASSERT leaves just this helper, not the calling test, but it still marks the test as
  // failed.
  void StartService(std::vector<std::string> banner = {}) {
    zeltest::FtpServiceOptions o;
    o.home = home_.string();
    o.passwordFile = (box_.path() / "pw").string();
    o.banner = std::move(banner);
    ASSERT_TRUE(ftp_.Start(o)) << ftp_.error();
  }

  // Puts a file into the run's result folder on the server side.
  void Remote(const std::string& name, const std::string& bytes) {
    zeltest::WriteBytes(home_ / "work" / "20240301120000" / "3" / name, bytes);
  }

  // Reads the port of the running service, so call it after the service has started. Logon() has
  // the same need.
  FtpSettings Settings(const std::string& password = kPassword) const {
    FtpSettings s;
    s.password = password;
    s.port = ftp_.port();
    return s;
  }

  FtpLogonParams Logon(const std::string& password = kPassword) const {
    FtpLogonParams p;
    p.host = "127.0.0.1";
    p.port = ftp_.port();
    p.user = "zel";
    p.password = password;
    return p;
  }

  // Returns the complete content of the local folder, so that comparing it with an expected set
  // also finds files that should not have been fetched.
  std::set<std::string> LocalFiles() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(local_)) names.insert(e.path().filename().string());
    return names;
  }

  // Declared before ftp_ and therefore destroyed after it: the service is gone before its home
  // folder is.
  zeltest::Sandbox box_;
  fs::path home_, local_;
  zeltest::FtpService ftp_;
};

TEST_F(ClientFtpTest, MultiLineGreetingCountsAsOneReply) {
  // Three lines make one greeting. A client that stopped reading at the first would take the
  // remaining lines for the answers to its next commands.
  StartService({"ZEL result files", "served read-only", "ready."});
  FtpClient c;
  ASSERT_TRUE(c.LogOn(Logon()));
  EXPECT_EQ(c.replyClass(), 2);
  // The last line belongs to the reply that completed the log-on, not to a leftover of the
  // greeting.
  EXPECT_EQ(c.lastReplyLine().substr(0, 4), "230 ");
  c.LogOff();
  EXPECT_FALSE(c.connected());
}

TEST_F(ClientFtpTest, WrongPasswordAndMissingServiceFailTheLogOn) {
  StartService();
  {
    FtpClient c;
    EXPECT_FALSE(c.LogOn(Logon("wrong")));
    // The class is the first digit of the reply code, so 5 means that the service itself refused,
    // not that the connection failed.
    EXPECT_EQ(c.replyClass(), 5);
    EXPECT_FALSE(c.connected());
  }
  // The file exists on the server, so the failures below come from the log-on and not from a
  // missing file.
  Remote("Adatafmt.txt", "x");
  EXPECT_EQ(ResultFetch("127.0.0.1", Settings("wrong"), kRemoteFolder, "\nAdatafmt.txt", local_, 0),
            kFetchLogonFailed);
  FtpSettings nowhere = Settings();
  // A port with no listener, so the connect itself fails; the result is the same as for a wrong
  // password.
  nowhere.port = zeltest::FreePort();
  EXPECT_EQ(ResultFetch("127.0.0.1", nowhere, kRemoteFolder, "\nAdatafmt.txt", local_, 0),
            kFetchLogonFailed);
  EXPECT_TRUE(LocalFiles().empty());
}

TEST_F(ClientFtpTest, UserReplyOfClassTwoLogsOnWithoutPassword) {
  zeltest::FtpServiceOptions o;
  o.home = home_.string();
  // This script takes the place of the normal service and accepts the log-on at USER, before any
  // password is asked for.
  o.script = zeltest::SourceDir() + "/tests/client/ftpd_login_at_user.py";
  ASSERT_TRUE(ftp_.Start(o)) << ftp_.error();
  Remote("Adatafmt.txt", "abc");
  ResultFetchReport report;
  EXPECT_EQ(ResultFetch("127.0.0.1", Settings("never sent"), kRemoteFolder, "\nAdatafmt.txt",
                        local_, 2, &report),
            kFetchOk);
  EXPECT_EQ(zeltest::ReadBytes(local_ / "Adatafmt.txt"), "abc");
  // The successful fetch does not prove that PASS was left out, so the service's log of received
  // commands is searched. Finding USER first shows that the log does record commands.
  std::string log = zeltest::ReadBytes(ftp_.logFile());
  EXPECT_NE(log.find("<- USER zel"), std::string::npos);
  EXPECT_EQ(log.find("<- PASS"), std::string::npos) << log;
}

TEST_F(ClientFtpTest, FetchIsByteExactAndOverwritesALocalFile) {
  StartService();
  std::string bytes;
  // Each run of 256 bytes contains every byte value once, as 7 is odd, and i / 256 shifts the next
  // run by one: i = 0 gives 0, i = 256 gives 1793 & 0xFF = 1. A lost or repeated block therefore
  // changes the content.
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  // Line ends in several forms and a 0x1A byte, which a text-mode transfer or file could alter.
  bytes += "\r\n\n\r\x1a";
  Remote("big.doc", bytes);
  Remote("small.xls", "\r\nnew\r\n");
  // The old local file has 5000 bytes and the new one 7, so a file that was not truncated would
  // keep a visible tail.
  zeltest::WriteBytes(local_ / "small.xls", std::string(5000, 'o'));

  FtpClient c;
  ASSERT_TRUE(c.LogOn(Logon()));
  EXPECT_TRUE(c.Fetch("20240301120000/3/big.doc", local_ / "big.doc"));
  EXPECT_TRUE(c.Fetch("20240301120000/3/small.xls", local_ / "small.xls"));
  EXPECT_FALSE(c.Fetch("20240301120000/3/absent.doc", local_ / "absent.doc"));
  EXPECT_TRUE(c.Fetch("20240301120000/3/small.xls", local_ / "again.xls"))
      << "the session goes on after a failed file";
  c.LogOff();

  EXPECT_EQ(zeltest::ReadBytes(local_ / "big.doc"), bytes);
  EXPECT_EQ(zeltest::ReadBytes(local_ / "small.xls"), "\r\nnew\r\n");
  // A failed fetch must not leave even an empty file under the local name.
  EXPECT_FALSE(fs::exists(local_ / "absent.doc"));
  EXPECT_EQ(zeltest::ReadBytes(local_ / "again.xls"), "\r\nnew\r\n");
}

// Which listed files each file type fetches, with and without a client log.
TEST_F(ClientFtpTest, ResultFetchFollowsTheFileTypeRules) {
  StartService();
  const std::vector<std::string> names = {
      "Adatafmt.txt", "Aopfmt.txt", "Adatabak.txt", "Aoperr.txt", "A.doc",
      "B.xlsx",       "C.ppt",      "D.html",       "E.htm",      "list.txt"};
  std::string list;
  for (const std::string& n : names) {
    Remote(n, "content of " + n);
    // Each name is preceded by a newline, so the list reads "\nAdatafmt.txt\nAopfmt.txt" and so
    // on.
    list += "\n" + n;
  }
  // The log is on the server in all cases but listed in some, so the cases without it also show
  // that an unlisted file is not fetched.
  Remote("log.txt", "failed items");

  struct Case {
    int type;
    bool withLog;
    std::set<std::string> expected;
    int result;
  };
  const std::set<std::string> office = {"A.doc", "B.xlsx", "C.ppt", "D.html", "E.htm"};
  std::set<std::string> all = office;
  all.insert({"Adatafmt.txt", "Aopfmt.txt"});
  std::set<std::string> allWithLog = all;
  allWithLog.insert("log.txt");
  // Types 7 and -1 behave like 0, and type 4 selects no result file. A listed log.txt arrives with
  // any of the types tried and changes the result code. The names Adatabak.txt, Aoperr.txt and
  // list.txt are fetched by none of them.
  const std::vector<Case> cases = {
      {0, false, all, kFetchOk},
      {1, false, office, kFetchOk},
      {2, false, {"Adatafmt.txt"}, kFetchOk},
      {3, false, {"Aopfmt.txt"}, kFetchOk},
      {4, false, {}, kFetchOk},
      {7, false, all, kFetchOk},
      {-1, true, allWithLog, kFetchWithClientLog},
      {2, true, {"Adatafmt.txt", "log.txt"}, kFetchWithClientLog},
      {4, true, {"log.txt"}, kFetchWithClientLog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("file type " + std::to_string(c.type) + (c.withLog ? " with log.txt" : ""));
    // Starts each case with an empty folder, since the comparison below covers everything in it.
    fs::remove_all(local_);
    fs::create_directories(local_);
    std::string l = c.withLog ? "\nlog.txt" + list : list;
    EXPECT_EQ(ResultFetch("127.0.0.1", Settings(), kRemoteFolder, l, local_, c.type), c.result);
    EXPECT_EQ(LocalFiles(), c.expected);
  }
  EXPECT_EQ(zeltest::ReadBytes(local_ / "log.txt"), "failed items");
}

TEST_F(ClientFtpTest, OnlyAClientLogListedWithOfficeTypeFetchesIt) {
  StartService();
  // No office file is listed, so type 1 selects nothing and the log is the sole file to arrive.
  Remote("log.txt", "item d2 failed\r\n");
  // The folder text is cut at its carriage return, as in a run reply.
  EXPECT_EQ(ResultFetch("127.0.0.1", Settings(), std::string(kRemoteFolder) + "\r\nlog.txt",
                        "\nlog.txt", local_, 1),
            kFetchWithClientLog);
  EXPECT_EQ(LocalFiles(), std::set<std::string>{"log.txt"});
  EXPECT_EQ(zeltest::ReadBytes(local_ / "log.txt"), "item d2 failed\r\n");
}

TEST_F(ClientFtpTest, GbkNamesArriveUnderUtf8NamesAndUnsafeNamesAreNotFetched) {
  StartService();
  // "电信礬" listed in GBK; its last character's trail byte is 0x5C, which must
  // not be taken for a path separator. The service's file and the fetched one
  // carry the name in UTF-8.
  const std::string gbk = "\xB5\xE7\xD0\xC5\xB5\x5C";
  // The same three characters in UTF-8, the form in which both the server's file and the local
  // copy are named.
  const std::string utf8 = "\xE7\x94\xB5\xE4\xBF\xA1\xE7\xA4\xAC";
  Remote(utf8 + "datafmt.txt", "gbk data");
  Remote("present.doc", "here");
  // Placed one level above the run's folder, where "../evil.doc" would really find it. If the name
  // were followed, the copy would land beside local_ in the box, which is checked below.
  zeltest::WriteBytes(home_ / "work" / "20240301120000" / "evil.doc", "outside");
  ResultFetchReport report;
  // The list mixes a GBK name, an unsafe path, a missing file and a good one. The good one comes
  // last, so it arrives only if the earlier ones do not stop the fetch. The closing newline must
  // not count as an empty name.
  EXPECT_EQ(ResultFetch("127.0.0.1", Settings(), kRemoteFolder,
                        "\n" + gbk + "datafmt.txt\n../evil.doc\nmissing.doc\npresent.doc\n", local_,
                        0, &report),
            kFetchOk);
  EXPECT_EQ(zeltest::ReadBytes(local_ / (utf8 + "datafmt.txt")), "gbk data");
  EXPECT_EQ(zeltest::ReadBytes(local_ / "present.doc"), "here");
  EXPECT_EQ(LocalFiles(), (std::set<std::string>{utf8 + "datafmt.txt", "present.doc"}));
  EXPECT_FALSE(fs::exists(box_.path() / "evil.doc"));
  // A name rejected for its form is reported as refused, one that the service could not deliver as
  // failed; neither changes the call's result.
  EXPECT_EQ(report.refused, std::vector<std::string>{"../evil.doc"});
  EXPECT_EQ(report.failed, std::vector<std::string>{"missing.doc"});
}

// Other clients take names from the GBK lists and send them as GBK bytes: the
// service serves the file whose name is the same text in UTF-8.
TEST_F(ClientFtpTest, ServiceTakesANameSentInGbkBytes) {
  StartService();
  Remote(
      "\xE6\x9C\x88\xE6\x8A\xA5"
      "datafmt.txt",
      "utf-8 named");  // 月报 in UTF-8
  FtpClient c;
  ASSERT_TRUE(c.LogOn(Logon()));
  struct Case {
    std::string name;
    bool found;
  } cases[] = {
      {"\xD4\xC2\xB1\xA8"
       "datafmt.txt",
       true},  // 月报 in GBK
      {"\xE6\x9C\x88\xE6\x8A\xA5"
       "datafmt.txt",
       true},  // in UTF-8, as the library sends it
      {"\xD4\xC2\xFF"
       "datafmt.txt",
       false},  // neither
  };
  // Numbers the local files, so a case cannot pass on the copy fetched by the one before.
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(n);
    const fs::path local = local_ / std::to_string(n++);
    EXPECT_EQ(c.Fetch("20240301120000/3/" + k.name, local), k.found) << c.lastReplyLine();
    if (k.found) {
      EXPECT_EQ(zeltest::ReadBytes(local), "utf-8 named");
    }
  }
  c.LogOff();
}

TEST(ClientFtpSettingsTest, LauncherAndLibraryReadTheSameSettings) {
  zeltest::Sandbox box;
  int port = zeltest::FreePort();
  // The spaces around "=" and the carriage returns belong to the test: the password must be read
  // as "from-settings" without them.
  zeltest::WriteBytes(box.path() / "client.ini",
                      "[ftp]\r\npassword = from-settings\r\nport=" + std::to_string(port) + "\r\n");
  zeltest::WriteBytes(box.path() / "home" / "work" / "1" / "2" / "x.doc", "settings");
  std::string config = (box.path() / "client.ini").string();
  ::setenv("ZEL_CLIENT_CONFIG", config.c_str(), 1);
  ::unsetenv("ZEL_FTP_PASSWORD");
  ::unsetenv("ZEL_FTP_PORT");

  zeltest::FtpService ftp;
  zeltest::FtpServiceOptions o;
  o.home = (box.path() / "home").string();
  // The service has to listen on the port written in the settings file, so it must not choose one
  // itself.
  o.choosePort = false;
  o.port = port;
  // No password file is given; the service gets its password through the same settings file that
  // the library reads.
  o.env = {{"ZEL_CLIENT_CONFIG", config}};
  ASSERT_TRUE(ftp.Start(o)) << ftp.error();

  FtpSettings s = LoadFtpSettings();
  EXPECT_EQ(s.password, "from-settings");
  EXPECT_EQ(s.port, port);
  fs::create_directories(box.path() / "local");
  EXPECT_EQ(ResultFetch("127.0.0.1", s, "1\\2", "\nx.doc", box.path() / "local", 1), kFetchOk);
  EXPECT_EQ(zeltest::ReadBytes(box.path() / "local" / "x.doc"), "settings");

  // The environment beats the file, on both ends alike.
  ::setenv("ZEL_FTP_PASSWORD", "from-env", 1);
  EXPECT_EQ(LoadFtpSettings().password, "from-env");
  // The running service still uses the password from the file, so the refused log-on shows that
  // the library really sent the one from the environment.
  EXPECT_EQ(ResultFetch("127.0.0.1", LoadFtpSettings(), "1\\2", "\nx.doc", box.path() / "local", 1),
            kFetchLogonFailed);
  ::unsetenv("ZEL_FTP_PASSWORD");
  ::unsetenv("ZEL_CLIENT_CONFIG");
  // Makes sure that there is a log to read; the search below would find nothing in a missing one
  // and pass.
  EXPECT_NE(std::string(ftp.logFile()), "");
  EXPECT_EQ(zeltest::ReadBytes(ftp.logFile()).find("from-settings"), std::string::npos)
      << "the password never reaches the log";
}

}  // namespace
