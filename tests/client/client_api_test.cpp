// The C exports of libZelClientdll.so where no real server is needed: bad
// input refused before anything is sent, connection failures, and framing and
// time-out cases played by a scripted peer. Runs against the shared library
// itself, through its installable header.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>
#include <atomic>

#include "fake_server.h"
#include "ftp_service.h"
#include "test_support.h"
#include "zel/protocol/protocol.h"
#include "zelclient.h"

namespace fs = std::filesystem;
namespace proto = zel::protocol;
using zeltest::FakeServer;

namespace {

// Takes a text result and frees it; nullopt for NULL.
std::optional<std::string> Take(char* t) {
  // NULL is tested first because std::string cannot be built from it; nullopt keeps "no result"
  // apart from an empty text.
  if (!t) return std::nullopt;
  // The copy must come before the free, which ends the life of the memory behind t.
  std::string s(t);
  zel_freestring(t);
  return s;
}

// A writable buffer holding text, with room to spare.
std::vector<char> Buf(const std::string& text, std::size_t room = 8) {
  // The copied range has no terminator; the zeros added by the resize supply it. With the default
  // room, "a" becomes 9 bytes, so the library can append ";" in place and the text still ends in a
  // zero.
  std::vector<char> b(text.begin(), text.end());
  b.resize(text.size() + room, '\0');
  return b;
}

// Answers the login with status 0 and then every request by reply(request),
// recording the requests; stops when the client closes or reply returns "".
struct LoggedInPeer {
  // The peer's thread ends when the client closes.
  ~LoggedInPeer() {
    // Closing comes first: it wakes the handler from its read, and a Join before it would wait for
    // a client that is still connected. The thread has then ended before the members it uses are
    // destroyed.
    zel_closeserver();
    server.Join();
  }
  // Filled on the peer's thread without a lock, so a test reads it after server.Join().
  std::vector<std::string> requests;
  // Runs on the peer's thread, so a test sets it before connecting. Left unset, it counts as an
  // empty reply and the peer hangs up at the first request.
  std::function<std::string(const std::string&)> reply;
  // Declared after requests and reply, so that both exist before the handler can touch them.
  FakeServer server{[this](int fd) {
    // A login is 40 bytes: a 10-byte header and two 15-byte fields, user and password.
    if (FakeServer::ReadMessage(fd).size() != 40) return;
    FakeServer::Send(fd, proto::BuildHeaderOnly(proto::CONNECTSERVER, proto::STATUS_OK));
    while (true) {
      std::string m = FakeServer::ReadMessage(fd, 30000);
      if (m.empty()) return;
      // Recorded before the reply is chosen, so a request that gets no answer is counted too.
      requests.push_back(m);
      std::string r = reply ? reply(m) : "";
      if (r.empty()) return;
      FakeServer::Send(fd, r);
    }
  }};
};

// DecodeHeader gets a bare pointer and no length, so m must hold at least a whole header.
std::uint16_t CommandOf(const std::string& m) { return proto::DecodeHeader(m.data()).command; }

class ClientApiTest : public ::testing::Test {
 protected:
  // The connection belongs to the library, not to the fixture. One left open by a test that
  // stopped early would make the next test's connect return -6.
  void TearDown() override { zel_closeserver(); }
  zeltest::Sandbox box_;
};

TEST_F(ClientApiTest, BadAddressesAndAbsentServersLeaveItNotConnected) {
  const int nobody = zeltest::FreePort();
  struct Case {
    const char* address;
    int port;
  };
  // The last two cases have a good address and a port outside 1 to 65535; cut to 16 bits, 70000
  // would pass as port 4464.
  for (const Case& c : std::vector<Case>{{"127.0.0.1", nobody},
                                         {"localhost", nobody},
                                         {"127.0.0", nobody},
                                         {"127.0.0.1.5", nobody},
                                         {"999.0.0.1", nobody},
                                         {"", nobody},
                                         {nullptr, nobody},
                                         {"127.0.0.1", 0},
                                         {"127.0.0.1", 70000}}) {
    SCOPED_TRACE(c.address ? c.address : "(null)");
    EXPECT_EQ(zel_connectserver(c.address, c.port, "user1", "pw"), -2);
  }
  EXPECT_EQ(Take(zel_getusergroups()), std::nullopt);
  EXPECT_EQ(Take(zel_getgroupvars("g")), std::nullopt);
  EXPECT_EQ(Take(zel_getuserfinishedtasks()), std::nullopt);
  EXPECT_EQ(Take(zel_getuserwaittasks()), std::nullopt);
  // Texts that a connected call would rewrite: g and v would get a closing ";" and d would lose
  // its quote. That g stays "a" shows that the connection is checked before the rewriting.
  auto g = Buf("a"), v = Buf("x'1"), d = Buf("it's");
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), box_.path().c_str(), 0), -1);
  EXPECT_STREQ(g.data(), "a") << "not connected: nothing is touched";
  EXPECT_EQ(zel_bespeaktask(g.data(), v.data(), "20991231235959", d.data()), -1);
  EXPECT_EQ(zel_changeuserpwd("a", "b"), -1);
  EXPECT_EQ(zel_gettaskresult(1, box_.path().c_str(), 0), -1);
  EXPECT_EQ(zel_deleteusertask(1), -1);
  EXPECT_EQ(zel_closeserver(), 0);
}

