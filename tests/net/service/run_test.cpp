// EXECGROUPS over real loopback TCP with real Runs over SQLite3 data sources:
// the run request check, client numbers, the reply's layout, clients joining
// one Run, shared RunGroups and a client that goes away while it waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "service_rig.h"
#include "zel/textfile.h"
#include "zel/timetext.h"

namespace fs = std::filesystem;

namespace {

using zeltest::Gate;
using zeltest::Hex;
using zeltest::Padded;
using zeltest::RawClient;
using zeltest::RigOptions;
using zeltest::ServiceRig;
using zeltest::ToHex;

const std::string kLoginOk = Hex("07 D0 00 00 00 00 00 00 00 0A");
const std::string kNoGroups = Hex("07 D3 0B BC 00 00 00 00 00 0A");   // 3004
const std::string kBadValues = Hex("07 D3 0B BD 00 00 00 00 00 0A");  // 3005
const std::string kRunFailed = Hex("07 D3 0B BE 00 00 00 00 00 0A");  // 3006
const std::string kNorth2002 = "year'2002;region'north;";

// EXECGROUPS: 910 bytes, groups at 10 (500), values at 510 (400).
std::string ExecGroups(const std::string& groups, const std::string& values) {
  return Hex("07 D3 00 00 00 00 00 00 03 8E") + Padded(groups, 500) + Padded(values, 400);
}

struct RunReply {
  bool ok = false;
  std::string workDirectory;  // 14 digits
  int client = 0;
  std::vector<std::string> files;
};

// Takes a successful reply apart by hand: header, then "%s\\%d\r%s".
RunReply Parse(const std::string& reply) {
  RunReply r;
  if (reply.size() < 10 || reply.substr(0, 4) != Hex("07 D3 00 00")) return r;
  if (reply.substr(4, 4) != std::string(4, '\0')) return r;
  std::size_t length =
      static_cast<unsigned char>(reply[8]) * 256 + static_cast<unsigned char>(reply[9]);
  if (length != reply.size()) return r;
  std::string text = reply.substr(10);
  std::size_t slash = text.find('\\'), cr = text.find('\r');
  if (slash != 14 || cr == std::string::npos) return r;
  r.workDirectory = text.substr(0, 14);
  r.client = std::stoi(text.substr(15, cr - 15));
  std::string list = text.substr(cr + 1);
  std::size_t at = 0;
  while (at < list.size()) {
    if (list[at] != '\n') return r;
    std::size_t next = list.find('\n', at + 1);
    r.files.push_back(
        list.substr(at + 1, (next == std::string::npos ? list.size() : next) - at - 1));
    at = next == std::string::npos ? list.size() : next;
  }
  r.ok = std::all_of(r.workDirectory.begin(), r.workDirectory.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
  return r;
}

std::set<std::string> PlainFiles(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) names.insert(e.path().filename().string());
  return names;
}

// WorkDirectories are named by the second: a Run begun in the second of the
// last one would find its name taken.
void WaitForNextSecond(const std::string& lastWorkDirectory) {
  zeltest::WaitFor([&] { return zel::TimeTextNow() > lastWorkDirectory; });
}

int CountLines(const fs::path& file) {
  std::string text = zeltest::ReadBytes(file);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ServiceRuns, RunRequestCheck) {
  ServiceRig rig;
  RawClient c(rig.port());
  ASSERT_EQ(ToHex(c.Login("an", "anpw")), ToHex(kLoginOk));
  struct Case {
    const char* what;
    std::string groups, values, reply;  // reply empty: a successful run
  };
  const Case cases[] = {
      {"a group not granted", "secret;", kNorth2002, kNoGroups},
      {"a granted group without Items", "hollow;", kNorth2002, kNoGroups},
      {"a group the Catalogue lacks", "nosuch;", kNorth2002, kNoGroups},
      {"no value for year", "sales;", "region'north;", kBadValues},
      {"a number with a letter", "sales;", "year'20a2;region'north;", kBadValues},
      {"a number with two points", "sales;", "year'3.5.1;region'north;", kBadValues},
      {"a negative number", "sales;", "year'-2;region'north;", kBadValues},
      {"a string holding an apostrophe", "sales;", "year'2002;region'O'Brien;", kBadValues},
      {"a string holding a backslash", "sales;", "year'2002;region'nor\\th;", kBadValues},
      {"ab'1; gives no value for b", "bees;", "ab'1;", kBadValues},
      {"a value without its ;", "bees;", "b'x", kBadValues},
      {"an empty number passes", "sales;", "year';region'north;", ""},
      {"values the groups do not use are ignored", "plain;", "zzz'1;year'x;", ""},
      {"an ungranted group beside a granted one", "secret;plain;", "", ""},
      {"a string value with a double-byte character", "bees;", "b'" + Hex("B1 5C") + ";", ""},
  };
  int drawn = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string reply = c.Exchange(ExecGroups(k.groups, k.values), 60000);
    ++drawn;
    if (!k.reply.empty()) {
      EXPECT_EQ(ToHex(reply), ToHex(k.reply));
      // A refused request still draws its client number.
      if (!rig.RunInProgress()) {
        EXPECT_EQ(rig.RunSequence(), drawn);
      }
    } else {
      RunReply r = Parse(reply);
      EXPECT_TRUE(r.ok) << ToHex(reply);
      rig.driver().WaitRunEnd();
      drawn = 0;  // the end of a Run starts the numbers again
      WaitForNextSecond(r.workDirectory);
    }
  }
}

