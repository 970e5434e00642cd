// The five task commands over the wire: a network service started in process
// over the real task store and task threads, driven by the client library's
// connection and by raw requests where the reply bytes matter.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <memory>

#include "task_rig.h"
#include "zel/client/connection.h"
#include "zel/protocol/protocol.h"
#include "zel/fs_name.h"
#include "zel/gbk.h"
#include "zel/timetext.h"

using namespace taskstest;
namespace fs = std::filesystem;
namespace proto = zel::protocol;

namespace {

// A logged-in connection that sends requests as bytes and reads whole replies.
class RawSession {
 public:
  RawSession(int port, const std::string& user, const std::string& password) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    login_ = Exchange(proto::BuildConnectServer(user, password).value);
  }
  ~RawSession() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool LoggedIn() const { return login_.size() == 10 && login_[2] == 0 && login_[3] == 0; }
  std::string Exchange(const std::string& request) {
    std::string reply;
    if (!proto::SendAll(fd_, request)) return reply;
    proto::ReceiveMessage(fd_, reply, 30000);
    return reply;
  }

 private:
  int fd_ = -1;
  std::string login_;
};

std::uint16_t StatusOf(const std::string& reply) {
  return reply.size() < 4 ? 0xFFFF
                          : static_cast<std::uint16_t>(static_cast<unsigned char>(reply[2]) << 8 |
                                                       static_cast<unsigned char>(reply[3]));
}

class WireTest : public ::testing::Test {
 protected:
  WireTest() : server(box.path() / "home", Options()) {
    port = server.StartNetwork();
    server.StartThreads();
    EXPECT_EQ(client.ConnectServer("127.0.0.1", port, "u", "pw"), 0);
  }
  static ServerOptions Options() {
    ServerOptions o;
    o.pollMs = 50;  // the local clock
    return o;
  }
  int Book(std::string groups, std::string values, const std::string& time,
           std::string description = "d") {
    return client.BespeakTask(groups, values, time, description);
  }
  static std::string InSeconds(int s) { return zel::TimeText(std::time(nullptr) + s); }

  zeltest::Sandbox box;
  TaskServer server;
  int port = 0;
  zel::client::ClientConnection client;
};

// True when a task list ("number'...;" entries) has an entry for number; a
// bare search would also hit the "1'" that ends a time text.
bool HasEntry(const std::string& list, int number) {
  const std::string head = std::to_string(number) + "'";
  return list.rfind(head, 0) == 0 || list.find(";" + head) != std::string::npos;
}

