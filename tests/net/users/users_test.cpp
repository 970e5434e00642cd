// The user file, stored passwords, logins, group access and the console
// user's writers, against hand-written user files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "users_home.h"
#include "zel/catalogue/catalogue.h"
#include "zel/net/user_admin.h"
#include "zel/password_rule.h"
#include "zel/profile.h"

using namespace zeltest;
using zel::UserRecord;

namespace {

// Tests the user file and what rests on it: reading and rewriting lines, network logins, group
// access, console logins, stored passwords and rights. Most tests write literal bytes into a fresh
// UsersHome, act through h.users for the network side or h.console for the console user, and
// compare raw lines or the whole file, so an unwanted change shows as well as a missing one. A
// line is name;password;rights;groups; with the password hashed or scrambled and the rights
// scrambled. New hashes are salted, so they are checked by their form and by logging in. Steps
// within a test depend on the file the earlier ones left.
const std::string kAlice = "alice;" + kHashSecret1 + ";" + kScrambledAbl + ";sales,hr,;";
const std::string kJimbob = "jimbob;" + kHashJimpass + ";;sales,;";

// The line of name in the file as stored, without its line end.
std::string LineOf(const UsersHome& h, const std::string& name) {
  // Lines that do not parse are skipped, names are compared whole, and the first match wins. No
  // match gives an empty string.
  for (const std::string& raw : h.users.ReadRawLines()) {
    zel::UserLine l;
    if (zel::ParseUserLine(raw, l) && l.name == name) return raw;
  }
  return {};
}

zel::UserLine FieldsOf(const UsersHome& h, const std::string& name) {
  zel::UserLine l;
  // Reads the file again at each call, so the fields are those of the latest write.
  zel::ParseUserLine(LineOf(h, name), l);
  return l;
}

}  // namespace

TEST(UserFile, ReadThenWriteKeepsEveryByte) {
  UsersHome h;
  const std::string file =
      kAlice + "\r\n" + kJimbob + "\r\n" + "wang;" + kHash15 + ";;业务发展分析报告,test,;\r\n";
  h.WriteUserFile(file);
  // Reading turns the scrambled rights into letters but leaves the password as stored, as the
  // checks on the first slot show.
  std::vector<UserRecord> slots = h.users.ReadUserFile();
  ASSERT_EQ(3u, slots.size());
  EXPECT_EQ("alice", slots[0].name);
  EXPECT_EQ(kHashSecret1, slots[0].storedPassword);
  EXPECT_EQ("abl", slots[0].rights);
  EXPECT_EQ("sales,hr,", slots[0].groups);
  EXPECT_EQ("", slots[1].rights);
  EXPECT_EQ("业务发展分析报告,test,", slots[2].groups);
  // 0 means written. To give the same bytes, the writer has to scramble the rights as before,
  // leave hashes alone and keep the order of the lines.
  ASSERT_EQ(0, h.console.WriteUserFile(slots));
  EXPECT_EQ(file, h.UserFileBytes());
}

TEST(UserFile, ReadersTakeLfAndBlanksAndSkipJunk) {
  UsersHome h;
  // One file with the odd forms together: blanks around a line, LF alone, an empty line, a line
  // without fields, a line with an empty name, and a last line without a line end. Two users
  // remain.
  h.WriteUserFile("  " + kAlice + "  \n\n# not a user\r\n;x;y;z;\r\n" + kJimbob);
  std::vector<UserRecord> slots = h.users.ReadUserFile();
  ASSERT_EQ(2u, slots.size());
  EXPECT_EQ("alice", slots[0].name);
  EXPECT_EQ("jimbob", slots[1].name);
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("jimbob", "jimpass"));
}

TEST(UserFile, LegacyScrambledPasswordStillWorksAndBecomesAHash) {
  UsersHome h;
  const std::string legacy = "olduser;" + kScrambledPw + ";" + kScrambledAbl + ";sales,;";
  h.WriteUserFile(legacy + "\r\n" + kJimbob + "\r\n");
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("olduser", "pw"));
  // Differs from the right password in the last letter, so the whole text must be compared.
  EXPECT_EQ(zel::NetworkLogin::kRefused, h.users.CheckNetworkLogin("olduser", "px"));
  // The scrambled text itself is not the password.
  EXPECT_EQ(zel::NetworkLogin::kRefused, h.users.CheckNetworkLogin("olduser", kScrambledPw));
  EXPECT_EQ(0, h.console.ConsoleLogin("olduser", "pw", ""));

  // Reading the slots and writing them back unedited is enough to turn the scrambled password into
  // a hash.
  ASSERT_EQ(0, h.console.WriteUserFile(h.users.ReadUserFile()));
  zel::UserLine l = FieldsOf(h, "olduser");
  EXPECT_TRUE(zel::IsPasswordHash(l.password)) << l.password;
  EXPECT_LE(l.password.size(), zel::kStoredPasswordMax);
  EXPECT_EQ(kScrambledAbl, l.rights);  // the rights keep their scrambled form
  EXPECT_EQ("sales,", l.groups);
  // A password that is already a hash is not hashed again: its line keeps its bytes.
  EXPECT_EQ(kJimbob, LineOf(h, "jimbob"));
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("olduser", "pw"));
  EXPECT_EQ(zel::NetworkLogin::kRefused, h.users.CheckNetworkLogin("olduser", "px"));
}