TEST(ServiceRuns, ReplyNamesTheWorkDirectoryClientAndFiles) {
  ServiceRig rig;
  RawClient c(rig.port());
  ASSERT_EQ(ToHex(c.Login("an", "anpw")), ToHex(kLoginOk));
  // The same granted group twice runs once.
  RunReply r = Parse(c.Exchange(ExecGroups("sales;sales;", kNorth2002), 60000));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.client, 1);
  rig.driver().WaitRunEnd();
  zel::RunSummary last = rig.driver().LastRun();
  EXPECT_EQ(last.groups, 1);
  EXPECT_EQ(last.items, 2);
  EXPECT_EQ(last.failed, 0);
  const fs::path folder = rig.home().Work() / r.workDirectory / "1";
  EXPECT_EQ(last.workDirectory.filename().string(), r.workDirectory);
  std::set<std::string> listed(r.files.begin(), r.files.end());
  EXPECT_EQ(listed, PlainFiles(folder));
  EXPECT_TRUE(listed.count("salesdatafmt.txt")) << "files: " << r.files.size();
  // The client list names the client by number, address, user and socket.
  std::string list = zeltest::ReadBytes(rig.home().Work() / r.workDirectory / "list.txt");
  EXPECT_EQ(list.rfind("1: 127.0.0.1-an-", 0), 0u) << list;
  EXPECT_EQ(list.substr(list.size() - 2), "\r\n");
  EXPECT_EQ(CountLines(rig.home().Work() / r.workDirectory / "list.txt"), 1);
  // After the Run the numbers start again.
  WaitForNextSecond(r.workDirectory);
  RunReply again = Parse(c.Exchange(ExecGroups("plain;", ""), 60000));
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.client, 1);
}

// The reply lists the result files by their GBK names, byte for byte, while
// on disk they carry the names in UTF-8.
TEST(ServiceRuns, ReplyListsFileNamesInGbk) {
  RigOptions o;
  o.users = {{"yb", "ybpw", "", "月报,"}};
  ServiceRig rig(o);
  RawClient c(rig.port());
  ASSERT_EQ(ToHex(c.Login("yb", "ybpw")), ToHex(kLoginOk));
  const std::string reply = c.Exchange(ExecGroups("月报;", ""), 60000);
  RunReply r = Parse(reply);
  ASSERT_TRUE(r.ok) << ToHex(reply);
  rig.driver().WaitRunEnd();
  // "\n" 月报 (D4 C2 B1 A8) "datafmt.txt", after the header and "<14 digits>\1\r".
  const std::string listed = Hex("0A D4 C2 B1 A8 64 61 74 61 66 6D 74 2E 74 78 74");
  EXPECT_NE(ToHex(reply.substr(10 + 14 + 3)).find(ToHex(listed)), std::string::npos)
      << ToHex(reply);
  std::set<std::string> gbk(r.files.begin(), r.files.end());
  const std::string yuebao = Hex("D4 C2 B1 A8");
  EXPECT_EQ(gbk, (std::set<std::string>{yuebao + "databak.txt", yuebao + "datafmt.txt",
                                        yuebao + "opfmt.txt"}));
  const fs::path folder = rig.home().Work() / r.workDirectory / "1";
  const std::string utf8 = "\xE6\x9C\x88\xE6\x8A\xA5";
  EXPECT_EQ(PlainFiles(folder), (std::set<std::string>{utf8 + "databak.txt", utf8 + "datafmt.txt",
                                                       utf8 + "opfmt.txt"}));
}

