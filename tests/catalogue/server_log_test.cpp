// The server log: the line format, CR LF on disk, a missing logs folder, and
// concurrent writers producing whole lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "test_support.h"
#include "zel/catalogue/server_log.h"
#include "zel/textfile.h"

namespace {

// Checks the log line as FormatLine builds it and as AddServerLog leaves it on disk. At turns a
// plain date into a std::tm, whose years count from 1900 and months from 0, so that expected lines
// can be written out in full. The other tests write through a ServerLog into a sandbox home and
// read log.txt back, the last one from four threads at once.
std::tm At(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

TEST(ServerLog, LineFormat) {
  const std::tm t = At(2002, 3, 3, 9, 5, 3);
  // The formatted line ends in a bare line feed, while the file has CR LF. "root" is set to the
  // right of a 15-byte field, which gives 11 spaces.
  EXPECT_EQ(zel::ServerLog::FormatLine(t, "root", "用户登录系统!"),
            "[2002-03-03 09:05:03 --           root]--  用户登录系统!\n");
  EXPECT_EQ(zel::ServerLog::FormatLine(At(2024, 12, 31, 23, 59, 59), "", "x"),
            "[2024-12-31 23:59:59 --               ]--  x\n");
  // Names of 15 or more characters fill the field without leading spaces.
  EXPECT_EQ(zel::ServerLog::FormatLine(t, "abcdefghijklmno", "m"),
            "[2002-03-03 09:05:03 --abcdefghijklmno]--  m\n");
  EXPECT_EQ(zel::ServerLog::FormatLine(t, "abcdefghijklmnopqrst", "m"),
            "[2002-03-03 09:05:03 --abcdefghijklmnopqrst]--  m\n");
  // Width counts bytes: a GBK name of 4 bytes gets 11 spaces.
  EXPECT_EQ(zel::ServerLog::FormatLine(t, "张三", "m"),
            "[2002-03-03 09:05:03 --           张三]--  m\n");
}

TEST(ServerLog, AppendsCrLfLines) {
  zeltest::Sandbox box;
  zel::Home home(box.path());
  std::filesystem::create_directories(home.Logs());
  zel::ServerLog log(home);
  EXPECT_EQ(log.AddServerLog("root", "用户登录系统!"), 0);
  EXPECT_EQ(log.AddServerLog("root", "增加组[销售]"), 0);
  std::string text = zeltest::ReadBytes(home.Logs() / "log.txt");
  std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d --           root\]--  )");
  auto lines = zel::SplitLines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_search(lines[0], line)) << lines[0];
  // Lengths are in GBK bytes: six characters of two bytes and the "!" make 13. The next line has
  // five characters and two brackets, so 12.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 13), "用户登录系统!");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 12), "增加组[销售]");
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);  // no bare line feed
}

TEST(ServerLog, MissingLogsFolderLosesTheEntryAndGoesOn) {
  zeltest::Sandbox box;
  zel::Home home(box.path());
  zel::ServerLog log(home);
  EXPECT_EQ(log.AddServerLog("root", "a"), -1);
  EXPECT_EQ(log.AddServerLog("root", "b"), -1);
  EXPECT_FALSE(std::filesystem::exists(home.Logs()));  // the folder is not created
  std::filesystem::create_directories(home.Logs());
  // The same object works again once the folder exists, so an earlier failure must not switch the
  // log off.
  EXPECT_EQ(log.AddServerLog("root", "c"), 0);
}

TEST(ServerLog, ConcurrentWritersProduceWholeLines) {
  zeltest::Sandbox box;
  zel::Home home(box.path());
  std::filesystem::create_directories(home.Logs());
  zel::ServerLog log(home);
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  // Long messages make a torn write visible.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; log may be a reference, as the
    // threads are joined before it is destroyed.
    threads.emplace_back([&log, t] {
      std::string msg =
          "[" + std::to_string(t) + "]" + std::string(2000, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) log.AddServerLog("user" + std::to_string(t), msg);
    });
  }
  for (auto& th : threads) th.join();
  std::string text = zeltest::ReadBytes(home.Logs() / "log.txt");
  auto lines = zel::SplitLines(text);
  // A lost entry shows here, as fewer than 4 * 300 = 1200 lines; mixed ones show in the comparison
  // below.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const std::string& l : lines) {
    ASSERT_GE(l.size(), 45u);
    // The header is 1 + 19 + 3 + 15 + 5 = 43 bytes, so index 43 is the "[" of the message and 44
    // its digit.
    int t = l[44] - '0';  // the digit of "[t]", after the 43-byte header
    ASSERT_TRUE(t >= 0 && t < kThreads) << l.substr(0, 60);
    std::string expected = "--          user" + std::to_string(t) + "]--  [" + std::to_string(t) +
                           "]" + std::string(2000, static_cast<char>('a' + t));
    // Skips the bracket, the time stamp and one space, 21 bytes, and compares all the rest.
    ASSERT_EQ(l.substr(21), expected);
  }
}

}  // namespace