TEST_F(WireTest, BookListRunFetchAndDelete) {
  const std::string due = InSeconds(3);
  int id = Book("sales", "year'2002;region'north", due, "north 2002");
  ASSERT_GT(id, 0);
  const int later = Book("plain;", "", InSeconds(3600), "later");
  ASSERT_GT(later, 0);
  // The same booking again, with another description: refused (3013).
  EXPECT_EQ(Book("sales", "year'2002;region'north", due, "again"), -4);

  auto waiting = client.GetUserWaitTasks();
  ASSERT_TRUE(waiting);
  const std::string bespoke = server.Row("u", id).bespeaktime;
  EXPECT_NE(waiting->find(std::to_string(id) + "'" + bespoke + "'" + due + "'north 2002;"),
            std::string::npos)
      << *waiting;

  // It runs when due, and shows in the finished list.
  ASSERT_TRUE(zeltest::WaitFor(
      [&] {
        auto done = client.GetUserFinishedTasks();
        return done && HasEntry(*done, id);
      },
      std::chrono::seconds(30)));
  waiting = client.GetUserWaitTasks();
  ASSERT_TRUE(waiting);
  EXPECT_FALSE(HasEntry(*waiting, id)) << *waiting;

  // Its result location: one 860-byte reply naming a WorkDirectory folder
  // with the files listed.
  // (A user is online once: the library's connection makes way.)
  client.CloseServer();
  std::unique_ptr<RawSession> session;
  ASSERT_TRUE(zeltest::WaitFor([&] {
    session = std::make_unique<RawSession>(port, "u", "pw");
    return session->LoggedIn();
  }));
  RawSession& raw = *session;
  std::string reply = raw.Exchange(proto::BuildGetTaskResult(id));
  ASSERT_EQ(reply.size(), 860u);
  EXPECT_EQ(StatusOf(reply), 0);
  auto parsed = proto::ParseReply(reply, proto::GETTASKRESULT);
  ASSERT_TRUE(parsed);
  auto result = proto::ParseTaskResultPayload(parsed.value);
  ASSERT_TRUE(result);
  const std::string path = result.value.path;
  ASSERT_EQ(path.size(), 16u) << path;
  EXPECT_EQ(path.substr(14), "\\1");
  const fs::path folder = server.home().Work() / path.substr(0, 14) / "1";
  ASSERT_TRUE(fs::is_directory(folder));
  ASSERT_FALSE(result.value.files.empty());
  for (const std::string& name : zel::GbkSplit(result.value.files.substr(1) + "\n", '\n'))
    EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
  EXPECT_NE(zeltest::ReadBytes(folder / "salesdatafmt.txt").find("42"), std::string::npos);
  // Fetched: gone from the finished list (an empty text: the header alone);
  // asking again gives the same location.
  EXPECT_EQ(raw.Exchange(proto::BuildSimpleRequest(proto::GETUSERFINISHEDTASKS)).size(), 10u);
  EXPECT_EQ(raw.Exchange(proto::BuildGetTaskResult(id)), reply);

  // A waiting task: no result yet (3015); then deleted.
  EXPECT_EQ(StatusOf(raw.Exchange(proto::BuildGetTaskResult(later))), proto::STATUS_NO_RESULT_YET);
  EXPECT_EQ(StatusOf(raw.Exchange(proto::BuildDeleteUserTask(later))), 0);
  EXPECT_EQ(raw.Exchange(proto::BuildSimpleRequest(proto::GETUSERWAITTASKS)).size(), 10u);
  EXPECT_EQ(server.Row("u", later).id, 0);
}

TEST_F(WireTest, OtherUsersTasksAreNeitherShownFetchedNorDeleted) {
  const int id = Book("plain;", "", InSeconds(3600));
  ASSERT_GT(id, 0);
  RawSession v(port, "v", "pw");
  ASSERT_TRUE(v.LoggedIn());
  std::string list = v.Exchange(proto::BuildSimpleRequest(proto::GETUSERWAITTASKS));
  EXPECT_EQ(list.size(), 10u);
  EXPECT_EQ(StatusOf(v.Exchange(proto::BuildGetTaskResult(id))), proto::STATUS_NO_SUCH_TASK);
  // A delete of another user's task answers 0 and deletes nothing.
  EXPECT_EQ(StatusOf(v.Exchange(proto::BuildDeleteUserTask(id))), 0);
  EXPECT_EQ(server.Row("u", id).id, id);
}

TEST_F(WireTest, ABookingNumberAboveSixteenBitsTravelsAsItsLowBits) {
  SqlOnTasks(server.home(),
             "insert into tasks(ID, user, groups, exectime) values(70000, 'x', 'plain;', '1');\n");
  const int id = Book("plain;", "", InSeconds(3600), "big");
  EXPECT_EQ(id, 70001 & 0xFFFF);
  auto waiting = client.GetUserWaitTasks();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->rfind("70001'", 0), 0u) << *waiting;
  EXPECT_EQ(client.DeleteUserTask(70001), 0);
  EXPECT_EQ(server.Row("u", 70001).id, 0);
}

TEST_F(WireTest, ABookingTimeThatIsNoRealTimeIsRefused) {
  for (const char* time :
       {"abc", "2030010109000", "20300230090000", "20290229090000", "20301301090000",
        "20300101240000", "20300101096000", "20300101090060"}) {
    EXPECT_EQ(Book("plain;", "", time), -3) << time;  // 3012: not booked
  }
  auto waiting = client.GetUserWaitTasks();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(*waiting, "");
  EXPECT_GT(Book("plain;", "", "20320229235959"), 0) << "a leap day";
}