// Any type character but "0" makes a number Variable, whose value goes into
// the SQL text without quotes: the number rule must hold for all of them,
// not only for the "1" that the console writes.
TEST(ServiceRuns, EveryNumberTypeCharacterTakesTheNumberRule) {
  RigOptions o;
  o.users = {{"kind", "kindpw", "", "kinds,"}};
  ServiceRig rig(o);
  RawClient c(rig.port());
  ASSERT_EQ(ToHex(c.Login("kind", "kindpw")), ToHex(kLoginOk));
  EXPECT_EQ(ToHex(c.Exchange(ExecGroups("kinds;", "k'0 or 1=1;"))), ToHex(kBadValues));
  EXPECT_EQ(ToHex(c.Exchange(ExecGroups("kinds;", "k'20a2;"))), ToHex(kBadValues));
  RunReply r = Parse(c.Exchange(ExecGroups("kinds;", "k'2002;"), 60000));
  EXPECT_TRUE(r.ok);
  rig.driver().WaitRunEnd();
  EXPECT_EQ(rig.driver().LastRun().failed, 0);
}

TEST(ServiceRuns, NoRunWhenTheConsoleCannotStartOne) {
  RigOptions o;
  o.canStartRun = [] { return false; };
  ServiceRig rig(o);
  RawClient c(rig.port());
  ASSERT_EQ(ToHex(c.Login("an", "anpw")), ToHex(kLoginOk));
  EXPECT_EQ(ToHex(c.Exchange(ExecGroups("plain;", ""))), ToHex(kRunFailed));
  EXPECT_EQ(rig.RunSequence(), 1);
  EXPECT_FALSE(rig.RunInProgress());
}

TEST(ServiceRuns, TwoClientsJoinOneRunWithTheirOwnNumbers) {
  ServiceRig rig;
  Gate gate;
  RawClient a(rig.port()), b(rig.port());
  ASSERT_EQ(ToHex(a.Login("an", "anpw")), ToHex(kLoginOk));
  ASSERT_EQ(ToHex(b.Login("ann", "annpw")), ToHex(kLoginOk));
  ASSERT_TRUE(a.Send(ExecGroups("slow;", "")));
  ASSERT_TRUE(zeltest::WaitFor([&] { return rig.RunInProgress(); }));
  ASSERT_TRUE(b.Send(ExecGroups("sales;", kNorth2002)));
  ASSERT_TRUE(zeltest::WaitFor([&] { return rig.QueueRows() == 3; }));
  EXPECT_TRUE(a.QuietFor(50)) << "the first client's groups are not finished";
  gate.Open();
  RunReply ra = Parse(a.Exchange("", 60000));  // the replies to the requests sent above
  RunReply rb = Parse(b.Exchange("", 60000));
  ASSERT_TRUE(ra.ok);
  EXPECT_EQ(ra.client, 1);
  EXPECT_EQ(rb.workDirectory, ra.workDirectory);
  ASSERT_TRUE(rb.ok);
  EXPECT_EQ(rb.client, 2);
  EXPECT_TRUE(std::count(rb.files.begin(), rb.files.end(), "salesdatafmt.txt"));
  rig.driver().WaitRunEnd();
  EXPECT_EQ(rig.driver().LastRun().groups, 2);
  EXPECT_EQ(CountLines(rig.home().Work() / rb.workDirectory / "list.txt"), 2);
}

