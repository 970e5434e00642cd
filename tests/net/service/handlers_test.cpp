// The command handlers over real loopback TCP, replies checked byte for byte
// against messages written out by hand from the layout tables: the group and
// variable queries, the password change, the task commands (without a task
// store, and with a scripted one), long lists and short requests.
#include <gtest/gtest.h>

#include <mutex>

#include "service_rig.h"
#include "zel/net/command_handlers.h"
#include "zel/net/group_variables.h"

namespace {

using zeltest::Hex;
using zeltest::Padded;
using zeltest::RawClient;
using zeltest::RigOptions;
using zeltest::ServiceRig;
using zeltest::ToHex;

// Bytes 0 and 1 hold the command (0x07D0 is 2000), bytes 2 and 3 the status, and bytes 8 and 9 the
// whole length, high byte first; here 10, the header alone.
const std::string kLoginOk = Hex("07 D0 00 00 00 00 00 00 00 0A");

// Only the low length byte is patched, so the group name may have at most 245 bytes. For "sales"
// the length becomes 15.
std::string GetGroupVars(const std::string& group) {
  std::string r = Hex("07 D2 00 00 00 00 00 00 00 00") + group;
  r[9] = static_cast<char>(r.size());
  return r;
}

// The length 0x37 is 55: the 10-byte header and three fields of 15.
std::string ChangePwd(const std::string& user, const std::string& oldPw, const std::string& newPw) {
  return Hex("07 D4 00 00 00 00 00 00 00 37") + Padded(user, 15) + Padded(oldPw, 15) +
         Padded(newPw, 15);
}

// The length 0x0400 is 1024: 10 for the header, then 500, 400, 15 and 99 for the fields.
std::string Bespeak(const std::string& groups, const std::string& values, const std::string& time,
                    const std::string& description) {
  return Hex("07 D5 00 00 00 00 00 00 04 00") + Padded(groups, 500) + Padded(values, 400) +
         Padded(time, 15) + Padded(description, 99);
}

// Finds the user's line by "name;" but accepts a match only at the start of the file or after a
// newline. Otherwise a search for "bob" would stop inside "jimbob;". Gives an empty string when
// the name has no line.
std::string LineOf(const std::string& file, const std::string& name) {
  std::size_t at = file.find(name + ";");
  while (at != std::string::npos && at != 0 && file[at - 1] != '\n')
    at = file.find(name + ";", at + 1);
  if (at == std::string::npos) return "";
  return file.substr(at, file.find('\n', at) - at);
}

TEST(ServiceHandlers, GroupAndVariableQueries) {
  ServiceRig rig;
  RawClient c(rig.port());
  ASSERT_EQ(ToHex(c.Login("an", "anpw")), ToHex(kLoginOk));
  struct Case {
    const char* what;
    std::string request, reply;
  };
  // Lengths count the header: the group text has 28 bytes, so 38 or 0x26, and the Variables of
  // sales take 26, so 36 or 0x24. A group that is not granted, one that does not exist and one
  // without Variables all give the same bare header, so a client cannot tell them apart. "sal"
  // would slip through a check that merely searched the granted text.
  const Case cases[] = {
      {"the user's groups without the last comma", Hex("07 D1 00 00 00 00 00 00 00 0A"),
       Hex("07 D1 00 00 00 00 00 00 00 26") + "sales,bees,hollow,slow,plain"},
      {"the Variables of a granted group, in order of first use", GetGroupVars("sales"),
       Hex("07 D2 00 00 00 00 00 00 00 24") + "year,1," + Hex("C4 EA B7 DD") + ";region,0," +
           Hex("B5 D8 C7 F8") + ";"},
      {"a group without Variables", GetGroupVars("plain"), Hex("07 D2 00 00 00 00 00 00 00 0A")},
      {"a group not granted", GetGroupVars("secret"), Hex("07 D2 00 00 00 00 00 00 00 0A")},
      {"a group that does not exist", GetGroupVars("nosuch"), Hex("07 D2 00 00 00 00 00 00 00 0A")},
      {"a granted name that is a prefix", GetGroupVars("sal"),
       Hex("07 D2 00 00 00 00 00 00 00 0A")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(ToHex(c.Exchange(k.request)), ToHex(k.reply));
  }
  RawClient none(rig.port());
  ASSERT_EQ(ToHex(none.Login("ann", "annpw")), ToHex(kLoginOk));
  // bees is one of an's groups; for ann's Session the same request brings the bare header.
  EXPECT_EQ(ToHex(none.Exchange(GetGroupVars("bees"))),
            ToHex(Hex("07 D2 00 00 00 00 00 00 00 0A")));
}

TEST(ServiceHandlers, LongGroupTextEndsAtItsLastWholeName) {
  std::string groups, names;
  // Joined by commas, n names of 19 bytes take 20n - 1 bytes. Fifty names give exactly 999 and
  // fit, a fifty-first would make 1019. The list therefore sits right on the limit, and a cut one
  // byte too early would lose a name.
  for (int i = 0; i < 60; ++i) {
    std::string name = "group_number_" + std::to_string(100000 + i);  // 19 bytes
    groups += name + ",";
    if (names.size() + 1 + name.size() <= 999) names += (names.empty() ? "" : ",") + name;
  }
  RigOptions o;
  o.users = {{"wide", "widepw", "", groups}};
  ServiceRig rig(o);
  RawClient c(rig.port());
  ASSERT_EQ(ToHex(c.Login("wide", "widepw")), ToHex(kLoginOk));
  std::string reply = c.Exchange(Hex("07 D1 00 00 00 00 00 00 00 0A"));
  ASSERT_GE(reply.size(), 10u);
  EXPECT_EQ(reply.substr(10), names);
  EXPECT_LE(reply.size() - 10, 999u);
  // The casts matter where char is signed: the length is 1009, or 0x03F1, and the low byte 0xF1
  // would count as negative.
  EXPECT_EQ(static_cast<unsigned char>(reply[8]) * 256 + static_cast<unsigned char>(reply[9]),
            static_cast<int>(reply.size()));
}

// The handlers' reader gives what the run driver's GroupVariableList gives,
// the second time (from what it remembered) as the first.
TEST(ServiceHandlers, GroupVariableReaderAgreesWithTheRunDriver) {
  ServiceRig rig;
  zel::GroupVariableReader reader(rig.catalogue(), rig.variables(), rig.engine());
  for (const char* group : {"sales", "bees", "plain", "mixed", "hollow", "nosuch"}) {
    SCOPED_TRACE(group);
    std::string expected;
    {
      // GroupVariableList is called with the engine's RunMutex held. The inner block gives the
      // mutex back before the reader, which was handed the same engine, is asked.
      std::lock_guard<zel::OwnedMutex> lock(rig.engine().RunMutex);
      rig.driver().GroupVariableList(group, "root", expected);
    }
    EXPECT_EQ(reader.Read(group), expected);
    EXPECT_EQ(reader.Read(group), expected);
  }
  // Pins the text itself, since the loop above would also pass if reader and driver were wrong in
  // the same way.
  EXPECT_EQ(reader.Read("mixed"),
            "b,0,bee;region,0," + Hex("B5 D8 C7 F8") + ";year,1," + Hex("C4 EA B7 DD") + ";");
}

TEST(ServiceHandlers, PasswordChangeTouchesOnlyTheSessionsOwnLine) {
  ServiceRig rig;
  const std::string before = rig.UserFileBytes();
  {
    RawClient c(rig.port());
    ASSERT_EQ(ToHex(c.Login("an", "anpw")), ToHex(kLoginOk));
    // A wrong old password: 3008, the file unchanged.
    EXPECT_EQ(ToHex(c.Exchange(ChangePwd("an", "wrong", "newpw"))),
              ToHex(Hex("07 D4 0B C0 00 00 00 00 00 0A")));
    EXPECT_EQ(rig.UserFileBytes(), before);
    // The name field names jimbob, but the Session is an's: an's changes.
    EXPECT_EQ(ToHex(c.Exchange(ChangePwd("jimbob", "anpw", "newpw"))),
              ToHex(Hex("07 D4 00 00 00 00 00 00 00 0A")));
  }
  const std::string after = rig.UserFileBytes();
  // ann and jimbob are the neighbours to watch: "an" is the beginning of ann, and the request
  // named jimbob.
  EXPECT_EQ(LineOf(after, "jimbob"), LineOf(before, "jimbob"));
  EXPECT_EQ(LineOf(after, "ann"), LineOf(before, "ann"));
  EXPECT_NE(LineOf(after, "an"), LineOf(before, "an"));
  // Rights and groups fields of the changed line stay as they were.
  auto tail = [](const std::string& line) {
    // Gives the line from its second semicolon on, that is, without the name and the hash. A line
    // with fewer than two semicolons would make substr throw.
    std::size_t second = line.find(';', line.find(';') + 1);
    return line.substr(second);
  };
  EXPECT_EQ(tail(LineOf(after, "an")), tail(LineOf(before, "an")));
  // The server takes the user off the OnlineList on its own time after the connection closes.
  // Without this wait the next login as an could be answered with 3011, already online, instead of
  // the password's result.
  ASSERT_TRUE(zeltest::WaitFor([&] { return rig.service().online().Count() == 0; }));
  RawClient old(rig.port());
  EXPECT_EQ(ToHex(old.Login("an", "anpw")), ToHex(Hex("07 D0 0B BA 00 00 00 00 00 0A")));
  RawClient fresh(rig.port());
  EXPECT_EQ(ToHex(fresh.Login("an", "newpw")), ToHex(kLoginOk));
  RawClient jim(rig.port());
  EXPECT_EQ(ToHex(jim.Login("jimbob", "jimpass")), ToHex(kLoginOk));
}

TEST(ServiceHandlers, TaskCommandsWithoutTaskStore) {
  // RigOptions are left at their defaults, so no store is set. Listing then still succeeds with no
  // entries, while booking, fetching a result and deleting each answer with an error status of
  // their own.
  ServiceRig rig;
  RawClient c(rig.port());
  ASSERT_EQ(ToHex(c.Login("an", "anpw")), ToHex(kLoginOk));
  EXPECT_EQ(ToHex(c.Exchange(Bespeak("sales;", "year'2002;", "20300101080000", "monthly"))),
            ToHex(Hex("07 D5 0B C4 00 00 00 00 00 0A")));  // 3012
  EXPECT_EQ(ToHex(c.Exchange(Hex("07 D6 00 00 00 00 00 00 00 0A"))),
            ToHex(Hex("07 D6 00 00 00 00 00 00 00 0A")));  // empty list
  EXPECT_EQ(ToHex(c.Exchange(Hex("07 D7 00 00 00 00 00 00 00 0B") + "7")),
            ToHex(Hex("07 D7 0B C2 00 00 00 00 00 0A")));  // 3010
  EXPECT_EQ(ToHex(c.Exchange(Hex("07 D8 00 00 00 00 00 00 00 0A"))),
            ToHex(Hex("07 D8 00 00 00 00 00 00 00 0A")));
  EXPECT_EQ(ToHex(c.Exchange(Hex("07 D9 00 00 00 00 00 00 00 0B") + "7")),
            ToHex(Hex("07 D9 0B C8 00 00 00 00 00 0A")));  // 3016
}

// Answers as the test sets it and records what it was asked.
class ScriptedTaskStore : public zel::TaskStorePort {
 public:
  // What the next call will answer: a positive number is a booked task, a negative one a failure.
  // These fields are not covered by the mutex, so set them only while no request is under way.
  long long bespeak = 1;
  int resultCode = 0;
  std::string path, files, list;
  int deleteCode = 0;

  std::mutex mutex;  // guards the records below (Session threads write them)
  std::vector<std::string> calls;

  long long BespeakTask(const std::string& groups, const std::string& values,
                        const std::string& time, const std::string& user,
                        const std::string& description) override {
    Record("book " + groups + "|" + values + "|" + time + "|" + user + "|" + description);
    return bespeak;
  }
  int GetUserFinishedTasks(const std::string& user, std::string& out) override {
    Record("finished " + user);
    // Appends to the caller's text instead of replacing it. Both list calls serve the same list,
    // so one setting drives both commands.
    out += list;
    return 0;
  }
  int GetUserWaitTasks(const std::string& user, std::string& out) override {
    Record("waiting " + user);
    out += list;
    return 0;
  }
  int GetTaskResult(const std::string& user, const std::string& number, std::string& p,
                    std::string& f) override {
    Record("result " + user + " " + number);
    p = path;
    f = files;
    return resultCode;
  }
  int DeleteUserTask(const std::string& user, const std::string& number) override {
    Record("delete " + user + " " + number);
    return deleteCode;
  }
  // Hands out a copy made under the lock, so a caller can look through it while Session threads go
  // on recording.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

 private:
  void Record(const std::string& s) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(s);
  }
};

TEST(ServiceHandlers, TaskCommandsThroughTheTaskStore) {
  // Declared before the rig and so destroyed after it: the rig is given only the store's address.
  ScriptedTaskStore store;
  RigOptions o;
  o.tasks = &store;
  ServiceRig rig(o);
  RawClient c(rig.port());
  ASSERT_EQ(ToHex(c.Login("an", "anpw")), ToHex(kLoginOk));

  // A task number of 65541 travels as its low 16 bits.
  store.bespeak = 65541;
  // The number takes the place of the status in bytes 2 and 3: 65541 is 0x10005, which leaves 00
  // 05.
  EXPECT_EQ(ToHex(c.Exchange(Bespeak("sales;", "year'2002;", "20300101080000", "monthly"))),
            ToHex(Hex("07 D5 00 05 00 00 00 00 00 0A")));
  store.bespeak = -3;
  EXPECT_EQ(ToHex(c.Exchange(Bespeak("sales;", "year'2002;", "20300101080000", "monthly"))),
            ToHex(Hex("07 D5 0B C5 00 00 00 00 00 0A")));  // 3013
  // Of the negative answers tried here only -3 has a status of its own, 3013; these three all
  // become 3012.
  for (long long failed : {-1LL, -2LL, -4LL}) {
    store.bespeak = failed;
    EXPECT_EQ(ToHex(c.Exchange(Bespeak("sales;", "", "20300101080000", ""))),
              ToHex(Hex("07 D5 0B C4 00 00 00 00 00 0A")));  // 3012
  }
  ASSERT_FALSE(store.Calls().empty());
  // The request carries no user name, so "an" can only come from the Session. The fields also
  // arrive without the padding they travelled with.
  EXPECT_EQ(store.Calls()[0], "book sales;|year'2002;|20300101080000|an|monthly");

  // A result: one reply of exactly 860 bytes, and the next reply reads right.
  store.path = "20240101120000\\3";
  store.files = "\nsalesdatafmt.txt\nsalesopfmt.txt";
  store.resultCode = 0;
  ASSERT_TRUE(c.Send(Hex("07 D7 00 00 00 00 00 00 00 0C") + "42"));
  std::string reply = c.Read(860);
  // 0x035C is 860: the header, 50 bytes of path and 800 bytes of file names, padded to full width
  // however short the texts are.
  EXPECT_EQ(ToHex(reply), ToHex(Hex("07 D7 00 00 00 00 00 00 03 5C") + Padded(store.path, 50) +
                                Padded(store.files, 800)));
  EXPECT_TRUE(c.QuietFor(100)) << "nothing follows the 860 bytes";
  // A further request on the same connection: bytes left over from the result would turn up at the
  // head of this reply.
  EXPECT_EQ(ToHex(c.Exchange(Hex("07 D1 00 00 00 00 00 00 00 0A"))),
            ToHex(Hex("07 D1 00 00 00 00 00 00 00 26") + "sales,bees,hollow,slow,plain"));
  const std::pair<int, const char*> statuses[] = {
      {-1, "07 D7 0B C2 00 00 00 00 00 0A"},  // 3010
      {-2, "07 D7 0B C6 00 00 00 00 00 0A"},  // 3014
      {-3, "07 D7 0B C7 00 00 00 00 00 0A"},  // 3015
  };
  for (const auto& [code, hex] : statuses) {
    store.resultCode = code;
    EXPECT_EQ(ToHex(c.Exchange(Hex("07 D7 00 00 00 00 00 00 00 0C") + "42")), ToHex(Hex(hex)));
  }
  // A number text of ten digits names no task: the store is not asked.
  std::size_t asked = store.Calls().size();
  EXPECT_EQ(ToHex(c.Exchange(Hex("07 D7 00 00 00 00 00 00 00 14") + "1234567890")),
            ToHex(Hex("07 D7 0B C6 00 00 00 00 00 0A")));
  // Deleting such a number reports success though nothing was deleted, whereas asking for its
  // result gives 3014, the same as the store's -2.
  EXPECT_EQ(ToHex(c.Exchange(Hex("07 D9 00 00 00 00 00 00 00 14") + "1234567890")),
            ToHex(Hex("07 D9 00 00 00 00 00 00 00 0A")));
  EXPECT_EQ(store.Calls().size(), asked);

  store.deleteCode = 0;
  EXPECT_EQ(ToHex(c.Exchange(Hex("07 D9 00 00 00 00 00 00 00 0B") + "9")),
            ToHex(Hex("07 D9 00 00 00 00 00 00 00 0A")));
  EXPECT_EQ(store.Calls().back(), "delete an 9");
  store.deleteCode = -1;
  EXPECT_EQ(ToHex(c.Exchange(Hex("07 D9 00 00 00 00 00 00 00 0B") + "9")),
            ToHex(Hex("07 D9 0B C8 00 00 00 00 00 0A")));
}

TEST(ServiceHandlers, TaskListsLongerThanAMessageEndAtTheirLastWholeEntry) {
  ScriptedTaskStore store;
  RigOptions o;
  o.tasks = &store;
  ServiceRig rig(o);
  std::vector<std::string> entries;
  // An entry takes 39 bytes plus its number twice: 41 bytes for 1 to 9 and 43 from 10 on, 2562 in
  // all.
  for (int i = 1; i <= 60; ++i)
    entries.push_back(std::to_string(i) + "'20240101080000'20240102080000'report " +
                      std::to_string(i) + ";");
  for (const std::string& e : entries) store.list += e;
  // Makes sure the list really is too long; otherwise the cut would not be exercised.
  ASSERT_GT(store.list.size(), 1590u);
  std::string fitting;
  for (const std::string& e : entries) {
    // 1590 is the 1600-byte message less its header. Nine entries of 41 and 28 of 43 make 1573;
    // the next would reach 1616, so 37 entries are sent and 17 bytes stay unused rather than hold
    // part of an entry.
    if (fitting.size() + e.size() > 1590) break;
    fitting += e;
  }
  RawClient c(rig.port());
  ASSERT_EQ(ToHex(c.Login("an", "anpw")), ToHex(kLoginOk));
  for (const char* command : {"07 D6", "07 D8"}) {
    std::string reply = c.Exchange(Hex(std::string(command) + " 00 00 00 00 00 00 00 0A"));
    ASSERT_EQ(reply.size(), 10 + fitting.size());
    EXPECT_LE(reply.size(), 1600u);
    EXPECT_EQ(reply.substr(10), fitting);
    EXPECT_EQ(static_cast<unsigned char>(reply[8]) * 256 + static_cast<unsigned char>(reply[9]),
              static_cast<int>(reply.size()));
  }
  // A list that fits is sent whole.
  store.list = entries[0] + entries[1];
  std::string reply = c.Exchange(Hex("07 D8 00 00 00 00 00 00 00 0A"));
  EXPECT_EQ(reply.substr(10), store.list);
}

TEST(ServiceHandlers, ShortRequestsReadAsZeroFilled) {
  ServiceRig rig;
  RawClient c(rig.port());
  ASSERT_EQ(ToHex(c.Login("an", "anpw")), ToHex(kLoginOk));
  // An EXECGROUPS cut after its group list: the values read as empty, so a
  // group without Variables still runs, and one with Variables is refused.
  std::string cut = Hex("07 D3 00 00 00 00 00 00 00 10") + "secret";
  // The message is 16 bytes long, header and six letters, and its list lacks the closing
  // semicolon. secret is not among an's groups, and the answer is 3004.
  EXPECT_EQ(ToHex(c.Exchange(cut)), ToHex(Hex("07 D3 0B BC 00 00 00 00 00 0A")));  // 3004
  std::string sales = Hex("07 D3 00 00 00 00 00 00 00 10") + "sales;";
  // sales is granted but has the Variables year and region, for which the missing part supplies no
  // values.
  EXPECT_EQ(ToHex(c.Exchange(sales)), ToHex(Hex("07 D3 0B BD 00 00 00 00 00 0A")));  // 3005
  // A CHANGEUSERPWD of its header only: an empty new password is refused.
  EXPECT_EQ(ToHex(c.Exchange(Hex("07 D4 00 00 00 00 00 00 00 0A"))),
            ToHex(Hex("07 D4 0B C1 00 00 00 00 00 0A")));  // 3009
}

TEST(ServiceHandlers, ExecGroupsReplyForAnEmptyResultFolder) {
  // The WorkDirectory name, a backslash, the client number and a carriage
  // return, with nothing after it.
  EXPECT_EQ(ToHex(zel::ExecGroupsReply("20240101120000", 3, "")),
            ToHex(Hex("07 D3 00 00 00 00 00 00 00 1B") + "20240101120000\\3\r"));
  // The file text begins with its own newline, which completes the CRLF after the client number.
  // With two digits and six bytes of text the length is 34, or 0x22.
  EXPECT_EQ(ToHex(zel::ExecGroupsReply("20240101120000", 12, "\na.txt")),
            ToHex(Hex("07 D3 00 00 00 00 00 00 00 22") + "20240101120000\\12\r\na.txt"));
}

}  // namespace
