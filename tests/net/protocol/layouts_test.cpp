// Request and reply layouts against byte fixtures written by hand from the
// message tables (offsets, widths, big-endian numbers), and the parsers on
// short, overlong and malformed input.
#include <gtest/gtest.h>

#include "hex.h"
#include "zel/protocol/protocol.h"

namespace zp = zel::protocol;
using zeltest::Hex;
using zeltest::ToHex;
using zeltest::Zeros;

namespace {

// Builder output must match the fixture byte for byte.
void ExpectBytes(const std::string& expected, const zp::WireResult<std::string>& built) {
  // A failed ASSERT returns from this helper only. The bytes of a failed build are not compared,
  // and the caller's loop still goes on to its next case.
  ASSERT_TRUE(built.ok()) << zp::WireErrorText(built.error);
  EXPECT_EQ(expected.size(), built.value.size());
  // Both sides go through ToHex so that zero bytes and other unprintable bytes can be read in the
  // failure message.
  EXPECT_EQ(ToHex(expected), ToHex(built.value));
}

}  // namespace

// Each expected message starts with a 10-byte header whose last two bytes hold the total length,
// header included. The login shows the sum: 0x0028 is 40, made of 10 header bytes and two 15-byte
// fields.
TEST(ProtocolBuild, RequestsMatchHandWrittenLayouts) {
  struct Case {
    const char* what;
    std::string expected;
    zp::WireResult<std::string> built;
  };
  // Some builders return a bare string and others a WireResult. Wrapping the bare ones lets both
  // kinds share one table column and one check.
  auto plain = [](std::string s) { return zp::WireResult<std::string>::Of(std::move(s)); };
  // Short texts are padded with zeros to their full width, so fixed layouts keep one length:
  // EXECGROUPS is 10 + 500 + 400 = 910 (0x038E), CHANGEUSERPWD is 10 + 3 * 15 = 55 (0x0037), and
  // BESPEAKTASK is 10 + 500 + 400 + 15 + 99 = 1024 (0x0400). A group name or task number has no
  // padding, so its length varies: "123" gives 13 (0x000D).
  Case cases[] = {
      {"CONNECTSERVER bob/pw",
       Hex("07D0 0000 00000000 0028") + Hex("626F62") + Zeros(12) + Hex("7077") + Zeros(13),
       zp::BuildConnectServer("bob", "pw")},
      {"CONNECTSERVER with full 15-byte fields (no terminator)",
       Hex("07D0 0000 00000000 0028") + "abcdefghijklmno" + "ABCDEFGHIJKLMNO",
       zp::BuildConnectServer("abcdefghijklmno", "ABCDEFGHIJKLMNO")},
      {"GETUSERGROUPS", Hex("07D1 0000 00000000 000A"),
       plain(zp::BuildSimpleRequest(zp::GETUSERGROUPS))},
      {"GETUSERFINISHEDTASKS", Hex("07D6 0000 00000000 000A"),
       plain(zp::BuildSimpleRequest(zp::GETUSERFINISHEDTASKS))},
      {"GETUSERWAITTASKS", Hex("07D8 0000 00000000 000A"),
       plain(zp::BuildSimpleRequest(zp::GETUSERWAITTASKS))},
      {"GETGROUPVARS with a GBK name, no terminator",
       Hex("07D2 0000 00000000 000E") + Hex("D2B5 CEF1"), zp::BuildGetGroupVars("业务")},
      {"EXECGROUPS",
       Hex("07D3 0000 00000000 038E") + Hex("613B 623B") + Zeros(496) + Hex("7827313B") +
           Zeros(396),
       zp::BuildExecGroups("a;b;", "x'1;")},
      {"CHANGEUSERPWD",
       Hex("07D4 0000 00000000 0037") + Hex("626F62") + Zeros(12) + Hex("6F6C64") + Zeros(12) +
           Hex("6E657731") + Zeros(11),
       zp::BuildChangeUserPwd("bob", "old", "new1")},
      {"BESPEAKTASK with a full 99-byte description",
       Hex("07D5 0000 00000000 0400") + Hex("673B") + Zeros(498) + Zeros(400) +
           Hex("3230 3330 3031 3031 3132 3030 3030") + Zeros(1) + std::string(99, 'z'),
       zp::BuildBespeakTask("g;", "", "20300101120000", std::string(99, 'z'))},
      {"GETTASKRESULT 123", Hex("07D7 0000 00000000 000D 313233"),
       plain(zp::BuildGetTaskResult(123))},
      {"DELETEUSERTASK 7", Hex("07D9 0000 00000000 000B 37"), plain(zp::BuildDeleteUserTask(7))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The trace set just before names the failing case, since the helper's own lines are the same
    // for every row.
    ExpectBytes(c.expected, c.built);
  }
}

// Replies carry a status in the third and fourth header bytes, such as 0x0BB9 for 3001.
// BESPEAKTASK puts the task number there instead and keeps its low 16 bits: 70000 - 65536 = 4464,
// which is 0x1170. Text replies grow with their text, while a task result is fixed at 10 + 50 +
// 800 = 860 bytes (0x035C), however short its path and file list are.
TEST(ProtocolBuild, RepliesMatchHandWrittenLayouts) {
  auto plain = [](std::string s) { return zp::WireResult<std::string>::Of(std::move(s)); };
  struct Case {
    const char* what;
    std::string expected;
    // The builders run while the table is being filled, before the first trace is set; the loop
    // only compares finished results.
    zp::WireResult<std::string> built;
  } cases[] = {
      {"login accepted", Hex("07D0 0000 00000000 000A"),
       plain(zp::BuildStatusReply(zp::CONNECTSERVER, zp::STATUS_OK))},
      {"login refused, too many (3001)", Hex("07D0 0BB9 00000000 000A"),
       plain(zp::BuildStatusReply(zp::CONNECTSERVER, zp::STATUS_TOO_MANY))},
      {"already online (3011)", Hex("07D0 0BC3 00000000 000A"),
       plain(zp::BuildStatusReply(zp::CONNECTSERVER, zp::STATUS_ALREADY_ONLINE))},
      {"CHANGEUSERPWD wrong old (3008)", Hex("07D4 0BC0 00000000 000A"),
       plain(zp::BuildStatusReply(zp::CHANGEUSERPWD, zp::STATUS_PWD_WRONG_OLD))},
      {"group text, no terminator", Hex("07D1 0000 00000000 0012 73616C65732C6872"),
       zp::BuildTextReply(zp::GETUSERGROUPS, "sales,hr")},
      {"empty text gives 10 bytes", Hex("07D2 0000 00000000 000A"),
       zp::BuildTextReply(zp::GETGROUPVARS, "")},
      {"EXECGROUPS reply without result files",
       Hex("07D3 0000 00000000 001B") + Hex("3230323430313031313230303030 5C 33 0D"),
       zp::BuildTextReply(zp::EXECGROUPS, zp::ExecGroupsReplyText("20240101120000", 3, ""))},
      {"BESPEAKTASK number 5", Hex("07D5 0005 00000000 000A"), plain(zp::BuildBespeakTaskReply(5))},
      {"BESPEAKTASK number 65537 -> low 16 bits", Hex("07D5 0001 00000000 000A"),
       plain(zp::BuildBespeakTaskReply(65537))},
      {"BESPEAKTASK number 70000", Hex("07D5 1170 00000000 000A"),
       plain(zp::BuildBespeakTaskReply(70000))},
      {"BESPEAKTASK stored without number", Hex("07D5 0000 00000000 000A"),
       plain(zp::BuildBespeakTaskReply(0))},
      {"GETTASKRESULT result, exactly 860 bytes",
       Hex("07D7 0000 00000000 035C") + Hex("32303234303130313132303030305C33") + Zeros(34) +
           Hex("0A 64617461666D742E747874 0A 6F70666D742E747874") + Zeros(778),
       zp::BuildTaskResultReply("20240101120000\\3", "\ndatafmt.txt\nopfmt.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectBytes(c.expected, c.built);
  }
}

// The limits are not the same for every field. Login and password texts may fill all 15 bytes and
// the description all 99, but the group, value, time, path and file list fields refuse a text as
// long as the field itself, which leaves at least one zero byte at the end.
TEST(ProtocolBuild, TextsLongerThanTheirFieldAreRefused) {
  std::string s16(16, 'x'), s15(15, 'x');
  EXPECT_EQ(zp::WireError::kFieldTooLong, zp::BuildConnectServer(s16, "p").error);
  EXPECT_EQ(zp::WireError::kFieldTooLong, zp::BuildConnectServer("u", s16).error);
  // The old password has exactly 15 bytes and is acceptable, so the error can only come from the
  // 16-byte new one.
  EXPECT_EQ(zp::WireError::kFieldTooLong, zp::BuildChangeUserPwd("u", s15, s16).error);
  // These are the longest texts accepted: 499 bytes in the 500-byte group field and 399 in the
  // 400-byte value field. The next two checks add one byte to each in turn.
  EXPECT_TRUE(zp::BuildExecGroups(std::string(499, 'g'), std::string(399, 'v')).ok());
  EXPECT_EQ(zp::WireError::kFieldTooLong, zp::BuildExecGroups(std::string(500, 'g'), "").error);
  EXPECT_EQ(zp::WireError::kFieldTooLong, zp::BuildExecGroups("", std::string(400, 'v')).error);
  EXPECT_EQ(zp::WireError::kFieldTooLong,
            zp::BuildBespeakTask("g;", "", "20300101120000", std::string(100, 'd')).error);
  // This time has 15 digits. It would fill its 15-byte field and leave no zero byte, so it is
  // refused; the usual form has 14.
  EXPECT_EQ(zp::WireError::kFieldTooLong,
            zp::BuildBespeakTask("g;", "", "203001011200000", "d").error);
  // The limit comes from the whole message: 1590 text bytes plus the 10-byte header make 1600, the
  // largest length allowed. One more byte is refused, not cut off.
  EXPECT_TRUE(zp::BuildTextReply(zp::GETUSERWAITTASKS, std::string(1590, 't')).ok());
  EXPECT_EQ(zp::WireError::kFieldTooLong,
            zp::BuildTextReply(zp::GETUSERWAITTASKS, std::string(1591, 't')).error);
  // The path field is 50 bytes wide and the file list field 800, so these texts match the widths
  // exactly and are refused.
  EXPECT_EQ(zp::WireError::kFieldTooLong, zp::BuildTaskResultReply(std::string(50, 'p'), "").error);
  EXPECT_EQ(zp::WireError::kFieldTooLong,
            zp::BuildTaskResultReply("p", std::string(800, 'f')).error);
}

TEST(ProtocolParse, LoginRequestFromBytes) {
  auto full = zp::ParseConnectServer(Hex("07D0 0000 00000000 0028") + "abcdefghijklmno" +
                                     "ABCDEFGHIJKLMNO");
  // Neither field has a zero byte here. The user must end at its width of 15, or the password
  // would run into it.
  ASSERT_TRUE(full.ok());
  EXPECT_EQ("abcdefghijklmno", full.value.user);
  EXPECT_EQ("ABCDEFGHIJKLMNO", full.value.password);

  // A reader stops at the field's first zero byte and never reads past its width.
  auto padded = zp::ParseConnectServer(Hex("07D0 0000 00000000 0028") + Hex("626F62 00 7A7A") +
                                       Zeros(9) + Hex("7077") + Zeros(13));
  ASSERT_TRUE(padded.ok());
  // The two 7A bytes after the zero are leftovers inside the user field and must not show up in
  // the name. The field still takes 3 + 1 + 2 + 9 = 15 bytes, so the password is found at offset
  // 25.
  EXPECT_EQ("bob", padded.value.user);
  EXPECT_EQ("pw", padded.value.password);
}

// Several rows break more than one rule and so fix the order of the checks. A declared length
// outside 10..1600 is reported before a size mismatch and before a wrong command, as the garbage
// row shows. A message too short for a login is reported as short even under another command;
// kWrongCommand appears only once the size fits.
TEST(ProtocolParse, LoginRequestFailures) {
  // Thirty bytes are exactly the two login fields. Cutting this to 29 gives a message one byte
  // short, and the declared length then decides the error: 40 is a mismatch, while 39 is
  // consistent but too short.
  const std::string body = std::string(30, 'u');
  struct Case {
    const char* what;
    std::string bytes;
    zp::WireError error;
  } cases[] = {
      {"nothing", "", zp::WireError::kShort},
      {"half a header", Hex("07D0 0000 00"), zp::WireError::kShort},
      {"39 bytes, header says 40", Hex("07D0 0000 00000000 0028") + body.substr(0, 29),
       zp::WireError::kLengthMismatch},
      {"39-byte message", Hex("07D0 0000 00000000 0027") + body.substr(0, 29),
       zp::WireError::kShort},
      {"another command, 10 bytes: no login, no reply", Hex("07D1 0000 00000000 000A"),
       zp::WireError::kShort},
      {"another command, 40 bytes", Hex("07D1 0000 00000000 0028") + body,
       zp::WireError::kWrongCommand},
      {"41-byte message", Hex("07D0 0000 00000000 0029") + body + "x", zp::WireError::kOverlong},
      {"length below 10", Hex("07D0 0000 00000000 0009") + body, zp::WireError::kBadLength},
      {"length above 1600", Hex("07D0 0000 00000000 0641") + body, zp::WireError::kBadLength},
      {"garbage", Hex("FFFF FFFF FFFF FFFF FFFF") + body, zp::WireError::kBadLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.error, zp::ParseConnectServer(c.bytes).error);
  }
}

TEST(ProtocolParse, SessionRequestsFromBytes) {
  // The name has no field width of its own: it is whatever follows the header, here 14 - 10 = 4
  // bytes for two characters.
  auto vars = zp::ParseGetGroupVars(Hex("07D2 0000 00000000 000E D2B5CEF1"));
  ASSERT_TRUE(vars.ok());
  EXPECT_EQ("业务", vars.value.group);

  auto exec = zp::ParseExecGroups(Hex("07D3 0000 00000000 038E") + Hex("613B623B") + Zeros(496) +
                                  Hex("7827313B") + Zeros(396));
  ASSERT_TRUE(exec.ok());
  // The fields are found by offset, groups at 10 and values at 510, and the padding is dropped.
  // The separators stay in the text, because the parser does not split the lists.
  EXPECT_EQ("a;b;", exec.value.groups);
  EXPECT_EQ("x'1;", exec.value.values);

  // A 500-byte group field without a zero byte is read as its 500 bytes only.
  auto fullGroups = zp::ParseExecGroups(Hex("07D3 0000 00000000 038E") + std::string(500, 'g') +
                                        std::string(400, 'v'));
  ASSERT_TRUE(fullGroups.ok());
  // Reading is more lenient than building: BuildExecGroups refuses 500 group bytes, but the parser
  // accepts a field filled to the last byte.
  EXPECT_EQ(std::string(500, 'g'), fullGroups.value.groups);
  EXPECT_EQ(std::string(400, 'v'), fullGroups.value.values);

  auto pwd = zp::ParseChangeUserPwd(Hex("07D4 0000 00000000 0037") + Hex("626F62") + Zeros(12) +
                                    Hex("6F6C64") + Zeros(12) + "fifteen-chars-x");
  ASSERT_TRUE(pwd.ok());
  EXPECT_EQ("bob", pwd.value.user);
  EXPECT_EQ("old", pwd.value.oldPassword);
  // The new password fills the last 15 bytes of the message without a zero byte, so reading must
  // stop at the end of the field, which is also the end of the data.
  EXPECT_EQ("fifteen-chars-x", pwd.value.newPassword);

  auto book = zp::ParseBespeakTask(
      Hex("07D5 0000 00000000 0400") + Hex("673B") + Zeros(498) + Hex("61273B") + Zeros(397) +
      Hex("3230 3330 3031 3031 3132 3030 3030 00") + std::string(99, 'z'));
  // The four fields start at offsets 10, 510, 910 and 925, and the description ends with the
  // message at 1024. A wrong width in one field would shift all the fields after it.
  ASSERT_TRUE(book.ok());
  EXPECT_EQ("g;", book.value.groups);
  EXPECT_EQ("a';", book.value.values);
  EXPECT_EQ("20300101120000", book.value.execTime);
  EXPECT_EQ(std::string(99, 'z'), book.value.description);

  // The expected command is an argument because GETTASKRESULT and DELETEUSERTASK requests share
  // this layout. The number comes back as its digits, not as an integer.
  auto task = zp::ParseTaskNumberRequest(Hex("07D7 0000 00000000 000D 313233"), zp::GETTASKRESULT);
  ASSERT_TRUE(task.ok());
  EXPECT_EQ("123", task.value.number);
  EXPECT_TRUE(zp::ParseSimpleRequest(Hex("07D8 0000 00000000 000A"), zp::GETUSERWAITTASKS).ok());
}

// The parsers return different result types, so the table keeps only their errors. Each row is
// meant to break one rule: the 55-byte row, for instance, has the right size for CHANGEUSERPWD,
// which leaves the command as the only thing wrong.
TEST(ProtocolParse, SessionRequestFailures) {
  // A valid size of 910 bytes. The row that cuts it to 600 leaves the header still declaring 910,
  // which gives a mismatch and not kShort.
  const std::string exec910 = Hex("07D3 0000 00000000 038E") + Zeros(900);
  struct Case {
    const char* what;
    zp::WireError got;
    zp::WireError want;
  } cases[] = {
      {"EXECGROUPS 909 bytes",
       zp::ParseExecGroups(Hex("07D3 0000 00000000 038D") + Zeros(899)).error,
       zp::WireError::kShort},
      {"EXECGROUPS 911 bytes",
       zp::ParseExecGroups(Hex("07D3 0000 00000000 038F") + Zeros(901)).error,
       zp::WireError::kOverlong},
      {"EXECGROUPS header says more than sent", zp::ParseExecGroups(exec910.substr(0, 600)).error,
       zp::WireError::kLengthMismatch},
      {"EXECGROUPS bytes under another command",
       zp::ParseChangeUserPwd(Hex("07D3 0000 00000000 0037") + Zeros(45)).error,
       zp::WireError::kWrongCommand},
      {"CHANGEUSERPWD 40 bytes",
       zp::ParseChangeUserPwd(Hex("07D4 0000 00000000 0028") + Zeros(30)).error,
       zp::WireError::kShort},
      {"BESPEAKTASK 1023 bytes",
       zp::ParseBespeakTask(Hex("07D5 0000 00000000 03FF") + Zeros(1013)).error,
       zp::WireError::kShort},
      {"task number of 10 digits",
       zp::ParseTaskNumberRequest(Hex("07D9 0000 00000000 0014 31323334353637383930"),
                                  zp::DELETEUSERTASK)
           .error,
       zp::WireError::kFieldTooLong},
      {"simple request with a payload",
       zp::ParseSimpleRequest(Hex("07D1 0000 00000000 000B 41"), zp::GETUSERGROUPS).error,
       zp::WireError::kOverlong},
      {"header cut short", zp::ParseGetGroupVars(Hex("07D2 0000")).error, zp::WireError::kShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table holds enum values, so the error text is added to make a failure readable.
    EXPECT_EQ(c.want, c.got) << zp::WireErrorText(c.got);
  }
}

TEST(ProtocolParse, RepliesFromBytes) {
  auto login = zp::ParseReply(Hex("07D0 0BB8 00000000 000A"), zp::CONNECTSERVER);
  // A refusal is still a well-formed reply: parsing succeeds and the status, 0x0BB8 or 3000, is
  // left for the caller to check.
  ASSERT_TRUE(login.ok());
  EXPECT_EQ(zp::STATUS_IP_REFUSED, login.value.header.status);
  EXPECT_EQ(zp::WireError::kWrongCommand,
            zp::ParseReply(Hex("07D1 0000 00000000 000A"), zp::CONNECTSERVER).error);

  auto text = zp::ParseReply(Hex("07D1 0000 00000000 0012 73616C65732C6872"), zp::GETUSERGROUPS);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ("sales,hr", zp::ReplyText(text.value));

  auto run = zp::ParseReply(Hex("07D3 0000 00000000 0026") +
                                Hex("3230323430313031313230303030 5C 31 32 0D") +
                                Hex("0A 6C6F672E747874 0A 61"),
                            zp::EXECGROUPS);
  ASSERT_TRUE(run.ok());
  // The 0x0D byte divides the text: the folder is before it, the file list after it, and the byte
  // itself is in neither part. The list keeps its leading newline, which SplitResultFileList
  // accepts without giving an empty first name.
  zp::ExecGroupsResult r = zp::SplitExecGroupsReplyText(zp::ReplyText(run.value));
  EXPECT_EQ("20240101120000\\12", r.folder);
  EXPECT_EQ("\nlog.txt\na", r.fileList);
  EXPECT_EQ((std::vector<std::string>{"log.txt", "a"}), zp::SplitResultFileList(r.fileList));

  std::string task = Hex("07D7 0000 00000000 035C") + "20240101120000\\3" + Zeros(34) +
                     "\ndatafmt.txt" + Zeros(788);
  auto reply = zp::ParseReply(task, zp::GETTASKRESULT);
  ASSERT_TRUE(reply.ok());
  // Reading a task result takes two steps. ParseReply checks the header and length, then this call
  // cuts the payload into a 50-byte path and an 800-byte file list and drops the padding of both.
  auto result = zp::ParseTaskResultPayload(reply.value);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ("20240101120000\\3", result.value.path);
  EXPECT_EQ("\ndatafmt.txt", result.value.files);

  auto refused = zp::ParseReply(Hex("07D7 0BC6 00000000 000A"), zp::GETTASKRESULT);
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(zp::STATUS_NO_SUCH_TASK, refused.value.header.status);
  // A refused request is answered with the header alone, so there is no payload to split. Callers
  // need to look at the status first, or they will see kShort instead of the real reason, 3014.
  EXPECT_EQ(zp::WireError::kShort, zp::ParseTaskResultPayload(refused.value).error);
}

TEST(ProtocolTexts, ListsAreCutAtWholeEntries) {
  // Each entry takes 8 bytes with its semicolon. Two make 16 and fit in 20; a third would need 24,
  // so it is dropped whole.
  EXPECT_EQ("1'a'b'c;2'a'b'c;", zp::FitEntries("1'a'b'c;2'a'b'c;3'a'b'c;", 20, ';'));
  EXPECT_EQ("1;", zp::FitEntries("1;", 2, ';'));
  // The closing semicolon is part of the entry: "123;" needs 4 bytes, and a limit of 3 leaves
  // nothing.
  EXPECT_EQ("", zp::FitEntries("123;", 3, ';'));
  // Here the separator stands between entries. Four bytes would reach "a,b,", but a trailing comma
  // is not kept; the next line shows that 3 bytes are enough for the same result.
  EXPECT_EQ("a,b", zp::FitSeparated("a,b,c", 4, ','));
  EXPECT_EQ("a,b", zp::FitSeparated("a,b,c", 3, ','));
  EXPECT_EQ("a,b,c", zp::FitSeparated("a,b,c", 5, ','));
  // In file lists the newline comes before each name. Five bytes would end inside the second name,
  // so only the first is kept, and it needs exactly 3.
  EXPECT_EQ("\nab", zp::FitFileList("\nab\ncd", 5));
  EXPECT_EQ("\nab", zp::FitFileList("\nab\ncd", 3));
  EXPECT_EQ("", zp::FitFileList("\nab\ncd", 2));
  EXPECT_EQ("\nx.txt\ny.doc", zp::ResultFileListText({"x.txt", "y.doc"}));
  EXPECT_EQ(0x1170, zp::TaskNumberStatus(70000));
  // A multiple of 65536 leaves zero in the low 16 bits, the same status as a task stored without a
  // number.
  EXPECT_EQ(0, zp::TaskNumberStatus(65536));
  EXPECT_STREQ("EXECGROUPS", zp::CommandName(2003));
  EXPECT_STREQ("STATUS_DELETE_FAILED", zp::StatusName(3016));
  // An unknown command gives a null pointer and not an empty string, so callers must check before
  // printing it.
  EXPECT_EQ(nullptr, zp::CommandName(2010));
  EXPECT_FALSE(zp::IsSessionCommand(zp::CONNECTSERVER));
  EXPECT_TRUE(zp::IsSessionCommand(zp::DELETEUSERTASK));
  // Unknown numbers are rejected too, so a true result means more than "not a login".
  EXPECT_FALSE(zp::IsSessionCommand(2010));
}
