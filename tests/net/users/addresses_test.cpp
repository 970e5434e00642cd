// The ClientAddressList: loading param/ip.clt, whole-address matching, the
// 499-character limit and the file written back.
#include <gtest/gtest.h>

#include "test_support.h"
#include "zel/net/client_addresses.h"

using namespace zeltest;

// Each address that is kept goes into Text() followed by "\n;". The input mixes CR LF, bare LF, an
// empty line, the incomplete "1.2", padding blanks and a last line with no line end; the four
// complete addresses remain, in file order.
TEST(ClientAddresses, LoadsTheFileAndMatchesWholeAddresses) {
  Sandbox sb;
  zel::Home home(sb.path());
  WriteBytes(home.Param("ip.clt"),
             "110.0.0.12\r\n127.0.0.1\n\r\n1.2\r\n  192.168.1.20  \r\n10.1.1.1");
  zel::ClientAddressList list;
  EXPECT_EQ(4, list.LoadClientAddresses(home));
  EXPECT_EQ("110.0.0.12\n;127.0.0.1\n;192.168.1.20\n;10.1.1.1\n;", list.Text());
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"110.0.0.12", true},
      {"10.0.0.1", false},  // inside a listed address only
      {"110.0.0.1", false},
      {"127.0.0.1", true},
      {"192.168.1.20", true},
      {"192.168.1.2", false},
      {"10.1.1.1", true},
      {"1.2", false},
      {"", false},
      {"127.0.0.1\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(c.allowed, list.IsClientAddressAllowed(c.address));
  }
}

TEST(ClientAddresses, MissingFileRefusesEveryone) {
  Sandbox sb;
  zel::Home home(sb.path());
  zel::ClientAddressList list;
  // The list starts non-empty so that the load has something to clear: with no ip.clt the old
  // address must go, not stay allowed.
  ASSERT_TRUE(list.Replace("127.0.0.1\n;"));
  EXPECT_EQ(0, list.LoadClientAddresses(home));
  EXPECT_EQ("", list.Text());
  EXPECT_FALSE(list.IsClientAddressAllowed("127.0.0.1"));
}

TEST(ClientAddresses, ReplaceSaveAndTheLimit) {
  Sandbox sb;
  zel::Home home(sb.path());
  std::filesystem::create_directories(sb.path() / "param");
  zel::ClientAddressList list;
  ASSERT_TRUE(list.Replace("10.0.0.1\n;10.0.0.2\n;"));
  EXPECT_TRUE(list.IsClientAddressAllowed("10.0.0.2"));
  ASSERT_TRUE(list.SaveClientAddresses(home));
  EXPECT_EQ("10.0.0.1\r\n10.0.0.2\r\n", ReadBytes(home.Param("ip.clt")));

  // 500 characters is one past the limit. The refused Replace returns false and leaves the earlier
  // two addresses in force.
  EXPECT_FALSE(list.Replace(std::string(500, '1')));
  EXPECT_EQ("10.0.0.1\n;10.0.0.2\n;", list.Text());

  // A file with more addresses than 499 characters hold: the rest is left out.
  std::string file;
  for (int i = 0; i < 40; ++i) file += "192.168.100." + std::to_string(100 + i) + "\r\n";
  WriteBytes(home.Param("ip.clt"), file);
  int n = list.LoadClientAddresses(home);
  EXPECT_EQ(29, n);  // 17 characters each
  EXPECT_LE(list.Text().size(), zel::kClientAddressTextMax);
  EXPECT_TRUE(list.IsClientAddressAllowed("192.168.100.128"));
  EXPECT_FALSE(list.IsClientAddressAllowed("192.168.100.129"));
}

// The check is one of shape, not of number range: four groups of digits with three dots between
// them, at most 16 characters in all. That is why 999 passes while a leading or trailing dot, a
// fifth group or a blank does not.
TEST(ClientAddresses, FormOfANewAddress) {
  struct Case {
    const char* address;
    bool ok;
  } cases[] = {
      {"0.0.0.0", true},
      {"999.1.1.1", true},
      {"255.255.255.255", true},
      {"1.2.3", false},
      {"a.b.c.d", false},
      {"1.2.3.4.", false},
      {".1.2.3.4", false},
      {"1.2.3.4.5", false},
      {"1.2.3.x", false},
      {"1 .2.3.4", false},
      {"1234567.1.1.1111", true},  // 16 characters
      {"12345678.1.1.1111", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(c.ok, zel::IsWellFormedClientAddress(c.address));
  }
}