TEST_F(ClientApiTest, OverlongNamesAreRefusedWithoutConnecting) {
  FakeServer peer([](int) {});
  // One byte over the 15-byte field, and an exact fit. The second connect pairs a user that fits
  // with a password that does not, so each field's check is tried alone.
  const std::string sixteen(16, 'u'), fifteen(15, 'u');
  EXPECT_EQ(zel_connectserver("127.0.0.1", peer.port(), sixteen.c_str(), "pw"), -1);
  EXPECT_EQ(zel_connectserver("127.0.0.1", peer.port(), fifteen.c_str(), sixteen.c_str()), -1);
  peer.Join();
  EXPECT_FALSE(peer.accepted());
}

TEST_F(ClientApiTest, LoginSendsFullFieldsAndRejectsAWrongReply) {
  // Written by the peer's thread and compared after the Join.
  std::string login;
  FakeServer peer([&](int fd) {
    login = FakeServer::ReadMessage(fd);
    // The status is good and the command is not the login's, so the -3 below comes from the check
    // of the command.
    FakeServer::Send(fd, proto::BuildHeaderOnly(proto::GETUSERGROUPS, proto::STATUS_OK));
  });
  // Fifteen bytes fill a field to its end, with no zero byte left after the text.
  const std::string user(15, 'u'), pw(15, 'p');
  EXPECT_EQ(zel_connectserver("127.0.0.1", peer.port(), user.c_str(), pw.c_str()), -3);
  peer.Join();
  EXPECT_EQ(login, proto::BuildConnectServer(user, pw).value);
  EXPECT_EQ(Take(zel_getusergroups()), std::nullopt);
}