// Bytes above 127 scramble into negative numbers; the unscrambling reads
// their signs, so such a stored password still logs in and becomes a hash of
// the same password.
TEST(UserFile, LegacyPasswordWithDoubleByteCharactersStillWorks) {
  UsersHome h;
  // C4 EA (the GBK form of a Chinese character), factor 9: C4 is -60, giving
  // "-6--6#"; EA is -22, giving "-2|-4@"; the whole reversed.
  const std::string password = "\xC4\xEA";
  // Both divisions round toward zero: -60 is 9 * -6 with -6 left over, and -22 is 9 * -2 with -4
  // left over. Quotient and remainder are both negative, which is why two minus signs stand
  // together in the stored text.
  h.WriteUserFile("wang;@4-|2-#6--6-;;sales,;\r\n" + kJimbob + "\r\n");
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("wang", password));
  // EB is -21, one more than EA, so only the last remainder differs. Reading it without care for
  // its sign would mix up such passwords.
  EXPECT_EQ(zel::NetworkLogin::kRefused, h.users.CheckNetworkLogin("wang", "\xC4\xEB"));
  EXPECT_EQ(0, h.console.ConsoleLogin("wang", password, ""));

  ASSERT_EQ(0, h.console.WriteUserFile(h.users.ReadUserFile()));
  EXPECT_TRUE(zel::IsPasswordHash(FieldsOf(h, "wang").password));
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("wang", password));
  EXPECT_EQ(zel::NetworkLogin::kRefused, h.users.CheckNetworkLogin("wang", "\xC4\xEB"));
}

TEST(UserFile, ShortLegacyLineIsAUserAndSurvivesRewrites) {
  // "ab;#4-21;;;" is 11 characters: a real user with password "p".
  UsersHome h;
  h.WriteUserFile("ab;" + kScrambledP + ";;;\r\n" + kAlice + "\r\n");
  EXPECT_EQ(0, h.console.ConsoleLogin("alice", "secret1", ""));
  zel::GroupList groups;
  zel::Group g;
  g.name = "sales";
  groups.Insert(-1, &g);
  // Saves the groups of alice, the console user. The other lines must pass through as raw text, so
  // the line of "ab" keeps its scrambled password; WriteUserFile would have hashed it.
  ASSERT_EQ(0, h.console.SaveCurrentUserGroups(groups));
  EXPECT_EQ("ab;" + kScrambledP + ";;;", LineOf(h, "ab"));
  EXPECT_EQ(0, h.console.ConsoleLogin("ab", "p", ""));
  // A rewrite that took the short line for junk would leave one user here.
  EXPECT_EQ(2u, h.users.ReadUserFile().size());
}

TEST(UserFile, RightsReadWithEitherFactorAndWrittenWithTheUserFileFactor) {
  // "ab" scrambled with the user-file factor (9) and with the rights factor
  // older versions used (11); "#9-9" is "l" with factor 11 only.
  UsersHome h;
  h.WriteUserFile("ann;" + kHashSecret1 +
                  ";@8|01#7-01;sales,;\r\n"
                  "bob;" +
                  kHashSecret1 +
                  ";@01|8#9-8;sales,;\r\n"
                  "cy;" +
                  kHashSecret1 + ";#9-9;;\r\n");
  // Worked through: a is 97 = 10 * 9 + 7 and b is 98 = 10 * 9 + 8, which reversed gives
  // "@8|01#7-01". With 11 they are 8 * 11 + 9 and 8 * 11 + 10, giving "@01|8#9-8". Reading that
  // with 9 gives 81 and 82, which are Q and R and no rights, so the reader can tell the factors
  // apart.
  std::vector<UserRecord> slots = h.users.ReadUserFile();
  ASSERT_EQ(3u, slots.size());
  EXPECT_EQ("ab", slots[0].rights);
  EXPECT_EQ("ab", slots[1].rights);
  EXPECT_EQ("l", slots[2].rights);
  ASSERT_EQ(0, h.console.LoadUserRecord("bob"));
  // The check works on the unscrambled letters, so it does not matter which factor bob's line was
  // written with.
  EXPECT_TRUE(h.console.CurrentUserHasRight(zel::RightEditItems));

  ASSERT_EQ(0, h.console.WriteUserFile(slots));
  EXPECT_EQ("ann;" + kHashSecret1 + ";@8|01#7-01;sales,;", LineOf(h, "ann"));
  // bob's rights came in with factor 11 and go out with factor 9, so after one rewrite his field
  // equals ann's.
  EXPECT_EQ("bob;" + kHashSecret1 + ";@8|01#7-01;sales,;", LineOf(h, "bob"));
  // l is 108 = 12 * 9 + 0, written "12-0#" and reversed.
  EXPECT_EQ("#0-21", FieldsOf(h, "cy").rights);
}

TEST(UserFile, ChangesByOthersAreSeenAtTheNextRequest) {
  // Each change keeps the size; the old answer must not be reused.
  UsersHome h;
  const std::string bob = "bob;" + kHashSecret1 + ";;sales,;\r\n";
  const std::string bot = "bot;" + kHashSecret1 + ";;sales,;\r\n";
  h.WriteUserFile(bob);
  // This first login gives the directory an answer it could remember. bob and bot have lines of
  // equal length, so the file size cannot give the change away later.
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("bob", "secret1"));
  EXPECT_EQ("sales", h.users.ReadUserGroups("bob"));

  // Another file renamed over it: a new identity.
  WriteBytes(h.UserFile().string() + ".new", bot);
  // The renamed file has another inode, so a check of the file's identity notices it even where
  // size and times agree.
  std::filesystem::rename(h.UserFile().string() + ".new", h.UserFile());
  EXPECT_EQ(zel::NetworkLogin::kRefused, h.users.CheckNetworkLogin("bob", "secret1"));
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("bot", "secret1"));

  // Rewritten in place with its modification time put back: the change time
  // still moves.
  struct stat before {};
  ASSERT_EQ(0, ::stat(h.UserFile().c_str(), &before));
  h.WriteUserFile(bob);
  timespec times[2] = {before.st_atim, before.st_mtim};
  // Puts the old modification time back. Setting times itself moves the change time, which a
  // program cannot set this way, so that is what remains to show the rewrite.
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, h.UserFile().c_str(), times, 0));
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("bob", "secret1"));
  // bot's line is gone, so its groups must be gone too: groups follow the file just as logins do.
  EXPECT_EQ("", h.users.ReadUserGroups("bot"));
}

