// RunConsole from start to end, as the program calls it: the start-up
// sequence with the login dialog, the window, the walk of the screenshot tour
// (which logs in by itself and closes the window), and the shutdown. Its own
// test program: RunConsole makes the process's QApplication.
#include <gtest/gtest.h>

#include <cstdlib>

#include "console_fixture.h"
#include "zel/server/command_line.h"
#include "screenshot_tour.h"
#include "zel/console/console.h"

namespace zeltest {
namespace {

TEST(RunConsole, StartsLogsInWalksTheWindowsAndShutsDown) {
  Sandbox sandbox;
  LayOutHome(sandbox.path());
  zeltest::IsolateServer(sandbox.path(), sandbox.path() / "odbc.ini");
  const std::filesystem::path shots = sandbox.path() / "shots";
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("ZEL_SCREENSHOT_DIR", shots.c_str(), 1);
  ::setenv("ZEL_PASSWORD", "zel", 1);
  zel::Invocation inv;
  inv.home = zel::Home(sandbox.path());
  inv.args = {"--no-splash"};
  EXPECT_EQ(zel::console::RunConsole(inv), 0);
  for (const char* f :
       {"login.png", "main.png", "item_editor.png", "formula_editor.png", "variables.png"})
    EXPECT_GT(std::filesystem::file_size(shots / f), 1000u) << f;
  // Every dialog once; the tray only where there is a notification area.
  for (const char* const* p = zel::console::DialogPictures(); *p; ++p) {
    if (std::string(*p) == "tray") continue;
    const std::filesystem::path png = shots / (std::string(*p) + ".png");
    EXPECT_TRUE(std::filesystem::exists(png)) << png;
  }
  std::string log = ReadBytes(sandbox.path() / "logs" / "log.txt");
  EXPECT_NE(log.find("root]--  用户登录系统!\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("root]--  用户退出系统!\r\n"), std::string::npos) << log;
}

TEST(RunConsole, LoginLeftEndsWithoutAMessage) {
  Sandbox sandbox;
  LayOutHome(sandbox.path());
  zeltest::IsolateServer(sandbox.path(), sandbox.path() / "odbc.ini");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("ZEL_SCREENSHOT_DIR", (sandbox.path() / "shots").c_str(), 1);
  ::setenv("ZEL_PASSWORD", "wrong", 1);
  zel::Invocation inv;
  inv.home = zel::Home(sandbox.path());
  // The tour's login is refused; its dialog is then left, which ends the
  // program normally.
  EXPECT_EQ(zel::console::RunConsole(inv), 0);
  EXPECT_EQ(ReadBytes(sandbox.path() / "logs" / "log.txt"), "");
}

TEST(RunConsole, ConsoleSwitches) {
  EXPECT_TRUE(zel::console::IsConsoleSwitch("--no-splash"));
  EXPECT_TRUE(zel::console::IsConsoleSwitch("-nologo"));
  EXPECT_FALSE(zel::console::IsConsoleSwitch("--headless"));
}

}  // namespace
}  // namespace zeltest