TEST(TaskWire, AStoreThatCannotBeOpenedAnswersWithTheFailureStatuses) {
  zeltest::Sandbox box;
  ServerOptions options;
  options.storeDriver = "zel_no_such_driver";
  TaskServer server(box.path() / "home", options);
  RawSession raw(server.StartNetwork(), "u", "pw");
  ASSERT_TRUE(raw.LoggedIn());
  auto booking = proto::BuildBespeakTask("plain;", "", zel::TimeText(std::time(nullptr) + 60), "d");
  ASSERT_TRUE(booking);
  EXPECT_EQ(StatusOf(raw.Exchange(booking.value)), proto::STATUS_BOOK_FAILED);
  EXPECT_EQ(raw.Exchange(proto::BuildSimpleRequest(proto::GETUSERWAITTASKS)).size(), 10u);
  EXPECT_EQ(StatusOf(raw.Exchange(proto::BuildGetTaskResult(1))),
            proto::STATUS_FILE_OR_STORE_FAILED);
  EXPECT_EQ(StatusOf(raw.Exchange(proto::BuildDeleteUserTask(1))), proto::STATUS_DELETE_FAILED);
}

}  // namespace

namespace {

// The sample home as scripts/setup-home.sh lays it out (its demo database
// and data source zel_demo in this process's ODBC file): a task booked over
// the protocol runs, is listed as finished, and its location names the
// WorkDirectory folder that holds its files.
TEST(TaskWire, ABookedTaskRunsOnTheSampleHome) {
  zeltest::Sandbox box;
  TheWorld();  // ODBCINI first: the script registers zel_demo there
  const fs::path homeDir = box.path() / "home";
  const std::string script = zeltest::SourceDir() + "/scripts/setup-home.sh";
  ASSERT_EQ(std::system(("bash '" + script + "' '" + homeDir.string() + "' >/dev/null").c_str()),
            0);
  ASSERT_TRUE(fs::exists(homeDir / "param" / "zel.ini"));
  ServerOptions options;
  options.pollMs = 100;
  TaskServer server(homeDir, options);
  const int port = server.StartNetwork();
  server.StartThreads();

  zel::client::ClientConnection client;
  ASSERT_EQ(client.ConnectServer("127.0.0.1", port, "demo", "demo"), 0);
  std::string groups = "销售;", values = "year'2003;region'north;", description = "sample";
  const int id =
      client.BespeakTask(groups, values, zel::TimeText(std::time(nullptr) + 2), description);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(zeltest::WaitFor(
      [&] {
        auto done = client.GetUserFinishedTasks();
        return done && done->rfind(std::to_string(id) + "'", 0) == 0;
      },
      std::chrono::seconds(60)));
  client.CloseServer();

  std::unique_ptr<RawSession> raw;
  ASSERT_TRUE(zeltest::WaitFor([&] {
    raw = std::make_unique<RawSession>(port, "demo", "demo");
    return raw->LoggedIn();
  }));
  auto parsed =
      proto::ParseReply(raw->Exchange(proto::BuildGetTaskResult(id)), proto::GETTASKRESULT);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed.value.header.status, 0);
  auto result = proto::ParseTaskResultPayload(parsed.value);
  ASSERT_TRUE(result);
  std::string rel = result.value.path;
  ASSERT_EQ(rel.size(), 16u) << rel;
  rel[14] = '/';
  const fs::path folder = homeDir / "work" / rel;
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  std::vector<std::string> names = zel::GbkSplit(result.value.files.substr(1) + "\n", '\n');
  ASSERT_FALSE(names.empty());
  // The list is GBK; on disk the names are in the file system's encoding.
  for (const std::string& name : names)
    EXPECT_TRUE(fs::is_regular_file(folder / zel::FsPath(name))) << name;
  EXPECT_TRUE(fs::exists(folder / u8"销售datafmt.txt"));
  EXPECT_FALSE(fs::exists(folder / "log.txt"));     // no Item failed
  EXPECT_TRUE(fs::exists(folder / u8"销售.docx"));  // the Group's Office output too
}

}  // namespace