TEST(UserFile, AnEleventhUserIsNeitherShownNorKeptByTheDialog) {
  UsersHome h;
  std::string file;
  for (int i = 1; i <= 11; ++i) file += "user" + std::to_string(i) + ";" + kHashJimpass + ";;;\r\n";
  h.WriteUserFile(file);
  std::vector<UserRecord> slots = h.users.ReadUserFile();
  // ReadUserFile stops at ten slots, though the file has eleven lines.
  ASSERT_EQ(10u, slots.size());
  EXPECT_EQ("user10", slots.back().name);
  // Writing the slots replaces the whole list of users, so the eleventh is lost from the file.
  // Edits of a single line, such as AdminDeleteUser, keep it.
  ASSERT_EQ(0, h.console.WriteUserFile(slots));
  EXPECT_EQ(10u, h.users.ReadUserLines().size());
  EXPECT_EQ(zel::NetworkLogin::kRefused, h.users.CheckNetworkLogin("user11", "jimpass"));
}

TEST(NetworkLogin, NamesAndPasswordsMatchAsAWhole) {
  UsersHome h;
  h.WriteUserFile(kAlice + "\r\n" + kJimbob + "\r\n" + "abcdefghijklmno;" + kHash15 + ";;;\r\n");
  using enum zel::NetworkLogin;
  struct Case {
    const char* name;
    const char* password;
    zel::NetworkLogin expected;
  } cases[] = {
      {"alice", "secret1", kAccepted},
      {"alice", "secret", kRefused},
      {"alice", "secret12", kRefused},
      {"Alice", "secret1", kRefused},
      {"bob", "jimpass", kRefused},  // only jimbob has this password
      {"jim", "jimpass", kRefused},
      {"jimbob", "jimpass", kAccepted},
      {"abcdefghijklmno", "abcdefghijklmno", kAccepted},  // full 15-byte fields
      {"", "", kRefused},
      {"root", "", kRefused},  // root is no user of the file
  };
  // Near misses of each kind: a password one letter short or long, a name in other case, and part
  // of a name with the full name's password. root is refused here because its password is checked
  // at the console, not against the file.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    EXPECT_EQ(c.expected, h.users.CheckNetworkLogin(c.name, c.password));
  }
}

TEST(NetworkLogin, NoUserFileRefusesEveryone) {
  UsersHome h;
  // A missing file has a result of its own, so a caller can tell it from a wrong name or password.
  // The other calls answer with no groups and kNotWritten.
  EXPECT_EQ(zel::NetworkLogin::kNoUserFile, h.users.CheckNetworkLogin("alice", "secret1"));
  EXPECT_EQ("", h.users.ReadUserGroups("alice"));
  EXPECT_EQ(zel::PasswordChange::kNotWritten,
            h.users.ChangePasswordInFile("alice", "secret1", "x"));
}

TEST(Groups, GroupAccessComparesWholeNames) {
  UsersHome h;
  h.WriteUserFile("s1;" + kHashJimpass + ";;sales,;\r\n" + "s2;" + kHashJimpass + ";;cab,;\r\n" +
                  "s3;" + kHashJimpass + ";;ab,;\r\n" + "s4;" + kHashJimpass + ";;;\r\n" + "s5;" +
                  kHashJimpass + ";;业务,sales,hr,;\r\n");
  // The answer comes without the comma that ends the stored list.
  EXPECT_EQ("sales", h.users.ReadUserGroups("s1"));
  EXPECT_EQ("", h.users.ReadUserGroups("s4"));
  EXPECT_EQ("业务,sales,hr", h.users.ReadUserGroups("s5"));
  // An unknown user gives the same empty text as s4, who has no groups, so this call cannot tell
  // the two apart.
  EXPECT_EQ("", h.users.ReadUserGroups("nobody"));
  struct Case {
    const char* user;
    const char* group;
    bool expected;
  } cases[] = {
      {"s1", "sales", true}, {"s1", "sale", false},      {"s1", "", false},
      {"s2", "ab", false},   {"s2", "cab", true},        {"s3", "b", false},
      {"s3", "ab", true},    {"s4", "sales", false},     {"s5", "业务", true},
      {"s5", "hr", true},    {"nobody", "sales", false}, {"root", "anything", true},
  };
  // The pairs catch comparisons of parts: "sale" begins "sales", "ab" ends "cab" and "b" ends
  // "ab". The empty name is not granted although the stored list ends in a comma, and root has
  // each group asked for without a line in the file.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " / " + c.group);
    EXPECT_EQ(c.expected, h.users.UserHasGroup(c.user, c.group));
  }
}

TEST(ChangePassword, RefusalsLeaveTheFileUnchanged) {
  UsersHome h;
  const std::string file = kAlice + "\r\n" + kJimbob + "\r\n";
  h.WriteUserFile(file);
  EXPECT_EQ(zel::PasswordChange::kBreaksRule,
            h.users.ChangePasswordInFile("alice", "secret1", std::string(16, 'n')));
  EXPECT_EQ(zel::PasswordChange::kOldWrong,
            h.users.ChangePasswordInFile("alice", "wrong", "newpass"));
  EXPECT_EQ(zel::PasswordChange::kNoSuchUser,
            h.users.ChangePasswordInFile("bob", "jimpass", "newpass"));
  // Compared byte for byte after the three refusals, so even a rewrite with the same meaning but
  // another hash would fail.
  EXPECT_EQ(file, h.UserFileBytes());
}