TEST_F(ClientApiTest, SilentServerFailsTheLoginAfterTenSeconds) {
  FakeServer peer([](int fd) {
    // The first read takes the login; the second keeps the connection open and silent. If the
    // handler returned instead, the client would see a closed connection and not a time-out.
    FakeServer::ReadMessage(fd);
    FakeServer::ReadMessage(fd, 15000);  // until the client gives up
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(zel_connectserver("127.0.0.1", peer.port(), "user1", "pw"), -3);
  auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound tells a time-out from an early disconnect. The upper one lies below the peer's
  // 15 seconds, so it was the client that gave up.
  EXPECT_GE(waited, std::chrono::milliseconds(9900));
  EXPECT_LT(waited, std::chrono::seconds(14));
  EXPECT_EQ(Take(zel_getusergroups()), std::nullopt);
}

TEST_F(ClientApiTest, SecondConnectKeepsTheFirstAndRepliesMayComeInPieces) {
  LoggedInPeer peer;
  peer.reply = [](const std::string& m) {
    return CommandOf(m) == proto::GETUSERGROUPS
               ? proto::BuildTextReply(proto::GETUSERGROUPS, "公司快报,业务发展分析报告").value
               : std::string();
  };
  ASSERT_EQ(zel_connectserver("127.0.0.1", peer.server.port(), "user1", "pw"), 0);
  // The refused second connect must leave the first usable: the next call still gets its answer,
  // and the peer has recorded that one request and nothing else.
  EXPECT_EQ(zel_connectserver("127.0.0.1", peer.server.port(), "user1", "pw"), -6);
  EXPECT_EQ(Take(zel_getusergroups()), "公司快报,业务发展分析报告");
  zel_closeserver();
  peer.server.Join();
  ASSERT_EQ(peer.requests.size(), 1u);
  EXPECT_EQ(peer.requests[0], proto::BuildSimpleRequest(proto::GETUSERGROUPS));

  // The same reply cut into three pieces with pauses between them.
  FakeServer slow([](int fd) {
    FakeServer::ReadMessage(fd);
    FakeServer::Send(fd, proto::BuildHeaderOnly(proto::CONNECTSERVER, proto::STATUS_OK));
    FakeServer::ReadMessage(fd);
    std::string r = proto::BuildTextReply(proto::GETGROUPVARS, "time_start,c,开始;").value;
    // The pieces are bytes 0 to 3, 4 to 12, and 13 to the end. The first cut falls inside the
    // 10-byte header and the second after it, so neither header nor text arrives whole.
    for (std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{13}}) {
      FakeServer::Send(fd, r.substr(at, at == 13 ? std::string::npos : (at == 0 ? 4 : 9)));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Holds the connection open until the client has read the last piece and closed.
    FakeServer::ReadMessage(fd, 5000);
  });
  ASSERT_EQ(zel_connectserver("127.0.0.1", slow.port(), "user1", "pw"), 0);
  EXPECT_EQ(Take(zel_getgroupvars("g")), "time_start,c,开始;");
  zel_closeserver();
}

TEST_F(ClientApiTest, RefusedInputSendsNothingAndKeepsTheConnection) {
  LoggedInPeer peer;
  peer.reply = [](const std::string& m) {
    switch (CommandOf(m)) {
      case proto::EXECGROUPS:
        return proto::BuildHeaderOnly(proto::EXECGROUPS, proto::STATUS_RUN_NO_GROUPS);
      case proto::BESPEAKTASK:
        // A task number too big for 16 bits: the client is expected to hand back 70000 - 65536 =
        // 4464.
        return proto::BuildBespeakTaskReply(70000);
      case proto::GETUSERGROUPS:
        return proto::BuildTextReply(proto::GETUSERGROUPS, "g").value;
      default:
        return std::string();
    }
  };
  ASSERT_EQ(zel_connectserver("127.0.0.1", peer.server.port(), "user1", "pw"), 0);
  const std::string folder = box_.path().string();
  const std::string missing = (box_.path() / "no such folder").string();

  auto g = Buf("a"), v = Buf("x'1");
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), missing.c_str(), 0), -6);
  EXPECT_EQ(zel_gettaskresult(3, missing.c_str(), 0), -6);
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), "", 0), -6);
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), nullptr, 0), -6);
  zeltest::WriteBytes(box_.path() / "plain file", "x");
  // The path exists but is a plain file, which is refused like a missing folder.
  EXPECT_EQ(zel_gettaskresult(3, (box_.path() / "plain file").c_str(), 0), -6);
  // Each is one byte too long once its ";" is added: 499 + 1 = 500 against a limit of 499, and 399
  // + 1 = 400 against 399.
  auto longGroups = Buf(std::string(499, 'g')), longValues = Buf(std::string(399, 'v'));
  EXPECT_EQ(zel_execgroups(longGroups.data(), v.data(), folder.c_str(), 0), -2)
      << "499 bytes and the added \";\" do not fit 499";
  EXPECT_EQ(zel_execgroups(g.data(), longValues.data(), folder.c_str(), 0), -3);
  EXPECT_EQ(zel_changeuserpwd(std::string(16, 'o').c_str(), "new"), -6);
  EXPECT_EQ(zel_changeuserpwd("old", std::string(16, 'n').c_str()), -6);
  // The old password is acceptable here, so the refusal is due to the new one: it may not be empty
  // or hold a space, tab, ";" or ":".
  for (const char* refused : {"", "a b", "a;b", "a:b", "a\tb"})
    EXPECT_EQ(zel_changeuserpwd("old", refused), -6) << "\"" << refused << "\" breaks the rule";

  // One byte more than the 99 accepted further down.
  auto d = Buf(std::string(100, 'd'));
  EXPECT_EQ(zel_bespeaktask(g.data(), v.data(), "20991231235959", d.data()), -5);
  // 100 bytes as given, 98 once the two quotes are gone. The call returns -3 for the groups and
  // not -5, so the description is cleaned before its length is judged, and written back even
  // though the call is refused.
  auto d2 = Buf("d'" + std::string(96, 'd') + "'d");
  EXPECT_EQ(zel_bespeaktask(longGroups.data(), v.data(), "20991231235959", d2.data()), -3);
  EXPECT_STREQ(d2.data(), std::string(98, 'd').c_str())
      << "the cleaned description is written back";
  EXPECT_EQ(zel_bespeaktask(g.data(), v.data(), "20991231235959", Buf(std::string(99, 'd')).data()),
            70000 % 65536);
  // A time in the past is refused by the client itself; the peer records no second booking.
  EXPECT_EQ(zel_bespeaktask(g.data(), v.data(), "20000101000000", d2.data()), -2);
  EXPECT_EQ(zel_bespeaktask(g.data(), v.data(), "209912312359590", d2.data()), -3)
      << "a time over 14 characters does not fit its field";

  // Only now does something go out: the run request with the ";" added.
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), folder.c_str(), 0), -2);
  EXPECT_STREQ(g.data(), "a;");
  EXPECT_STREQ(v.data(), "x'1;");
  EXPECT_EQ(Take(zel_getusergroups()), "g") << "refusals keep the connection";
  zel_closeserver();
  peer.server.Join();

  // The accepted booking, the run and the group query; the refused calls left no trace between
  // them.
  ASSERT_EQ(peer.requests.size(), 3u);
  EXPECT_EQ(CommandOf(peer.requests[0]), proto::BESPEAKTASK);
  auto booked = proto::ParseBespeakTask(peer.requests[0]);
  ASSERT_TRUE(booked);
  EXPECT_EQ(booked.value.groups, "a;");
  EXPECT_EQ(booked.value.description, std::string(99, 'd'));
  // The quote in the values is sent as it stands, unlike those in a description.
  EXPECT_EQ(peer.requests[1], proto::BuildExecGroups("a;", "x'1;").value);
  EXPECT_EQ(CommandOf(peer.requests[2]), proto::GETUSERGROUPS);
}

