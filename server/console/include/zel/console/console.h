// The Qt console of the server program: its one entry function.
//
// RunConsole makes the server (a zel::Server on the invocation's home, with
// the console as its port), opens the main window, runs the start-up
// sequence with the console as its front-end (login dialog, window, tray,
// start-up picture), serves the window until it is closed and runs the
// shutdown sequence. It runs on the program's main thread and returns the
// program's exit code: 0 after a normal end or when the login was left with
// "退出", -1 when a start-up step failed.
#pragma once

#include <string>

namespace zel {
struct Invocation;
}

namespace zel::console {

// The console's own switches in inv.args (the others are ignored):
//   --no-splash, -nologo   no start-up picture
int RunConsole(const Invocation& inv);

// True for an argument that is one of the console's own switches, so that
// the program's command line can hand it to RunConsole.
bool IsConsoleSwitch(const std::string& arg);

}  // namespace zel::console