TEST(ChangePassword, OnlyThePasswordFieldChanges) {
  UsersHome h;
  const std::string legacy = "olduser;" + kScrambledPw + ";" + kScrambledAbl + ";sales,;";
  h.WriteUserFile(kAlice + "\r\n" + legacy + "\r\n" + kJimbob + "\r\n");
  ASSERT_EQ(zel::PasswordChange::kChanged,
            h.users.ChangePasswordInFile("alice", "secret1", std::string(15, 'n')));
  // Rights and groups must come through in their stored form; the hash alone may differ.
  zel::UserLine a = FieldsOf(h, "alice");
  EXPECT_EQ(kScrambledAbl, a.rights);
  EXPECT_EQ("sales,hr,", a.groups);
  EXPECT_NE(kHashSecret1, a.password);
  // 15 bytes is the longest password the rule allows, so nothing may be cut off on the way to the
  // hash.
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("alice", std::string(15, 'n')));
  EXPECT_EQ(zel::NetworkLogin::kRefused, h.users.CheckNetworkLogin("alice", "secret1"));
  // A scrambled old password is checked as such; the other lines stay as they were.
  ASSERT_EQ(zel::PasswordChange::kChanged, h.users.ChangePasswordInFile("olduser", "pw", "pw2"));
  EXPECT_EQ(kScrambledAbl, FieldsOf(h, "olduser").rights);
  EXPECT_EQ(kJimbob, LineOf(h, "jimbob"));
  // Written with CR LF line ends.
  std::string bytes = h.UserFileBytes();
  // One CR and one LF for each of the three lines: the two changes neither added an empty line nor
  // doubled a line end.
  EXPECT_EQ(3, std::count(bytes.begin(), bytes.end(), '\r'));
  EXPECT_EQ(3, std::count(bytes.begin(), bytes.end(), '\n'));
  EXPECT_EQ("\r\n", bytes.substr(bytes.size() - 2));
}

TEST(ConsoleLogin, RootUsesTheSettingAndNeverAUserLine) {
  UsersHome h;
  // The file has a root line with a password of its own, to prove below that it does not open the
  // console.
  h.WriteUserFile("root;" + kHashJimpass + ";;;\r\n" + kAlice + "\r\n");
  // Stored as a hash.
  h.WriteSettings("[global]\r\npasswd=" + kHashSecret1 + "\r\nend global!\r\n");
  EXPECT_EQ(0, h.console.ConsoleLogin("root", "secret1"));
  EXPECT_TRUE(h.console.CurrentUser().IsRoot());
  // root's record holds no letters. Its rights come from being root, so the check below passes
  // with an empty text.
  EXPECT_EQ("", h.console.CurrentUser().rights);
  EXPECT_TRUE(h.console.CurrentUserHasRight(zel::RightClientAddresses));
  EXPECT_EQ(-1, h.console.ConsoleLogin("root", "jimpass"));  // the file's root line
  // Stored scrambled by an older version.
  h.WriteSettings("[global]\r\npasswd=" + kScrambledRootpw + "\r\nend global!\r\n");
  EXPECT_EQ(0, h.console.ConsoleLogin("root", "rootpw"));
  // The settings were rewritten under the same console object, so each login has to read them
  // afresh instead of keeping the first password.
  EXPECT_EQ(-1, h.console.ConsoleLogin("root", "rootp"));
  // No setting: the empty password.
  h.WriteSettings("[global]\r\nend global!\r\n");
  EXPECT_EQ(0, h.console.ConsoleLogin("root", ""));
  EXPECT_EQ(-1, h.console.ConsoleLogin("root", "x"));
}

TEST(ConsoleLogin, UsersAndTheSharedCheck) {
  UsersHome h;
  h.WriteUserFile(kAlice + "\r\n");
  EXPECT_EQ(-1, h.console.ConsoleLogin("alice", "wrong"));
  // A failed login leaves nobody logged in.
  EXPECT_FALSE(h.console.HasCurrentUser());
  // An unknown name must not pass with an empty password, as an empty stored password would.
  EXPECT_EQ(-1, h.console.ConsoleLogin("nobody", ""));
  ASSERT_EQ(0, h.console.ConsoleLogin("alice", "secret1"));
  EXPECT_EQ("abl", h.console.CurrentUser().rights);
  EXPECT_TRUE(h.console.CurrentUserHasRight(zel::RightRunItems));
  EXPECT_FALSE(h.console.CurrentUserHasRight(zel::RightSettings));
  // Loads the record without asking for a password: 0 when the user exists, -1 when not.
  EXPECT_EQ(0, h.console.LoadUserRecord("alice"));
  EXPECT_EQ(-1, h.console.LoadUserRecord("nobody"));

  // The function the login dialog and headless start-up call.
  zel::Settings settings;
  // The settings are passed in as a struct, and no settings file is written in this home.
  settings.passwd = kScrambledRootpw;
  UserRecord rec;
  EXPECT_TRUE(zel::CheckConsoleLogin(h.home, settings, "root", "rootpw", rec));
  EXPECT_TRUE(rec.IsRoot());
  EXPECT_FALSE(zel::CheckConsoleLogin(h.home, settings, "root", "secret1"));
  // Reuses rec, which still holds root, to show that a successful check fills it with the new
  // user's fields.
  EXPECT_TRUE(zel::CheckConsoleLogin(h.home, settings, "alice", "secret1", rec));
  EXPECT_EQ("sales,hr,", rec.groups);
  // A login takes the user's own password alone. The password prompt is wider and takes root's
  // too.
  EXPECT_FALSE(zel::CheckConsoleLogin(h.home, settings, "alice", "rootpw"));
  settings.passwd.clear();
  // An empty setting means the empty password, the same as a missing one.
  EXPECT_TRUE(zel::CheckConsoleLogin(h.home, settings, "root", ""));
}

