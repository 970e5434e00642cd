// Framing: a message is collected up to the length its header declares, even
// when it arrives in pieces; a declared length outside 10..1600 ends the
// connection. The socket helpers run over a real socketpair.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "hex.h"
#include "zel/protocol/protocol.h"

namespace zp = zel::protocol;
using zeltest::Hex;
using zeltest::Zeros;

namespace {

// Both ends of a connected stream socket pair, closed on destruction.
struct SocketPair {
  int a = -1, b = -1;
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      a = fds[0];
      b = fds[1];
    }
  }
  ~SocketPair() {
    CloseA();
    CloseB();
  }
  void CloseA() {
    if (a >= 0) ::close(a);
    a = -1;
  }
  void CloseB() {
    if (b >= 0) ::close(b);
    b = -1;
  }
};

const std::string kExecRequest =
    Hex("07D3 0000 00000000 038E") + Hex("613B") + Zeros(498) + Hex("7827313B") + Zeros(396);

}  // namespace

TEST(FrameReceiver, CollectsExactlyTheDeclaredLength) {
  zp::FrameReceiver rx;
  EXPECT_EQ(10u, rx.Needed());
  std::size_t fed = 0;
  // One byte at a time: the header first, then the rest of the message.
  while (!rx.complete()) {
    ASSERT_EQ(zp::FrameReceiver::State::kCollecting, rx.state());
    if (fed == 10) {
      EXPECT_EQ(900u, rx.Needed());
    }
    ASSERT_EQ(1u, rx.Feed(kExecRequest.data() + fed, 1));
    ++fed;
  }
  EXPECT_EQ(910u, fed);
  EXPECT_EQ(kExecRequest, rx.message());
  EXPECT_EQ(zp::EXECGROUPS, rx.header().command);
  EXPECT_EQ(0u, rx.Needed());
}

TEST(FrameReceiver, TakesHeaderAndBodyInOneCall) {
  zp::FrameReceiver rx;
  ASSERT_EQ(10u, rx.Needed());
  // More than Needed() of the moment: the whole message, and not a byte more.
  EXPECT_EQ(910u, rx.Feed(kExecRequest + "next"));
  EXPECT_TRUE(rx.complete());
  EXPECT_EQ(kExecRequest, rx.message());
}

TEST(FrameReceiver, LeavesTheNextMessageUntouched) {
  const std::string two = Hex("07D1 0000 00000000 000A") + Hex("07D2 0000 00000000 000C 6162");
  zp::FrameReceiver rx;
  std::size_t taken = rx.Feed(two);
  EXPECT_EQ(10u, taken);
  ASSERT_TRUE(rx.complete());
  EXPECT_EQ(zp::GETUSERGROUPS, rx.header().command);
  rx.Reset();
  EXPECT_EQ(12u, rx.Feed(two.substr(taken)));
  ASSERT_TRUE(rx.complete());
  EXPECT_EQ(zp::GETGROUPVARS, rx.header().command);
}

TEST(FrameReceiver, LengthOutsideTheLimitsFails) {
  struct Case {
    const char* header;
    zp::FrameReceiver::State state;
  } cases[] = {
      {"07D1 0000 00000000 0000", zp::FrameReceiver::State::kBadLength},
      {"07D1 0000 00000000 0009", zp::FrameReceiver::State::kBadLength},
      {"07D1 0000 00000000 0641", zp::FrameReceiver::State::kBadLength},  // 1601
      {"07D1 0000 00000000 FFFF", zp::FrameReceiver::State::kBadLength},
      {"07D1 0000 00000000 000A", zp::FrameReceiver::State::kComplete},
      {"07D1 0000 00000000 0640", zp::FrameReceiver::State::kCollecting},  // 1600 is allowed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    zp::FrameReceiver rx;
    rx.Feed(Hex(c.header) + "trailing bytes");
    EXPECT_EQ(c.state, rx.state());
  }
}

