// The start without arguments: the Qt console.
#include "zel/app/command_line.h"
#include "zel/console/console.h"

namespace zel {

bool HaveConsole() { return true; }

int RunConsoleMode(const Invocation& inv) { return console::RunConsole(inv); }

bool IsConsoleSwitch(const std::string& arg) { return console::IsConsoleSwitch(arg); }

}  // namespace zel
