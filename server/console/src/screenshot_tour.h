// The screenshot tour: with env ZEL_SCREENSHOT_DIR set, the console logs in
// by itself (user from ZEL_SCREENSHOT_USER, default root; password from
// ZEL_PASSWORD), walks through the login dialog, the main window with a
// Group selected, the item editor on the Group's first Item, the formula
// editor and the Variable definition dialog, saves a PNG of each into the
// folder, and closes. For the documentation and for looking at the windows
// under a virtual display; without the variable it does nothing.
#pragma once

#include <QString>

namespace zel::console {

class CMainFrame;
class ConsoleContext;

class ScreenshotTour {
 public:
  ScreenshotTour(CMainFrame& frame, ConsoleContext& ctx);
  bool active() const { return !dir_.isEmpty(); }
  // After the start-up: the walk through the windows.
  void Begin();

 private:
  CMainFrame& frame_;
  ConsoleContext& ctx_;
  QString dir_;
};

}  // namespace zel::console
