// Headless administration: the console screens' checks and messages, and
// line edits that keep the rest of the user file.
#include <gtest/gtest.h>

#include "users_home.h"
#include "zel/net/user_admin.h"

using namespace zeltest;

namespace {

// Tests the administration functions for users and client addresses, checking the message returned
// and what the files hold afterwards. Each test that changes something starts from its own
// UsersHome, writes the files it needs by hand, calls the Admin functions, and then reads raw
// lines back or logs in with the result. Steps within a test build on each other, so moving one
// changes what later ones should find. An empty message stands for success.
const std::string kJimbob = "jimbob;" + kHashJimpass + ";;sales,;";

}  // namespace

TEST(UserAdmin, NameAndPasswordRules) {
  struct Case {
    std::string name, password;
    std::string message;
  } cases[] = {
      {"bob", "pw", ""},
      {std::string(15, 'n'), std::string(15, 'p'), ""},
      {"王五", "口令", ""},
      {"", "pw", zel::kMsgNameOrPasswordEmpty},
      {"bob", "", zel::kMsgNameOrPasswordEmpty},
      {std::string(16, 'n'), "pw", zel::kMsgNameOrPasswordTooLong},
      {"bob", std::string(16, 'p'), zel::kMsgNameOrPasswordTooLong},
      {"bo-b", "pw", zel::kMsgNameOrPasswordBadChar},
      {"bob", "p w", zel::kMsgNameOrPasswordBadChar},
      {"bob", "p\tw", zel::kMsgNameOrPasswordBadChar},
      {"b,b", "pw", zel::kMsgNameOrPasswordBadChar},
      {"b;b", "pw", zel::kMsgNameOrPasswordBadChar},
      {"b@b", "pw", zel::kMsgNameOrPasswordBadChar},
      {"b|b", "pw", zel::kMsgNameOrPasswordBadChar},
      {"b#b", "pw", zel::kMsgNameOrPasswordBadChar},
      {"b:b", "pw", zel::kMsgNameOrPasswordBadChar},
      // A double-byte character whose trail byte is "@" (0x40) or "|" (0x7C)
      // is a character of its own, not a forbidden one.
      {"\x81\x40\x81\x7C", "pw", ""},
  };
  // The limit is 15 for name and password alike: 15 characters pass and 16 do not. Each separator
  // of the files gets a case of its own, since letting one through would break a stored line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.password);
    EXPECT_EQ(c.message, zel::CheckUserNameAndPassword(c.name, c.password));
  }
  // The password page has a message of its own for a bad character, while "." and "!" are
  // accepted.
  EXPECT_EQ("", zel::CheckPasswordPageText("a.b!c"));
  EXPECT_EQ(zel::kMsgPasswordChars, zel::CheckPasswordPageText("a-b"));
  EXPECT_EQ(zel::kMsgPasswordChars, zel::CheckPasswordPageText("a b"));
}

TEST(UserAdmin, AddUser) {
  UsersHome h;
  h.WriteUserFile(kJimbob + "\r\n");
  zel::AdminResult r = zel::AdminAddUser(h.users, "bob", "bobpass");
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("bob", "bobpass"));
  // The new user goes after the existing line, which must keep its bytes.
  EXPECT_EQ(kJimbob, h.users.ReadRawLines()[0]);
  zel::UserLine l;
  ASSERT_TRUE(zel::ParseUserLine(h.users.ReadRawLines()[1], l));
  // The hash is salted, so its text can't be known beforehand. It is taken from the parsed line
  // and put back into the expected one, which proves that a new user starts without rights and
  // groups.
  EXPECT_EQ("bob;" + l.password + ";;;", h.users.ReadRawLines()[1]);

  EXPECT_EQ(zel::kMsgUserExists, zel::AdminAddUser(h.users, "bob", "other").message);
  // root is taken although the file has no line for it.
  EXPECT_EQ(zel::kMsgUserExists, zel::AdminAddUser(h.users, "root", "other").message);
  EXPECT_EQ(zel::kMsgNameOrPasswordBadChar, zel::AdminAddUser(h.users, "a-b", "x").message);
  // jimbob, bob and these eight make ten, the most AdminAddUser allows. u11 is then refused, and
  // the count below shows that nothing was added.
  for (int i = 3; i <= 10; ++i)
    ASSERT_TRUE(zel::AdminAddUser(h.users, "u" + std::to_string(i), "p").ok());
  zel::AdminResult full = zel::AdminAddUser(h.users, "u11", "p");
  EXPECT_EQ(-1, full.code);
  EXPECT_EQ(zel::kMsgTooManyUsers, full.message);
  EXPECT_EQ(10u, h.users.ReadUserLines().size());
}