TEST(ConsolePassword, RootPasswordGoesIntoTheSettingsAsAHash) {
  UsersHome h;
  // before ends right after the password and after begins with its line end, so the comparison
  // below allows the value to change and nothing around it, including the other sections.
  const std::string before = "[odbc]\r\nodbcname1=x\r\n[global]\r\npasswd=" + kScrambledRootpw;
  const std::string after = "\r\nthreadcount=3\r\nend global!\r\n[g1]\r\nname=a\r\n";
  h.WriteSettings(before + after);
  ASSERT_EQ(0, h.console.ConsoleLogin("root", "rootpw"));
  EXPECT_TRUE(h.console.CheckCurrentPassword("rootpw"));
  EXPECT_EQ(zel::PasswordStore::kOldWrong, h.console.StoreConsolePassword("wrong", "newroot"));
  // Succeeds with the old password, which shows that the refused attempt before it changed
  // nothing.
  ASSERT_EQ(zel::PasswordStore::kStored, h.console.StoreConsolePassword("rootpw", "newroot"));
  std::string stored = zel::ReadProfileString(h.home.SettingsFile(), "global", "passwd", "", 100);
  EXPECT_TRUE(zel::IsPasswordHash(stored));
  EXPECT_EQ("[odbc]\r\nodbcname1=x\r\n[global]\r\npasswd=" + stored + after,
            ReadBytes(h.home.SettingsFile()));
  // The console user is still logged in and must be checked against the new password without a new
  // login.
  EXPECT_TRUE(h.console.CheckCurrentPassword("newroot"));
  EXPECT_EQ(-1, h.console.ConsoleLogin("root", "rootpw"));
  EXPECT_EQ(0, h.console.ConsoleLogin("root", "newroot"));
}

TEST(ConsolePassword, UserPasswordReplacesOnlyItsLine) {
  UsersHome h;
  // alice stands second, so a writer that replaced the first line would be caught by the check of
  // jimbob's.
  h.WriteUserFile(kJimbob + "\r\n" + kAlice + "\r\n");
  h.WriteSettings("[global]\r\npasswd=" + kScrambledRootpw + "\r\nend global!\r\n");
  ASSERT_EQ(0, h.console.ConsoleLogin("alice", "secret1"));
  EXPECT_TRUE(h.console.CheckPasswordPrompt("secret1"));
  EXPECT_TRUE(h.console.CheckPasswordPrompt("rootpw"));  // root's password opens the prompt too
  // jimbob's password is valid for a login, but he is neither the console user nor root.
  EXPECT_FALSE(h.console.CheckPasswordPrompt("jimpass"));
  ASSERT_EQ(zel::PasswordStore::kStored, h.console.StoreConsolePassword("secret1", "fresh"));
  EXPECT_EQ(kJimbob, LineOf(h, "jimbob"));
  zel::UserLine a = FieldsOf(h, "alice");
  EXPECT_EQ(kScrambledAbl, a.rights);
  EXPECT_EQ("sales,hr,", a.groups);
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("alice", "fresh"));
  // The console's own record follows the change, so the next store starts from the new line.
  EXPECT_TRUE(h.console.CheckCurrentPassword("fresh"));
  EXPECT_FALSE(h.console.CheckCurrentPassword("secret1"));

  // A line changed behind the console's back is not overwritten.
  ASSERT_EQ(zel::PasswordChange::kChanged,
            h.users.ChangePasswordInFile("alice", "fresh", "bynetwork"));
  std::string bytes = h.UserFileBytes();
  // The console still remembers the line with "fresh", so the old password matches its record. The
  // refusal comes from comparing that record with the line now in the file, and is therefore
  // kLineChanged and not kOldWrong.
  EXPECT_EQ(zel::PasswordStore::kLineChanged, h.console.StoreConsolePassword("fresh", "again"));
  EXPECT_EQ(bytes, h.UserFileBytes());
}

TEST(ConsoleGroups, DeletedGroupLeavesOnlyTheConsoleUsersLine) {
  UsersHome h;
  h.WriteUserFile(kAlice + "\r\n" + "bob;" + kHashJimpass + ";;sales,hr,;\r\n");
  zel::GroupList groups;
  for (const char* n : {"sales", "hr"}) {
    zel::Group g;
    g.name = n;
    groups.Insert(-1, &g);
  }
  ASSERT_EQ(0, h.console.ConsoleLogin("alice", "secret1"));
  // The hook ties the console user to this list of groups. Below, the list is changed first and
  // the hook told afterwards, since a save of the user's groups goes by the list as it then
  // stands.
  zel::ConsoleUserGroups hook(h.console, groups);

  groups.Remove("sales");
  hook.GroupDeleted("sales");
  // Both copies must agree: the record in memory here and the line in the file next.
  EXPECT_EQ("hr,", h.console.CurrentUser().groups);
  EXPECT_EQ("hr,", FieldsOf(h, "alice").groups);
  EXPECT_EQ(kScrambledAbl, FieldsOf(h, "alice").rights);
  // Deleting a group edits the console user's line only, so bob keeps a grant for a group that is
  // gone.
  EXPECT_EQ("sales,hr,", FieldsOf(h, "bob").groups);
  EXPECT_TRUE(h.users.UserHasGroup("bob", "sales"));
  EXPECT_FALSE(h.users.UserHasGroup("alice", "sales"));

  zel::Group added;
  added.name = "业务";
  groups.Insert(-1, &added);
  // Whoever adds a group at the console is granted it at once.
  hook.GroupAdded("业务");
  EXPECT_EQ("hr,业务,", FieldsOf(h, "alice").groups);

  groups.Find("hr")->name = "people";
  // Told with both names, because the old one can no longer be found in the list.
  hook.GroupRenamed("hr", "people");
  EXPECT_EQ("people,业务,", FieldsOf(h, "alice").groups);
  EXPECT_EQ("sales,people,", FieldsOf(h, "bob").groups);  // a rename reaches everyone
  // The password is still the one the console user logs in with.
  EXPECT_EQ(zel::PasswordStore::kStored, h.console.StoreConsolePassword("secret1", "secret2"));
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("alice", "secret2"));
}