// Five clients ask for the same Group with equal values while a Run is in
// progress: the Group's Items run once, each client gets its own folder
// with the results, and every client is answered.
TEST(ServiceRuns, FiveClientsShareOneRunGroup) {
  RigOptions o;
  o.maxcon = 8;
  ServiceRig rig(o);
  Gate gate;
  RawClient holder(rig.port());
  ASSERT_EQ(ToHex(holder.Login("an", "anpw")), ToHex(kLoginOk));
  ASSERT_TRUE(holder.Send(ExecGroups("slow;", "")));
  ASSERT_TRUE(zeltest::WaitFor([&] { return rig.RunInProgress(); }));

  std::vector<std::unique_ptr<RawClient>> clients;
  std::vector<std::string> replies(5);
  std::vector<std::thread> threads;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<RawClient>(rig.port()));
    std::string user = "u" + std::to_string(i + 1);
    ASSERT_EQ(ToHex(clients.back()->Login(user, "p" + std::to_string(i + 1))), ToHex(kLoginOk));
  }
  for (int i = 0; i < 5; ++i)
    threads.emplace_back(
        [&, i] { replies[i] = clients[i]->Exchange(ExecGroups("sales;", kNorth2002), 60000); });
  fs::path workDirectory;
  {
    std::lock_guard<zel::OwnedMutex> lock(rig.engine().RunMutex);
    workDirectory = rig.engine().state().WorkDirectory;
  }
  ASSERT_TRUE(zeltest::WaitFor([&] { return CountLines(workDirectory / "list.txt") == 6; }));
  gate.Open();
  for (std::thread& t : threads) t.join();

  std::set<int> numbers;
  std::string data;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    RunReply r = Parse(replies[i]);
    ASSERT_TRUE(r.ok) << ToHex(replies[i].substr(0, 10));
    EXPECT_EQ(r.workDirectory, workDirectory.filename().string());
    numbers.insert(r.client);
    const fs::path file = workDirectory / std::to_string(r.client) / "salesdatafmt.txt";
    std::string bytes = zeltest::ReadBytes(file);
    EXPECT_FALSE(bytes.empty()) << file;
    if (i == 0) data = bytes;
    EXPECT_EQ(bytes, data);
  }
  EXPECT_EQ(numbers.size(), 5u);
  EXPECT_FALSE(numbers.count(1)) << "1 is the holder's";
  rig.driver().WaitRunEnd();
  zel::RunSummary last = rig.driver().LastRun();
  EXPECT_EQ(last.groups, 2) << "slow and one shared sales";
  EXPECT_EQ(last.items, 3) << "g1, s1 and s2, each once";
}

TEST(ServiceRuns, ClientLeavingDuringItsWaitLeavesAtOnceAndStopsNothing) {
  RigOptions o;
  o.maxcon = 8;
  ServiceRig rig(o);
  Gate gate;
  RawClient holder(rig.port()), stays(rig.port());
  auto leaves = std::make_unique<RawClient>(rig.port());
  ASSERT_EQ(ToHex(holder.Login("an", "anpw")), ToHex(kLoginOk));
  ASSERT_EQ(ToHex(stays.Login("u1", "p1")), ToHex(kLoginOk));
  ASSERT_EQ(ToHex(leaves->Login("u2", "p2")), ToHex(kLoginOk));
  ASSERT_TRUE(holder.Send(ExecGroups("slow;", "")));
  ASSERT_TRUE(zeltest::WaitFor([&] { return rig.RunInProgress(); }));
  ASSERT_TRUE(leaves->Send(ExecGroups("sales;", kNorth2002)));
  ASSERT_TRUE(stays.Send(ExecGroups("sales;", "year'2003;region'north;")));
  ASSERT_TRUE(zeltest::WaitFor([&] { return rig.QueueRows() == 5; }));
  leaves.reset();  // gone in the middle of its wait
  // Its entry goes while the Run is still held, so its user may come back.
  ASSERT_TRUE(zeltest::WaitFor([&] { return rig.service().online().Count() == 2; }));
  EXPECT_TRUE(rig.RunInProgress());
  RawClient back(rig.port());
  ASSERT_EQ(ToHex(back.Login("u2", "p2")), ToHex(kLoginOk));
  gate.Open();

  std::string reply = stays.Exchange("", 60000);  // the reply to the request sent above
  RunReply r = Parse(reply);
  ASSERT_TRUE(r.ok) << ToHex(reply.substr(0, 10));
  RunReply h = Parse(holder.Exchange("", 60000));
  ASSERT_TRUE(h.ok);
  rig.driver().WaitRunEnd();
  EXPECT_EQ(rig.driver().LastRun().items, 5);
  EXPECT_EQ(rig.driver().LastRun().failed, 0);
  WaitForNextSecond(r.workDirectory);
  EXPECT_TRUE(Parse(back.Exchange(ExecGroups("plain;", ""), 60000)).ok);
}

}  // namespace
