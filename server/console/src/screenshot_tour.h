// The screenshot tour: with env ZEL_SCREENSHOT_DIR set, the console logs in
// by itself (user from ZEL_SCREENSHOT_USER, default root; password from
// ZEL_PASSWORD), walks through the login dialog, the main window with a
// Group selected, the item editor on the Group's first Item, the formula
// editor and the Variable definition dialog, saves a PNG of each into the
// folder, and closes. For the documentation and for looking at the windows
// under a virtual display; without the variable it does nothing.
//
// With env ZEL_SCREENSHOT_RUN set as well, the tour then marks every Group
// of the tree for execution, starts a console Run with "开始运行", enters the
// values that the variable names (a VariableValues text: name "'" value ";"
// for each Variable) into "录入变量值", saves the item list of the Run in
// progress ("run.png", about a second after the start), and waits for the
// Run's end (at most ZEL_SCREENSHOT_RUN_WAIT seconds, default 120) before it
// closes. Whoever wants the Run caught in progress keeps its Items waiting
// (a lock on their database, say) until "run.png" exists.
//
// Before the Run the tour also opens every dialog of the console once and
// saves it as the dialog shows itself (DialogPictures lists the files): the
// picture at the tree's root, the logic link editor, return rows, replace
// string, group variables, the Office templates, auto-fill, the five pages
// of the settings sheet, user rights, client addresses, task management,
// online clients, the data source browser, the folder chooser, the formula
// calculator and generator, and, where the desktop has a notification area,
// the screen with the tray's menu open.
#pragma once

#include <QString>

class QDialog;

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
  // The Run of ZEL_SCREENSHOT_RUN, its picture and its end.
  void RunStep();
  // Every dialog once, each saved under its picture name.
  void DialogsStep();
  // The dialog runner's part for a dialog the tour opened: saves it (the
  // settings sheet page by page; from the calculator the folder chooser too)
  // and closes it.
  int SaveDialog(QDialog& d);

  CMainFrame& frame_;
  ConsoleContext& ctx_;
  QString dir_;
  bool runStep_ = false;
  QString runValues_;
  bool confirming_ = false;  // the value entry's question is answered yes
  QString picture_;          // the picture name of the dialog being opened
};

// The files DialogsStep writes (without ".png"), in order; "tray" only where
// there is a notification area.
const char* const* DialogPictures();

}  // namespace zel::console