TEST_F(ClientApiTest, BrokenConnectionDuringARunLeavesItNotConnected) {
  LoggedInPeer peer;  // answers nothing: the connection breaks at the first request
  ASSERT_EQ(zel_connectserver("127.0.0.1", peer.server.port(), "user1", "pw"), 0);
  auto g = Buf("a;"), v = Buf("");
  // The peer reads this request and hangs up. The calls after it fail without sending, which is
  // why one request is recorded at the end.
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), box_.path().c_str(), 0), -1);
  EXPECT_EQ(Take(zel_getusergroups()), std::nullopt);
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), box_.path().c_str(), 0), -1);
  EXPECT_EQ(zel_deleteusertask(2), -1);
  peer.server.Join();
  EXPECT_EQ(peer.requests.size(), 1u);
}

// The run reply names the folder and the files; the files come from the real
// FTP service on the server's address.
TEST_F(ClientApiTest, RunFetchesTheListedFilesByFtp) {
  const fs::path home = box_.path() / "home";
  // The folder is work, the run's name, then the number 4: the same name and number that the
  // peer's reply gives to the client.
  zeltest::WriteBytes(home / "work" / "20240301120000" / "4" / "Gdatafmt.txt", "\r\nd2   :   1,");
  zeltest::WriteBytes(home / "work" / "20240301120000" / "4" / "G.xls", "sheet");
  zeltest::WriteBytes(home / "work" / "20240301120000" / "4" / "log.txt", "failed");
  // The file ends with a line feed and ZEL_FTP_PASSWORD does not, yet the two must match: the line
  // end is not part of the password.
  zeltest::WriteBytes(box_.path() / "pw", "ftp-pw\n");
  zeltest::FtpService ftp;
  zeltest::FtpServiceOptions o;
  o.home = home.string();
  o.passwordFile = (box_.path() / "pw").string();
  // The service has to be running before its port can be put into ZEL_FTP_PORT.
  ASSERT_TRUE(ftp.Start(o)) << ftp.error();
  ::setenv("ZEL_FTP_PORT", std::to_string(ftp.port()).c_str(), 1);
  ::setenv("ZEL_FTP_PASSWORD", "ftp-pw", 1);

  LoggedInPeer peer;
  int runs = 0;
  peer.reply = [&](const std::string& m) {
    if (CommandOf(m) != proto::EXECGROUPS) return std::string();
    // A newline stands before each name. The first run lists two files; later runs also list
    // log.txt, which goes with the -7 below.
    std::string list = ++runs == 1 ? "\nGdatafmt.txt\nG.xls" : "\nlog.txt\nGdatafmt.txt\nG.xls";
    return proto::BuildTextReply(proto::EXECGROUPS,
                                 proto::ExecGroupsReplyText("20240301120000", 4, list))
        .value;
  };
  ASSERT_EQ(zel_connectserver("127.0.0.1", peer.server.port(), "user1", "pw"), 0);
  const fs::path local = box_.path() / "local";
  fs::create_directories(local);
  auto g = Buf("G"), v = Buf("");
  // With 2 as the last argument the data file is fetched and the listed G.xls is left behind.
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), local.c_str(), 2), 0);
  EXPECT_EQ(zeltest::ReadBytes(local / "Gdatafmt.txt"), "\r\nd2   :   1,");
  EXPECT_FALSE(fs::exists(local / "G.xls"));
  // -7 does not mean that nothing came: G.xls and log.txt are both fetched. The folder may end in
  // a slash.
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), (local.string() + "/").c_str(), 1), -7);
  EXPECT_EQ(zeltest::ReadBytes(local / "G.xls"), "sheet");
  EXPECT_EQ(zeltest::ReadBytes(local / "log.txt"), "failed");

  ::setenv("ZEL_FTP_PASSWORD", "wrong", 1);
  // The list still has log.txt, but a failed transfer gives -5 and not -7. A refused password and,
  // below, a stopped service give the same code.
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), local.c_str(), 0), -5);
  ftp.Stop();
  EXPECT_EQ(zel_execgroups(g.data(), v.data(), local.c_str(), 0), -5);
  ::unsetenv("ZEL_FTP_PASSWORD");
  ::unsetenv("ZEL_FTP_PORT");
}