TEST(ConsoleGroups, RenameReachesEveryGrantInOneWriteAndKeepsTheOtherBytes) {
  // Whoever renames (root here, with no group list of its own), each line
  // granting the old name gets the new one; names that only contain it, the
  // other fields and lines without it keep their bytes.
  UsersHome h;
  // "月报2" begins with the name renamed below and must not be touched.
  const std::string other = "wang;" + kHashJimpass + ";;月报2,年报,;";
  h.WriteUserFile(kAlice + "\r\n" + other + "\r\n" + "li;" + kScrambledP + ";" + kScrambledAbl +
                  ";月报,;\r\n" + kJimbob + "\r\n");
  // root can be loaded although the file has no line for it.
  ASSERT_EQ(0, h.console.LoadUserRecord("root"));
  zel::GroupList groups;
  zel::ConsoleUserGroups hook(h.console, groups);
  // The list is empty here, so the new names have to come from the arguments.
  hook.GroupRenamed("月报", "季报");
  hook.GroupRenamed("hr", "人事");
  // li keeps the scrambled password: a rename edits the groups field alone and does not bring a
  // hash with it, unlike AdminSetGroups.
  EXPECT_EQ(h.UserFileBytes(), "alice;" + kHashSecret1 + ";" + kScrambledAbl + ";sales,人事,;\r\n" +
                                   other + "\r\n" + "li;" + kScrambledP + ";" + kScrambledAbl +
                                   ";季报,;\r\n" + kJimbob + "\r\n");
  EXPECT_TRUE(h.users.UserHasGroup("li", "季报"));
  EXPECT_FALSE(h.users.UserHasGroup("li", "月报"));
}

TEST(ConsoleGroups, DialogCloseHandsOverTheConsoleUsersEntry) {
  UsersHome h;
  h.WriteUserFile(kAlice + "\r\n" + kJimbob + "\r\n");
  ASSERT_EQ(0, h.console.ConsoleLogin("alice", "secret1"));
  std::vector<UserRecord> slots = h.users.ReadUserFile();
  slots[0].rights = "ab";  // "保存权限" for alice
  slots[0].groups = "hr,";
  // Writing the slots also hands alice's entry to the console, which is logged in as her. The
  // checks below see the new rights and groups without another login.
  ASSERT_EQ(0, h.console.WriteUserFile(slots));
  // The login gave alice "abl", which includes running Items; "ab" no longer does.
  EXPECT_FALSE(h.console.CurrentUserHasRight(zel::RightRunItems));
  EXPECT_TRUE(h.console.CurrentUserHasRight(zel::RightEditItems));
  EXPECT_EQ("hr,", h.console.CurrentUser().groups);
  EXPECT_EQ("@8|01#7-01", FieldsOf(h, "alice").rights);  // "ab", user-file factor
}

TEST(Rights, LettersNamesAndChecks) {
  const auto& all = zel::AllRights();
  // Thirteen rights, with the letters a to m. The stored text holds these letters, so changing one
  // would change what existing users may do.
  ASSERT_EQ(13u, all.size());
  EXPECT_EQ('a', all.front().letter);
  EXPECT_STREQ("RightEditGroups", all.front().name);
  EXPECT_STREQ("增、删、改组有权", all.front().dialogText);
  EXPECT_EQ('m', all.back().letter);
  EXPECT_STREQ("RightClientAddresses", all.back().name);
  EXPECT_STREQ("客户端IP管理有权", all.back().dialogText);
  ASSERT_NE(nullptr, zel::FindRight('h'));
  EXPECT_STREQ("RightViewRights", zel::FindRight('h')->name);
  // n is the first letter past the last right, and capital letters are not accepted for small
  // ones.
  EXPECT_EQ(nullptr, zel::FindRight('n'));
  EXPECT_EQ(nullptr, zel::FindRight('A'));

  EXPECT_TRUE(zel::IsRightsText(""));
  EXPECT_TRUE(zel::IsRightsText("abcdefghijklm"));
  EXPECT_FALSE(zel::IsRightsText("aa"));
  EXPECT_FALSE(zel::IsRightsText("an"));
  // Checking and tidying differ: a repeated letter fails IsRightsText, while NormalizeRights drops
  // it and sorts the rest.
  EXPECT_EQ("abl", zel::NormalizeRights("lbaa"));

  UserRecord u{"u", "", "bl", ""};
  EXPECT_TRUE(u.HasRight('l'));
  EXPECT_FALSE(u.HasRight('a'));
  EXPECT_FALSE(u.HasRight('n'));
  // The name alone makes a record root: with all other fields empty it has each right and group
  // asked for.
  UserRecord root{"root", "", "", ""};
  EXPECT_TRUE(root.HasRight('g'));
  EXPECT_TRUE(root.HasGroup("any"));
}