TEST(UserAdmin, PasswordRightsGroupsDeleteAndList) {
  UsersHome h;
  const std::string legacy = "olduser;" + kScrambledPw + ";;x,;";
  std::string eleven;
  for (int i = 1; i <= 9; ++i) eleven += "u" + std::to_string(i) + ";" + kHashJimpass + ";;;\r\n";
  // jimbob, olduser and u1 to u9 make eleven lines, one more than AdminAddUser would let in, with
  // u9 as the eleventh.
  h.WriteUserFile(kJimbob + "\r\n" + legacy + "\r\n" + eleven);
  const std::vector<std::string> catalogue = {"hr", "sales", "业务"};

  EXPECT_TRUE(zel::AdminSetRights(h.users, "jimbob", "lba").ok());
  // The letters are put in order: "lba" is read back as "abl". "az" is refused because z is no
  // right.
  EXPECT_EQ("abl", h.users.RecordOf(h.users.ReadUserLines()[0]).rights);
  EXPECT_EQ(zel::kMsgBadRights, zel::AdminSetRights(h.users, "jimbob", "az").message);
  EXPECT_EQ(zel::kMsgNoSuchUser, zel::AdminSetRights(h.users, "bob", "a").message);
  EXPECT_EQ(zel::kMsgRootFixed, zel::AdminSetRights(h.users, "root", "a").message);

  EXPECT_TRUE(zel::AdminSetGroups(h.users, "jimbob", {"业务", "hr"}, catalogue).ok());
  EXPECT_EQ("hr,业务", h.users.ReadUserGroups("jimbob"));  // Catalogue order
  EXPECT_EQ(zel::kMsgNoSuchGroup,
            zel::AdminSetGroups(h.users, "jimbob", {"nope"}, catalogue).message);
  // An empty list is valid and takes all groups away.
  EXPECT_TRUE(zel::AdminSetGroups(h.users, "jimbob", {}, catalogue).ok());
  EXPECT_EQ("", h.users.ReadUserGroups("jimbob"));

  // A scrambled password becomes a hash when its line is edited.
  EXPECT_TRUE(zel::AdminSetGroups(h.users, "olduser", {"sales"}, catalogue).ok());
  zel::UserLine old;
  ASSERT_TRUE(zel::ParseUserLine(h.users.ReadRawLines()[1], old));
  EXPECT_TRUE(zel::IsPasswordHash(old.password));
  // The caller gave no password, so the hash must have been made from the unscrambled old one:
  // "pw" still logs in.
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("olduser", "pw"));

  EXPECT_TRUE(zel::AdminSetPassword(h.users, "jimbob", "newpass").ok());
  EXPECT_EQ(zel::NetworkLogin::kAccepted, h.users.CheckNetworkLogin("jimbob", "newpass"));
  // A refused password leaves the line as it was, so "newpass" remains in force.
  EXPECT_EQ(zel::kMsgNameOrPasswordBadChar,
            zel::AdminSetPassword(h.users, "jimbob", "new-pass").message);
  EXPECT_EQ(zel::kMsgNoSuchUser, zel::AdminSetPassword(h.users, "bob", "x").message);

  // Eleven users in the file: line edits keep the eleventh.
  EXPECT_EQ(11u, h.users.ReadUserLines().size());
  EXPECT_TRUE(zel::AdminDeleteUser(h.users, "u3").ok());
  EXPECT_EQ(zel::kMsgNoSuchUser, zel::AdminDeleteUser(h.users, "u3").message);
  // The other u lines share this password, so the refusal comes from the missing name.
  EXPECT_EQ(zel::NetworkLogin::kRefused, h.users.CheckNetworkLogin("u3", "jimpass"));
  std::vector<zel::UserRecord> all = zel::AdminListUsers(h.users);
  // Eleven less u3 is ten, and u9 is still last. An edit that went through the ten slots of
  // ReadUserFile would have lost it.
  ASSERT_EQ(10u, all.size());
  EXPECT_EQ("u9", all.back().name);
  std::string listed = zel::FormatUserList(all);
  // rfind with position 0 tests for a prefix. Each line is name, tab, rights, tab, groups; jimbob
  // shows the rights set above and the groups cleared above.
  EXPECT_EQ(0u, listed.rfind("jimbob\tabl\t\nolduser\t\tsales,\nu1\t\t\n", 0)) << listed;
  // The list must not show stored hashes.
  EXPECT_EQ(std::string::npos, listed.find("argon2"));
}