// Logs in, then reads requests and never answers, until the client closes.
void SilentAfterLogin(int fd) {
  if (FakeServer::ReadMessage(fd).size() != 40) return;
  FakeServer::Send(fd, proto::BuildHeaderOnly(proto::CONNECTSERVER, proto::STATUS_OK));
  // Reading on keeps the connection open with no reply. An empty read, from a close or 20 silent
  // seconds, ends the loop.
  while (!FakeServer::ReadMessage(fd, 20000).empty()) {
  }
}

TEST_F(ClientApiTest, AReplyThatNeverComesFailsAfterTheReplyTimeLimit) {
  ::setenv("ZEL_REPLY_TIMEOUT_MS", "300", 1);
  FakeServer peer(SilentAfterLogin);
  // The variable is removed right after this connect, yet its 300 ms govern the request below: the
  // limit is taken by the time the connect returns.
  ASSERT_EQ(zel_connectserver("127.0.0.1", peer.port(), "user1", "pw"), 0);
  ::unsetenv("ZEL_REPLY_TIMEOUT_MS");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Take(zel_getusergroups()), std::nullopt);
  // Far below the peer's 20 seconds, so the client's own limit ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(Take(zel_getusergroups()), std::nullopt) << "the connection is closed";
  peer.Join();
}

TEST_F(ClientApiTest, CloseServerFromAnotherThreadInterruptsTheCall) {
  std::atomic<bool> asked{false};  // the request came: the call waits for its reply
  FakeServer peer([&asked](int fd) {
    if (FakeServer::ReadMessage(fd).size() != 40) return;
    FakeServer::Send(fd, proto::BuildHeaderOnly(proto::CONNECTSERVER, proto::STATUS_OK));
    while (!FakeServer::ReadMessage(fd, 20000).empty()) asked = true;
  });
  ASSERT_EQ(zel_connectserver("127.0.0.1", peer.port(), "user1", "pw"), 0);
  std::vector<char> g = Buf("sales;"), v = Buf("");
  // Starts at a value other than the expected -1, so the check at the end cannot pass unless the
  // call has stored its result.
  std::atomic<int> result{1};
  std::thread call([&] { result = zel_execgroups(g.data(), v.data(), box_.path().c_str(), 0); });
  // Closing any earlier could hit the call before its request was out, and the wait for a reply
  // would go untested.
  ASSERT_TRUE(zeltest::WaitFor([&] { return asked.load(); }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(zel_closeserver(), 0);
  // The join comes before result is read, and while g and v, which the call uses, still exist.
  call.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(result, -1);
  peer.Join();
  // A later connection is not affected by the interrupt that ended the first.
  LoggedInPeer next;
  next.reply = [](const std::string&) {
    return proto::BuildTextReply(proto::GETUSERGROUPS, "sales").value;
  };
  ASSERT_EQ(zel_connectserver("127.0.0.1", next.server.port(), "user1", "pw"), 0);
  EXPECT_EQ(Take(zel_getusergroups()), "sales");
}

}  // namespace
