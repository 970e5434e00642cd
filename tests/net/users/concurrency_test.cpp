// Threads sharing the user file and the client address list: network
// password changes of different users at once lose none of them, and the
// listener's reads never meet a half-replaced address list.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "users_home.h"
#include "zel/net/client_addresses.h"

using namespace zeltest;

TEST(UsersConcurrency, PasswordChangesOfSeveralSessionsAllStick) {
  UsersHome h;
  std::string file;
  for (int i = 0; i < 4; ++i) file += "user" + std::to_string(i) + ";" + kHashJimpass + ";;g,;\r\n";
  h.WriteUserFile(file);
  std::vector<std::thread> sessions;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    sessions.emplace_back([&, i] {
      std::string name = "user" + std::to_string(i);
      std::string current = "jimpass";
      for (int round = 0; round < 5; ++round) {
        std::string next = "p" + std::to_string(i) + "r" + std::to_string(round);
        if (h.users.ChangePasswordInFile(name, current, next) != zel::PasswordChange::kChanged)
          ++failures;
        current = next;
        // A reader on another Session thread sees a whole file meanwhile.
        if (h.users.ReadUserGroups("user0") != "g") ++failures;
      }
    });
  }
  for (std::thread& t : sessions) t.join();
  EXPECT_EQ(0, failures.load());
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(
        zel::NetworkLogin::kAccepted,
        h.users.CheckNetworkLogin("user" + std::to_string(i), "p" + std::to_string(i) + "r4"));
}

TEST(UsersConcurrency, AddressListReplacedWhileTheListenerReads) {
  zel::ClientAddressList list;
  list.Replace("10.0.0.1\n;");
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0};
  std::thread listener([&] {
    while (!stop) {
      if (!list.IsClientAddressAllowed("10.0.0.1")) ++refused;
    }
  });
  for (int i = 0; i < 2000; ++i)
    list.Replace(i % 2 ? "10.0.0.1\n;10.0.0.2\n;" : "10.0.0.2\n;10.0.0.1\n;");
  stop = true;
  listener.join();
  EXPECT_EQ(0, refused.load());
}