TEST(Passwords, SaltedHashesThatFitTheField) {
  // The default (interactive) limits.
  std::optional<std::string> a = zel::StorePassword("secret");
  ASSERT_TRUE(a.has_value());
  // The default policy shows in the prefix: 65536 KiB of memory and 2 passes. This is much dearer
  // than FastPolicy, so it is used for one hash.
  EXPECT_EQ(0u, a->rfind("$argon2id$v=19$m=65536,t=2,p=1$", 0)) << *a;
  EXPECT_LE(a->size(), zel::kStoredPasswordMax);
  // A semicolon ends a field of the user line, so one inside the hash would split it.
  EXPECT_EQ(std::string::npos, a->find(';'));
  EXPECT_TRUE(zel::VerifyStoredPassword(*a, "secret", 9));
  EXPECT_FALSE(zel::VerifyStoredPassword(*a, "Secret", 9));

  // Two passes digits and a one-digit memory field stay within 99 bytes too.
  zel::PasswordPolicy p = FastPolicy();
  p.hashOps = 99;
  std::optional<std::string> b = zel::StorePassword("secret", p);
  ASSERT_TRUE(b.has_value());
  EXPECT_LE(b->size(), zel::kStoredPasswordMax);
  std::optional<std::string> c = zel::StorePassword("secret", FastPolicy());
  std::optional<std::string> d = zel::StorePassword("secret", FastPolicy());
  EXPECT_NE(*c, *d);  // salted
  EXPECT_TRUE(zel::VerifyStoredPassword(*d, "secret", 9));
  // The storing functions take an empty password and tell it from others. Refusing it is left to
  // CheckNewPassword.
  std::optional<std::string> e = zel::StorePassword("", FastPolicy());
  EXPECT_TRUE(zel::VerifyStoredPassword(*e, "", 9));
  EXPECT_FALSE(zel::VerifyStoredPassword(*e, "x", 9));

  // Scrambled forms of older versions.
  EXPECT_FALSE(zel::IsPasswordHash(kScrambledPw));
  // "@2|31#4-21" reversed is "12-4#13|2@": 12 * 9 + 4 is 112, p, and 13 * 9 + 2 is 119, w. With
  // factor 7 the same text gives 88 and 93, "X]", so the next check fails.
  EXPECT_TRUE(zel::VerifyStoredPassword(kScrambledPw, "pw", 9));
  EXPECT_FALSE(zel::VerifyStoredPassword(kScrambledPw, "pw", 7));
  // An empty stored field is the scrambled form of the empty password.
  EXPECT_TRUE(zel::VerifyStoredPassword("", "", 9));
  EXPECT_FALSE(zel::VerifyStoredPassword("", "pw", 9));
  std::optional<std::string> up = zel::UpgradeStoredPassword(kScrambledPw, 9, FastPolicy());
  ASSERT_TRUE(up.has_value());
  EXPECT_TRUE(zel::IsPasswordHash(*up));
  EXPECT_TRUE(zel::VerifyStoredPassword(*up, "pw", 9));
  // A hash comes back unchanged, since there is no clear password in it to hash again.
  EXPECT_EQ(kHashSecret1, *zel::UpgradeStoredPassword(kHashSecret1, 9, FastPolicy()));
}

TEST(Passwords, PolicyComesFromTheSettings) {
  UsersHome h;
  // The home has no settings file yet, so these are the defaults.
  zel::PasswordPolicy d = zel::ReadPasswordPolicy(h.home);
  EXPECT_EQ(zel::kUserFactor, d.userFactor);
  EXPECT_EQ(zel::kRightsFactor, d.rightsFactor);
  EXPECT_EQ(zel::kRootFactor, d.rootFactor);
  EXPECT_EQ(2, d.hashOps);
  EXPECT_EQ(65536, d.hashMemKiB);
  h.WriteSettings(
      "[global]\r\nuserfactor=5\r\nrightsfactor=0\r\npwhashops=0\r\npwhashmem=1\r\nend "
      "global!\r\n");
  // Values below the range are raised to its lower end: a factor of 0 becomes 1, 0 passes become
  // 1, and 1 KiB becomes 8. userfactor=5 is within range and is kept.
  zel::PasswordPolicy p = zel::ReadPasswordPolicy(h.home);
  EXPECT_EQ(5, p.userFactor);
  EXPECT_EQ(1, p.rightsFactor);
  EXPECT_EQ(1, p.hashOps);
  EXPECT_EQ(8, p.hashMemKiB);
  h.WriteSettings("[global]\r\npwhashops=500\r\npwhashmem=99999999\r\nend global!\r\n");
  // Values above the range are lowered to 99 passes and 999999 KiB, which limits how many digits
  // they take in the stored hash.
  p = zel::ReadPasswordPolicy(h.home);
  EXPECT_EQ(99, p.hashOps);
  EXPECT_EQ(999999, p.hashMemKiB);
}

TEST(SampleHome, ScrambledPasswordsOfTheSampleStillLogIn) {
  // Read only: the sample home's files as an older version wrote them.
  zel::Home sample(std::filesystem::path(SourceDir()) / "sample");
  ASSERT_TRUE(std::filesystem::exists(sample.Param("user.pwd"))) << "sample home not found";
  // FastPolicy sets the cost of new hashes only, so it does not change how the sample's scrambled
  // passwords are checked.
  zel::UserDirectory users(sample, FastPolicy());
  zel::ConsoleUser console(users);
  EXPECT_EQ(zel::NetworkLogin::kAccepted, users.CheckNetworkLogin("demo", "demo"));
  // "zel" is root's password here and must not open another user's network login.
  EXPECT_EQ(zel::NetworkLogin::kRefused, users.CheckNetworkLogin("demo", "zel"));
  EXPECT_EQ(0, console.ConsoleLogin("root", "zel"));
  EXPECT_EQ(0, console.ConsoleLogin("demo", "demo"));
  EXPECT_TRUE(console.CurrentUserHasRight(zel::RightRunItems));
  EXPECT_FALSE(console.CurrentUserHasRight(zel::RightSettings));
  EXPECT_TRUE(users.UserHasGroup("demo", "销售"));
}

