// The notification-area icon on a real X server with a tray (Xvfb and trayer,
// started by with-tray.sh): its menu, the double-click rules, the window
// going to the tray and back, and the busy and idle pictures of a Run.
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>

#include "console_fixture.h"
#include "database_gate.h"
#include "icons.h"

namespace zeltest {
namespace {

using zel::console::Cmd;
using zel::console::G;

class TrayTest : public ConsoleRunTest {
 protected:
  void SetUp() override {
    ConsoleRunTest::SetUp();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "run on a display with a tray (tests/console/with-tray.sh)";
    ASSERT_TRUE(WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "no notification area on the display";
  }

  // Starts the console and waits until the icon is embedded in the tray.
  QSystemTrayIcon* StartWithTray() {
    Start();
    QSystemTrayIcon* tray = frame().tray();
    if (!tray) return nullptr;
    // Without a window manager the maximised window would cover the tray
    // bar at the top of the screen.
    frame().showNormal();
    frame().setGeometry(0, 100, 700, 500);
    Pump();  // sends the move to the X server before anything clicks there
    WaitFor([tray] { return tray->geometry().width() > 0; });
    return tray;
  }

  // A double-click of the mouse on the icon, through the X server.
  static void DoubleClick(QSystemTrayIcon* tray) {
    const QPoint c = tray->geometry().center();
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
                       QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                       QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
  }

  bool WaitVisible(bool visible) {
    return WaitFor([&] { return frame().isVisible() == visible; });
  }

  // Answers the password prompt; true when the prompt is gone afterwards.
  bool AnswerPrompt(const char* password) {
    if (!WaitFor([this] { return frame().prompt() != nullptr; })) return false;
    frame().prompt()->passwordEdit()->setText(QString::fromLatin1(password));
    frame().prompt()->Confirm();  // checks the password at once
    Pump();
    return frame().prompt() == nullptr;
  }
};

QImage Picture(const QIcon& icon) {
  return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(TrayTest, MenuDoubleClickAndMinimisingTakeTheWindowToTheTrayAndBack) {
  QSystemTrayIcon* tray = StartWithTray();
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(tray->isVisible());
  ASSERT_GT(tray->geometry().width(), 0) << "the icon was not embedded";
  QStringList entries;
  for (QAction* a : tray->contextMenu()->actions()) entries << a->text();
  EXPECT_EQ(entries, (QStringList{G("显示窗口"), G("查看在线客户"), G("退出系统")}));

  // The window is up: a double-click on the icon sends it to the tray, and
  // "显示窗口" then asks for the password before it comes back.
  ASSERT_TRUE(WaitVisible(true));
  DoubleClick(tray);
  ASSERT_TRUE(WaitVisible(false));
  tray->contextMenu()->actions().at(0)->trigger();
  TakeMessages();
  EXPECT_FALSE(AnswerPrompt("wrong"));
  EXPECT_TRUE(Shown("口令错!"));
  EXPECT_FALSE(frame().isVisible());
  EXPECT_TRUE(AnswerPrompt("zel"));
  EXPECT_TRUE(WaitVisible(true));

  // Minimising goes to the tray as well; the double-click brings the window
  // back through the prompt.
  frame().showMinimized();
  ASSERT_TRUE(WaitVisible(false));
  DoubleClick(tray);
  EXPECT_TRUE(AnswerPrompt("zel"));
  EXPECT_TRUE(WaitVisible(true));
  // And it stays: nothing may take it away again during this period.
  PumpFor(1200);
  EXPECT_TRUE(frame().isVisible());
  EXPECT_FALSE(frame().isMinimized());
}

TEST_F(TrayTest, TheIconIsBusyWhileARunGoesAndIdleAfter) {
  QSystemTrayIcon* tray = StartWithTray();
  ASSERT_NE(tray, nullptr);
  const QImage idle = Picture(zel::console::TrayIcon(false));
  const QImage busy = Picture(zel::console::TrayIcon(true));
  ASSERT_NE(idle, busy);
  EXPECT_EQ(Picture(tray->icon()), idle);
  // A lock on the data source holds the Items back while we look.
  DatabaseGate gate("demo");
  SelectGroup("sales");
  frame().Execute(Cmd::kExecGroup);
  frame().Execute(Cmd::kStartRun);
  EXPECT_TRUE(WaitFor([&] { return Picture(tray->icon()) == busy; }));
  gate.Open();
  ASSERT_TRUE(WaitRunEnd());
  EXPECT_TRUE(WaitFor([&] { return Picture(tray->icon()) == idle; }));
}

}  // namespace
}  // namespace zeltest