TEST(UserAdmin, RootPasswordGoesIntoTheSettings) {
  UsersHome h;
  // No user file is written here: root's password lives in the settings alone.
  h.WriteSettings("[global]\r\npasswd=" + kScrambledRootpw + "\r\nend global!\r\n");
  ASSERT_TRUE(zel::AdminSetPassword(h.users, "root", "admin1").ok());
  EXPECT_EQ(0, h.console.ConsoleLogin("root", "admin1"));
  // The old password must stop working, which shows that the setting was replaced and not added
  // to.
  EXPECT_EQ(-1, h.console.ConsoleLogin("root", "rootpw"));
  EXPECT_EQ(zel::kMsgRootFixed, zel::AdminDeleteUser(h.users, "root").message);
}

TEST(AddressAdmin, AddDeleteAndList) {
  UsersHome h;
  struct Step {
    bool add;
    const char* address;
    const char* message;
  } steps[] = {
      {true, "10.0.0.1", ""},
      {true, "110.0.0.12", ""},
      {true, "10.0.0.1", zel::kMsgAddressExists},
      {true, "10.0.0", zel::kMsgBadAddress},
      {true, "a.b.c.d", zel::kMsgBadAddress},
      {true, "0.0.0.0", ""},
      {false, "10.0.0.2", zel::kMsgNoSuchAddress},
      {false, "0.0.0.0", ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.address);
    zel::AdminResult r = s.add ? zel::AdminAddAddress(h.home, s.address)
                               : zel::AdminDeleteAddress(h.home, s.address);
    EXPECT_EQ(std::string(s.message), r.message);
  }
  EXPECT_EQ("10.0.0.1\r\n110.0.0.12\r\n", ReadBytes(h.home.Param("ip.clt")));
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "110.0.0.12"}), zel::AdminListAddresses(h.home));

  // With a running server's list the change takes effect at once.
  zel::ClientAddressList live;
  live.LoadClientAddresses(h.home);
  // With the third argument the call updates the list in memory as well as the file, so no reload
  // is needed.
  ASSERT_TRUE(zel::AdminAddAddress(h.home, "127.0.0.1", &live).ok());
  EXPECT_TRUE(live.IsClientAddressAllowed("127.0.0.1"));
  ASSERT_TRUE(zel::AdminDeleteAddress(h.home, "10.0.0.1", &live).ok());
  EXPECT_FALSE(live.IsClientAddressAllowed("10.0.0.1"));
  EXPECT_EQ("110.0.0.12\r\n127.0.0.1\r\n", ReadBytes(h.home.Param("ip.clt")));

  // The list text never passes 499 characters.
  for (int i = 0; i < 40; ++i) {
    // Each address has 15 characters, so 40 of them would need 600 without separators: the limit
    // must stop the loop before its end.
    zel::AdminResult r = zel::AdminAddAddress(h.home, "192.168.100." + std::to_string(100 + i));
    if (!r.ok()) {
      EXPECT_EQ(zel::kMsgAddressListFull, r.message);
      break;
    }
  }
  zel::ClientAddressList check;
  check.LoadClientAddresses(h.home);
  EXPECT_LE(check.Text().size(), zel::kClientAddressTextMax);
  // The full list has no room even for this address of 7 characters.
  EXPECT_EQ(zel::kMsgAddressListFull, zel::AdminAddAddress(h.home, "1.1.1.1").message);
}