TEST(SocketHelpers, MessageSplitOverSeveralSendsArrivesWhole) {
  SocketPair sp;
  ASSERT_GE(sp.a, 0);
  // Pieces that cut the header itself and the payload fields.
  std::thread sender([&] {
    const std::size_t cuts[] = {0, 3, 9, 10, 11, 400, 909, 910};
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
      ASSERT_TRUE(zp::SendAll(sp.a, kExecRequest.substr(cuts[i], cuts[i + 1] - cuts[i])));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let each piece travel alone
    }
  });
  std::string got;
  EXPECT_EQ(zp::IoStatus::kOk, zp::ReceiveMessage(sp.b, got, 5000));
  sender.join();
  EXPECT_EQ(kExecRequest, got);
  auto req = zp::ParseExecGroups(got);
  ASSERT_TRUE(req.ok());
  EXPECT_EQ("a;", req.value.groups);
}

TEST(SocketHelpers, BackToBackRepliesAreReadOneByOne) {
  // A task result reply of exactly 860 bytes followed at once by the next
  // reply: the first receive must not swallow the second message.
  SocketPair sp;
  std::string result =
      Hex("07D7 0000 00000000 035C") + "20240101120000\\1" + Zeros(34) + "\nopfmt.txt" + Zeros(790);
  std::string next = Hex("07D9 0000 00000000 000A");
  ASSERT_TRUE(zp::SendAll(sp.a, result + next));
  std::string first, second;
  ASSERT_EQ(zp::IoStatus::kOk, zp::ReceiveMessage(sp.b, first, 1000));
  ASSERT_EQ(zp::IoStatus::kOk, zp::ReceiveMessage(sp.b, second, 1000));
  EXPECT_EQ(result, first);
  EXPECT_EQ(next, second);
}

TEST(SocketHelpers, TimeOutsCloseAndBadLength) {
  {
    SocketPair sp;
    std::string got;
    EXPECT_EQ(zp::IoStatus::kTimeout, zp::ReceiveMessage(sp.b, got, 50));
    EXPECT_EQ(0, zp::WaitReadable(sp.b, 20));
  }
  {
    // A login that stops after 39 of its 40 bytes is never taken for whole.
    SocketPair sp;
    std::string login = Hex("07D0 0000 00000000 0028") + Zeros(30);
    ASSERT_TRUE(zp::SendAll(sp.a, login.substr(0, 39)));
    std::string got;
    EXPECT_EQ(zp::IoStatus::kTimeout, zp::ReceiveMessage(sp.b, got, 100));
    EXPECT_EQ(39u, got.size());
    // Closed by the peer after the partial message.
    sp.CloseA();
    EXPECT_EQ(zp::IoStatus::kClosed, zp::ReceiveMessage(sp.b, got, 1000));
  }
  {
    // With no limit for the first byte, a started message still has one.
    SocketPair sp;
    ASSERT_TRUE(zp::SendAll(sp.a, Hex("07D1 0000")));
    std::string got;
    EXPECT_EQ(zp::IoStatus::kTimeout, zp::ReceiveMessage(sp.b, got, zp::kNoTimeout, 50));
  }
  {
    SocketPair sp;
    sp.CloseA();
    std::string got;
    EXPECT_EQ(zp::IoStatus::kClosed, zp::ReceiveMessage(sp.b, got, zp::kNoTimeout));
    EXPECT_TRUE(got.empty());
  }
  {
    SocketPair sp;
    ASSERT_TRUE(zp::SendAll(sp.a, Hex("07D1 0000 00000000 0700") + Zeros(20)));
    std::string got;
    EXPECT_EQ(zp::IoStatus::kBadLength, zp::ReceiveMessage(sp.b, got, 1000));
    EXPECT_EQ(10u, got.size());
  }
}

TEST(SocketHelpers, ReceiveExactAndSendToAClosedPeer) {
  SocketPair sp;
  ASSERT_TRUE(zp::SendAll(sp.a, Hex("07D0 0000 00000000 000A")));
  std::string got;
  EXPECT_EQ(zp::IoStatus::kOk, zp::ReceiveExact(sp.b, 10, got, 1000));
  EXPECT_EQ(Hex("07D0 0000 00000000 000A"), got);

  // Without MSG_NOSIGNAL this would raise SIGPIPE and end the test process.
  sp.CloseB();
  std::string big(1600, 'x');
  bool ok = true;
  for (int i = 0; i < 3 && ok; ++i) ok = zp::SendAll(sp.a, big);
  EXPECT_FALSE(ok);
}