TEST(NetworkLogin, UnknownNameCostsWhatAWrongPasswordCosts) {
  UsersHome h;
  // Two passes over 16 MiB make the hashing outweigh the reading of the file, so the times
  // compared below are those of the hash.
  zel::PasswordPolicy costly;
  costly.hashOps = 2;
  costly.hashMemKiB = 16384;
  zel::UserDirectory users(h.home, costly);
  // kim's hash is made with the same policy as the directory uses. A cheaper one would make the
  // wrong password quick and the comparison pointless.
  h.WriteUserFile("kim;" + *zel::StorePassword("right", costly) + ";;sales,;\r\n");
  // The quickest of a few checks each, taken in turns: a loaded machine only
  // adds time, and adds it to both.
  users.CheckNetworkLogin("nobody", "x");  // the dummy hash is made once
  // Far above any measured time, so the first check of each kind replaces it.
  double wrong = 1e9, unknown = 1e9;
  auto time = [&](const std::string& name, double& best) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zel::NetworkLogin::kRefused, users.CheckNetworkLogin(name, "wrong"));
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  };
  // Taking turns lets a busy moment of the machine fall on both kinds instead of one.
  for (int i = 0; i < 6; ++i) {
    time("kim", wrong);
    time("nobody", unknown);
  }
  // Checks one side only. If a wrong password takes 20 ms, an unknown name must take more than 6
  // ms; an answer without any hashing would come far sooner. The wide margin allows for noise.
  EXPECT_GT(unknown, wrong * 0.3) << "unknown " << unknown << " s, wrong " << wrong << " s";
  EXPECT_EQ(zel::NetworkLogin::kAccepted, users.CheckNetworkLogin("kim", "right"));
}

TEST(NetworkLogin, StoredHashOutsideTheCostRangesIsRefusedUncomputed) {
  UsersHome h;
  const std::string tail = "$DLrk0JVqLdm/AYoS9F6ORA$gCIMsI2IQZEivGKwOmUG937dkuCEJIoPzsrIHjtduSo";
  // Each entry breaks one limit and keeps the others: 100 passes where 99 is the most, 1048576 KiB
  // where 999999 is, and 4 lanes instead of 1.
  for (const char* params : {"m=8,t=100,p=1", "m=1048576,t=1,p=1", "m=8,t=1,p=4"}) {
    SCOPED_TRACE(params);
    const std::string stored = std::string("$argon2id$v=19$") + params + tail;
    EXPECT_FALSE(zel::StoredHashCostAllowed(stored));
    h.WriteUserFile("greedy;" + stored + ";;sales,;\r\n");
    std::string refusal;
    EXPECT_EQ(zel::NetworkLogin::kRefused,
              h.users.CheckNetworkLogin("greedy", "secret1", &refusal));
    // The reason names the user, so whoever reads it can find the line to mend.
    EXPECT_NE(refusal.find("greedy"), std::string::npos);
  }
  EXPECT_TRUE(zel::StoredHashCostAllowed(kHashSecret1));
  // A scrambled password has no cost fields and so passes; the limits concern hashes alone.
  EXPECT_TRUE(zel::StoredHashCostAllowed("#4-8@01|7#5-9"));
}

TEST(PasswordRule, OneRuleOnEveryPathAndEmptyIsRefused) {
  using zel::PasswordFault;
  struct Case {
    std::string password;
    PasswordFault fault;
  };
  const Case cases[] = {
      {"", PasswordFault::kEmpty},        {std::string(16, 'p'), PasswordFault::kTooLong},
      {"a b", PasswordFault::kBadChar},   {"a,b", PasswordFault::kBadChar},
      {"a\x01", PasswordFault::kBadChar}, {"a-b", PasswordFault::kBadChar},
      {"Abc123", PasswordFault::kNone},   {std::string(15, 'p'), PasswordFault::kNone},
      {"口令", PasswordFault::kNone}};
  UsersHome h;
  h.WriteUserFile(kJimbob + "\r\n");
  // Each password goes through the rule itself and the four paths that use it, and all must agree
  // on whether it is accepted, though each reports it in its own way.
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.password + "\"");
    const bool ok = c.fault == PasswordFault::kNone;
    EXPECT_EQ(zel::CheckNewPassword(c.password), c.fault);
    // The network change (CHANGEUSERPWD), the settings sheet, the user
    // dialog and ZEL user passwd.
    const std::string before = h.UserFileBytes();
    EXPECT_EQ(h.users.ChangePasswordInFile("jimbob", "jimpass", c.password),
              ok ? zel::PasswordChange::kChanged : zel::PasswordChange::kBreaksRule);
    if (ok) {
      // Puts "jimpass" back, because the next round gives it as the old password; without this it
      // would get kOldWrong and never reach the rule.
      ASSERT_EQ(h.users.ChangePasswordInFile("jimbob", c.password, "jimpass"),
                zel::PasswordChange::kChanged);
    } else {
      // A refused password must not cause a write, not even one that leaves the fields the same.
      EXPECT_EQ(h.UserFileBytes(), before);
    }
    EXPECT_EQ(zel::CheckPasswordPageText(c.password).empty(), ok);
    EXPECT_EQ(zel::CheckUserNameAndPassword("newuser", c.password).empty(), ok);
    EXPECT_EQ(zel::AdminSetPassword(h.users, "jimbob", c.password).ok(), ok);
    if (ok) {
      // AdminSetPassword asks for no old password, so the restore works whatever the line holds
      // now.
      ASSERT_TRUE(zel::AdminSetPassword(h.users, "jimbob", "jimpass").ok());
    }
  }
}
