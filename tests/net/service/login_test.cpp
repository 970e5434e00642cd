// The listener and the login over real loopback TCP: the order of the checks
// and their replies, silence where the protocol gives none, the OnlineList,
// the end of a Session, the server log lines and the listener's stop.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "service_rig.h"

namespace {

using zeltest::Hex;
using zeltest::LoginReply;
using zeltest::LoginRequest;
using zeltest::RawClient;
using zeltest::RigOptions;
using zeltest::ServiceRig;
using zeltest::ToHex;

// Waits until the listener has taken n connections in (each one is logged).
bool AcceptedConnections(ServiceRig& rig, std::size_t n) {
  // Scans the whole log again on each poll and accepts n or more matches, so connections made
  // earlier in the same test count towards n.
  return zeltest::WaitFor([&] {
    const std::string log = rig.ServerLogText(), line = "]试图连接.";
    std::size_t count = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count >= n;
  });
}

// Reads the steady clock, so a change of the system time cannot distort a measured wait. The value
// has no meaning by itself; callers subtract two readings.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Replies written out from the status table: command 2000, the status, zero
// reserved bytes, length 10.
const std::string kLoginOk = Hex("07 D0 00 00 00 00 00 00 00 0A");
// Bytes 2 and 3 hold the status, high byte first: 0B B8 is 11 * 256 + 184 = 3000.
const std::string kIpRefused = Hex("07 D0 0B B8 00 00 00 00 00 0A");      // 3000
const std::string kTooMany = Hex("07 D0 0B B9 00 00 00 00 00 0A");        // 3001
const std::string kBadLogin = Hex("07 D0 0B BA 00 00 00 00 00 0A");       // 3002
const std::string kNotLogin = Hex("07 D0 0B BB 00 00 00 00 00 0A");       // 3003
const std::string kAlreadyOnline = Hex("07 D0 0B C3 00 00 00 00 00 0A");  // 3011
// A request that is a bare header: command 07 D1 is 2001, and the length 0A counts the header's
// own 10 bytes.
const std::string kGetUserGroups = Hex("07 D1 00 00 00 00 00 00 00 0A");

// Expects the server to close the connection without sending a byte.
void ExpectClosedSilently(RawClient& c, int timeoutMs = 8000) {
  // An empty read alone could also mean that the time ran out, so the end of the connection is
  // checked separately. The default of 8000 ms outlasts the server's 5-second login wait.
  bool closed = false;
  std::string got = c.ReadToClose(timeoutMs, &closed);
  EXPECT_TRUE(closed) << "connection still open";
  EXPECT_EQ(got, "") << ToHex(got);
}

// Expects exactly reply and then the end of the connection.
void ExpectReplyThenClose(RawClient& c, const std::string& reply) {
  // Reading on to the close, not just for 10 bytes, makes extra bytes after the reply fail the
  // comparison.
  bool closed = false;
  std::string got = c.ReadToClose(8000, &closed);
  EXPECT_EQ(ToHex(got), ToHex(reply));
  EXPECT_TRUE(closed);
}

TEST(ServiceLogin, FullWidthNameAndPasswordLogIn) {
  ServiceRig rig;
  RawClient c(rig.port());
  ASSERT_TRUE(c.connected());
  // The fields are full: no terminating zero in either.
  std::string request =
      Hex("07 D0 00 00 00 00 00 00 00 28") + "abcdefghijklmno" + "ABCDEFGHIJKLMNO";
  // Guards the hand-written message: 10 header bytes plus two fields of 15 make 40, which is the
  // 28 (hex) in the header. A miscounted field would otherwise test something else.
  ASSERT_EQ(request.size(), 40u);
  ASSERT_TRUE(c.Send(request));
  EXPECT_EQ(ToHex(c.Read(10)), ToHex(kLoginOk));
  EXPECT_TRUE(c.QuietFor(100)) << "nothing follows the login reply";
  std::string text = rig.service().online().Text();
  // rfind with position 0 matches at the start only, so this is a prefix test; what follows the
  // name is left open.
  EXPECT_EQ(text.rfind("127.0.0.1|abcdefghijklmno|", 0), 0u) << text;
  EXPECT_EQ(text.back(), ';');
  EXPECT_EQ(rig.service().online().Count(), 1);
  // The connection now carries requests.
  std::string reply = c.Exchange(kGetUserGroups);
  // The length 17 (hex) is 23: 10 header bytes and the 13 of "sales,regions".
  EXPECT_EQ(ToHex(reply), ToHex(Hex("07 D1 00 00 00 00 00 00 00 17") + "sales,regions"));
}

TEST(ServiceLogin, RefusedLoginsAnswerOrStaySilent) {
  ServiceRig rig;
  struct Case {
    const char* what;
    std::string request;
    std::string reply;  // empty: closed without a reply
  };
  // The cases sit close to valid ones. "bob" is the tail of "jimbob", so a plain text search of
  // the users could mix the two up. The lengths 27 and 06 41 (hex) are 39, one short of a login,
  // and 1601, one past the limit.
  const Case cases[] = {
      {"another command of 40 bytes", Hex("07 D1 00 00 00 00 00 00 00 28") + std::string(30, '\0'),
       kNotLogin},
      {"a first message of 910 bytes",
       Hex("07 D3 00 00 00 00 00 00 03 8E") + std::string(900, '\0'), kNotLogin},
      {"bob with jimbob's password", LoginRequest("bob", "jimpass"), kBadLogin},
      {"jimbob with a wrong password", LoginRequest("jimbob", "jimpas"), kBadLogin},
      {"a name differing in case", LoginRequest("AN", "anpw"), kBadLogin},
      {"a 39-byte login", Hex("07 D0 00 00 00 00 00 00 00 27") + std::string(29, 'a'), ""},
      {"a 10-byte request first", kGetUserGroups, ""},
      {"a length beyond 1600", Hex("07 D0 00 00 00 00 00 00 06 41") + std::string(30, 'a'), ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RawClient c(rig.port());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.Send(k.request));
    if (k.reply.empty())
      ExpectClosedSilently(c);
    else
      ExpectReplyThenClose(c, k.reply);
  }
  // None of the refusals may leave an entry behind, including those where the name exists but the
  // password is wrong.
  EXPECT_EQ(rig.service().online().Count(), 0);
  // A refused client holds nothing up: the next one logs in.
  RawClient ok(rig.port());
  EXPECT_EQ(ToHex(ok.Login("jimbob", "jimpass")), ToHex(kLoginOk));
}

TEST(ServiceLogin, SecondLoginOfOneUserWaitsForTheFirstToClose) {
  ServiceRig rig;
  // Held by pointer so that the test can close this connection at a chosen moment with reset()
  // while the rig lives on.
  auto first = std::make_unique<RawClient>(rig.port());
  ASSERT_EQ(ToHex(first->Login("an", "anpw")), ToHex(kLoginOk));
  {
    RawClient second(rig.port());
    ASSERT_TRUE(second.Send(LoginRequest("an", "anpw")));
    ExpectReplyThenClose(second, kAlreadyOnline);
  }
  first.reset();
  // The server notices the close on its own time. Without this wait the third login could still
  // meet the first one's entry and get 3011.
  ASSERT_TRUE(zeltest::WaitFor([&] { return rig.service().online().Count() == 0; }));
  RawClient third(rig.port());
  EXPECT_EQ(ToHex(third.Login("an", "anpw")), ToHex(kLoginOk));
}

// "an" is the beginning of "ann", so the OnlineList must compare whole names. The test looks from
// both sides: "an" may return while "ann" is online, and a second "ann" is still turned away.
TEST(ServiceLogin, PrefixNamesAreOnlineTogether) {
  ServiceRig rig;
  auto an = std::make_unique<RawClient>(rig.port());
  RawClient ann(rig.port());
  ASSERT_EQ(ToHex(an->Login("an", "anpw")), ToHex(kLoginOk));
  ASSERT_EQ(ToHex(ann.Login("ann", "annpw")), ToHex(kLoginOk));
  EXPECT_EQ(rig.service().online().Count(), 2);
  an.reset();
  ASSERT_TRUE(zeltest::WaitFor([&] { return rig.service().online().Count() == 1; }));
  std::string text = rig.service().online().Text();
  EXPECT_EQ(text.rfind("127.0.0.1|ann|", 0), 0u) << text;
  // ann's entry does not count as an's, nor the other way round.
  RawClient again(rig.port());
  EXPECT_EQ(ToHex(again.Login("an", "anpw")), ToHex(kLoginOk));
  RawClient twice(rig.port());
  ASSERT_TRUE(twice.Send(LoginRequest("ann", "annpw")));
  ExpectReplyThenClose(twice, kAlreadyOnline);
}

TEST(ServiceLogin, StalledClientsHoldUpNobodyAndAreDroppedAfterFiveSeconds) {
  ServiceRig rig;
  // Two that send nothing, two that send the first bytes of a login only.
  std::vector<std::unique_ptr<RawClient>> stalled;
  for (int i = 0; i < 4; ++i) {
    stalled.push_back(std::make_unique<RawClient>(rig.port()));
    ASSERT_TRUE(stalled.back()->connected());
    if (i >= 2) {
      // Five bytes are half a header, so the server cannot yet know the command or the length.
      ASSERT_TRUE(stalled.back()->Send(LoginRequest("an", "anpw").substr(0, 5)));
    }
  }
  // The clock below must start with the four connections already taken in; otherwise the new login
  // might be served before them and prove nothing.
  ASSERT_TRUE(AcceptedConnections(rig, 4));
  const long long start = NowMs();
  RawClient next(rig.port());
  ASSERT_TRUE(next.Send(LoginRequest("an", "anpw")));
  // The read may take far longer than the 1000 ms allowed below, so a blocked login still gets its
  // reply and fails on the time check with its message.
  EXPECT_EQ(ToHex(next.Read(10, 12000)), ToHex(kLoginOk));
  EXPECT_LE(NowMs() - start, 1000) << "a login waited for stalled connections";
  for (auto& c : stalled) ExpectClosedSilently(*c, 6000);
  // The server's 5 seconds began before start was read, so the lower bound is 4500 and not 5000.
  EXPECT_GE(NowMs() - start, 4500) << "stalled connections are given their 5 seconds";
}

// Unlike the 39-byte login whose header says 39, this one is incomplete, so the server has to wait
// for the missing byte until its time is up. The lower bound shows that it did wait.
TEST(ServiceLogin, ShortLoginWaitingForItsLastByteIsDroppedSilently) {
  ServiceRig rig;
  RawClient c(rig.port());
  // The header promises 40 bytes; only 39 come.
  ASSERT_TRUE(c.Send(LoginRequest("an", "anpw").substr(0, 39)));
  long long start = NowMs();
  ExpectClosedSilently(c, 9000);
  EXPECT_GE(NowMs() - start, 4000);
}

TEST(ServiceLogin, CommandsOutsideTheSessionRangeEndTheSession) {
  ServiceRig rig;
  const char* headers[] = {
      "07 D0 00 00 00 00 00 00 00 0A",  // 2000 after the login
      "07 DA 00 00 00 00 00 00 00 0A",  // 2010
      "07 CF 00 00 00 00 00 00 00 0A",  // 1999
      "00 00 00 00 00 00 00 00 00 0A",  // 0
      "07 D1 00 00 00 00 00 00 00 05",  // a length below 10
  };
  for (const char* h : headers) {
    SCOPED_TRACE(h);
    RawClient c(rig.port());
    ASSERT_EQ(ToHex(c.Login("an", "anpw")), ToHex(kLoginOk));
    ASSERT_TRUE(c.Send(Hex(h)));
    ExpectClosedSilently(c);
    // The next round logs in as the same user, so the entry must be gone first or that login would
    // get 3011.
    EXPECT_TRUE(zeltest::WaitFor([&] { return rig.service().online().Count() == 0; }));
  }
}

// With both places taken, an unlisted address gets 3001, not 3000. Once a place is free the same
// address gets 3000, which shows that the count is looked at first.
TEST(ServiceLogin, CountLimitComesBeforeTheAddressCheck) {
  RigOptions o;
  o.maxcon = 2;
  ServiceRig rig(o);
  auto a = std::make_unique<RawClient>(rig.port());
  RawClient b(rig.port());
  ASSERT_EQ(ToHex(a->Login("an", "anpw")), ToHex(kLoginOk));
  ASSERT_EQ(ToHex(b.Login("ann", "annpw")), ToHex(kLoginOk));
  {
    // The reply comes before any request is sent.
    RawClient unlisted(rig.port(), "127.0.0.2");
    ASSERT_TRUE(unlisted.connected());
    ExpectReplyThenClose(unlisted, kTooMany);
    RawClient listed(rig.port());
    ExpectReplyThenClose(listed, kTooMany);
  }
  a.reset();
  ASSERT_TRUE(zeltest::WaitFor([&] { return rig.service().online().Count() == 1; }));
  RawClient unlisted(rig.port(), "127.0.0.2");
  ExpectReplyThenClose(unlisted, kIpRefused);
  RawClient listed(rig.port());
  // One Session is still open and the limit is 2, so this login succeeds only if the refused
  // connection before it took no place.
  EXPECT_EQ(ToHex(listed.Login("jimbob", "jimpass")), ToHex(kLoginOk));
}

TEST(ServiceLogin, AddressInsideAListedOneIsRefused) {
  RigOptions o;
  o.addresses = {"127.0.0.12"};
  ServiceRig rig(o);
  RawClient inside(rig.port(), "127.0.0.1");
  ExpectReplyThenClose(inside, kIpRefused);
  RawClient exact(rig.port(), "127.0.0.12");
  EXPECT_EQ(ToHex(exact.Login("an", "anpw")), ToHex(kLoginOk));
}

// The login itself is well formed. With no user file the answer is not 3002 but a close without a
// byte.
TEST(ServiceLogin, WithoutUserFileEveryLoginEndsSilently) {
  RigOptions o;
  o.writeUserFile = false;
  ServiceRig rig(o);
  RawClient c(rig.port());
  ASSERT_TRUE(c.Send(LoginRequest("an", "anpw")));
  ExpectClosedSilently(c);
}

TEST(ServiceLogin, ServerLogRecordsStartAttemptsAndVerifications) {
  ServiceRig rig;
  {
    RawClient quick(rig.port());  // connects and closes at once
  }
  RawClient c(rig.port());
  ASSERT_EQ(ToHex(c.Login("an", "anpw")), ToHex(kLoginOk));
  // Read once, without waiting, so the lines checked below must be in the log before the login
  // reply reaches the client.
  std::string log = rig.ServerLogText();
  // Each line names the console user, right-aligned in 15 characters.
  EXPECT_NE(log.find("--           root]--  服务器监听启动!\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("]--  [127.0.0.1]试图连接.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("]--  [127.0.0.1-an]通过验证.\r\n"), std::string::npos) << log;
  EXPECT_LT(log.find("服务器监听启动!"), log.find("试图连接."));
}

TEST(ServiceLogin, PortInUseLogsBindError) {
  ServiceRig rig;
  // A second log on the same home, so what the second service writes shows up in
  // rig.ServerLogText().
  zel::ServerLog log(rig.home());
  zel::HandlerParts parts;
  parts.users = &rig.users();
  zel::NetworkServiceConfig config;
  config.port = rig.port();
  config.bindAddress = "127.0.0.1";
  zel::NetworkService second(parts, log, rig.addresses(), config);
  // Start() gives the same result even though the bind fails; callers must ask Listening() to
  // learn whether the port was taken. 98 is Linux's EADDRINUSE.
  EXPECT_EQ(second.Start(), zel::kListenerStarted);
  EXPECT_FALSE(second.Listening());
  EXPECT_NE(rig.ServerLogText().find("bind error[98]"), std::string::npos);
  // The first service is untouched.
  RawClient c(rig.port());
  EXPECT_EQ(ToHex(c.Login("an", "anpw")), ToHex(kLoginOk));
}

TEST(ServiceLogin, StopEndsTheListenerPromptlyAndLeavesSessionsServing) {
  ServiceRig rig;
  RawClient a(rig.port());
  RawClient b(rig.port());
  ASSERT_EQ(ToHex(a.Login("an", "anpw")), ToHex(kLoginOk));
  ASSERT_EQ(ToHex(b.Login("ann", "annpw")), ToHex(kLoginOk));
  RawClient pending(rig.port());  // silent: the listener waits in its login
  // Stop() must meet a listener that is busy with the silent client, so the third connection has
  // to be taken in first.
  ASSERT_TRUE(AcceptedConnections(rig, 3));
  long long start = NowMs();
  EXPECT_EQ(rig.service().Stop(), 0);
  // The 5 seconds of a pending login plus half a second of slack.
  EXPECT_LE(NowMs() - start, 5500);
  EXPECT_FALSE(rig.service().Listening());
  RawClient late(rig.port());
  EXPECT_FALSE(late.connected()) << "nobody listens any more";
  // Open Sessions are not stopped.
  EXPECT_EQ(ToHex(a.Exchange(kGetUserGroups)),
            ToHex(Hex("07 D1 00 00 00 00 00 00 00 26") + "sales,bees,hollow,slow,plain"));
  EXPECT_EQ(rig.service().online().Count(), 2);
  // Ending the service ends them.
  rig.service().CloseSessions();
  ExpectClosedSilently(a, 3000);
  // Checked without waiting and after reading only a's close, so b's entry must be gone by now
  // too.
  EXPECT_EQ(rig.service().online().Count(), 0);
}

TEST(ServiceLogin, RepeatedFailuresAreLoggedSlowedAndThenRefused) {
  RigOptions o;
  o.throttle.freeFailures = 10;
  o.throttle.delayMs = 400;
  o.throttle.lockFailures = 12;
  ServiceRig rig(o);
  // Opens a new connection for each try, because a refused login ends its connection.
  auto attempt = [&](const std::string& name, const std::string& password) {
    RawClient c(rig.port());
    return ToHex(c.Login(name, password));
  };
  // These ten failures count twice, once for the address and once for the name "an". They use up
  // freeFailures exactly, so the next try from this address is the first to be delayed.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(attempt("an", "wrong"), ToHex(kBadLogin));
  const std::string log = rig.ServerLogText();
  EXPECT_NE(log.find("[127.0.0.1-an]登录失败."), std::string::npos) << log;
  // The eleventh waits first; a right password gets in, and clears the count.
  long long start = NowMs();
  EXPECT_EQ(attempt("ann", "annpw"), ToHex(kLoginOk));
  // The configured delay is 400 ms; 350 leaves room for timer inaccuracy.
  EXPECT_GE(NowMs() - start, 350) << "the address had ten failures";
  // The name's failures count on their own, from any address: 11, 12, then
  // refused whatever the password.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(attempt("an", "wrong"), ToHex(kBadLogin));
  // The right password gets the same 3002 as a wrong one, so the client cannot tell a lock from a
  // bad password. The log line below does tell.
  EXPECT_EQ(attempt("an", "anpw"), ToHex(kBadLogin));
  EXPECT_NE(rig.ServerLogText().find("[127.0.0.1-an]登录被暂时拒绝."), std::string::npos);
}

TEST(ServiceLogin, JunkConnectionsFromARefusedAddressLeaveOneLineAMinute) {
  ServiceRig rig;
  // Marks the end of the log so far, so that the start lines do not enter the counts below.
  const std::size_t before = rig.ServerLogText().size();
  for (int i = 0; i < 200; ++i) {
    RawClient junk(rig.port(), "127.0.0.2");
    ASSERT_TRUE(junk.connected());
    EXPECT_EQ(ToHex(junk.Read(10, 3000)), ToHex(kIpRefused));
  }
  const std::string log = rig.ServerLogText().substr(before);
  // The first and the last match at the same offset mean there is no second line.
  EXPECT_EQ(log.find("[127.0.0.2]试图连接."), log.rfind("[127.0.0.2]试图连接.")) << log;
  // 200 connections in under 200 bytes also rules out a line of any other wording for each of
  // them.
  EXPECT_LT(log.size(), 200u) << log;
  // Allowed addresses are logged as before.
  RawClient c(rig.port());
  EXPECT_EQ(ToHex(c.Login("an", "anpw")), ToHex(kLoginOk));
  EXPECT_NE(rig.ServerLogText().find("[127.0.0.1]试图连接."), std::string::npos);
}

TEST(LoginGuard, DelaysDoubleUpToTheCapAndFailuresExpire) {
  long long now = 0;
  // The clock is the local variable now, caught by reference, so the test moves time by adding to
  // it and does not sleep.
  zel::LoginThrottle t({/*free*/ 2, /*delay*/ 1000, /*lock*/ 0, /*secs*/ 60}, [&] { return now; });
  std::vector<int> delays;
  for (int i = 0; i < 7; ++i) {
    // The delay is asked for before the failure is recorded, so entry i is the delay after i
    // failures: none for 0 and 1, 1000 after 2, then 2000 and 4000, and 5000 where doubling would
    // give 8000.
    delays.push_back(t.Check("10.0.0.1", "x").delayMs);
    t.Failed("10.0.0.1", "x");
  }
  EXPECT_EQ(delays, (std::vector<int>{0, 0, 1000, 2000, 4000, 5000, 5000}));
  EXPECT_EQ(t.Check("10.0.0.9", "y").delayMs, 0) << "another address and name";
  EXPECT_EQ(t.Check("10.0.0.9", "x").delayMs, 5000) << "the name alone";
  // The failures were recorded at time 0, so 60000 ms is exactly the 60 seconds they are kept.
  now += 60000;
  EXPECT_EQ(t.Check("10.0.0.1", "x").delayMs, 0) << "forgotten after loginlocksecs";
}

TEST(LoginGuard, RefusalLogLetsOneLineAMinuteThroughWithTheCount) {
  long long now = 0;
  zel::RefusalLog log([&] { return now; });
  // Starts at -1 so that the 0 checked below must have been written by Note().
  int unlogged = -1;
  EXPECT_TRUE(log.Note("10.0.0.2", &unlogged));
  EXPECT_EQ(unlogged, 0);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(log.Note("10.0.0.2", &unlogged));
  EXPECT_TRUE(log.Note("10.0.0.3", &unlogged)) << "each address has its own minute";
  now += 59999;
  EXPECT_FALSE(log.Note("10.0.0.2", &unlogged));
  // The minute runs from the last line let through, not from the last refused one: a note was held
  // back just 1 ms ago, yet this one passes.
  now += 1;
  EXPECT_TRUE(log.Note("10.0.0.2", &unlogged));
  EXPECT_EQ(unlogged, 6);
}

}  // namespace
