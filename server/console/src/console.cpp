// RunConsole: the server program with its window.
#include "zel/console/console.h"

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "console_port.h"
#include "context.h"
#include "main_frame.h"
#include "messages.h"
#include "screenshot_tour.h"
#include "zel/server/command_line.h"
#include "zel/server/server.h"
#include "zel/server/startup.h"
#include "zel/engine/run_engine.h"
#include "zel/net/users.h"

namespace zel::console {

bool IsConsoleSwitch(const std::string& arg) { return arg == "--no-splash" || arg == "-nologo"; }

int RunConsole(const Invocation& inv) {
  // Qt wants argc and argv; the program name first.
  std::vector<std::string> args = {"ZEL"};
  bool splash = true;
  for (const std::string& a : inv.args) {
    if (IsConsoleSwitch(a)) {
      splash = false;
      continue;
    }
    args.push_back(a);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  QApplication app(argc, argv.data());
  // The window hides into the tray; the program ends with the shutdown.
  app.setQuitOnLastWindowClosed(false);

  CConsoleMessages messages;
  auto port = std::make_unique<CConsolePort>(messages);
  CConsolePort* consolePort = port.get();
  Server server(inv.home, std::move(port));
  // The server's own run engine: the listener and the task threads join the
  // same Runs as the console.
  ConsoleContext ctx(server, server.engine(), *consolePort, messages);

  // Steps 1 and 2: the window with its views, tool bar and status bar.
  CMainFrame frame(ctx);
  messages.SetOwner(&frame);
  consolePort->Attach(&frame, &ctx);
  // The port outlives the window: detach it on every way out.
  struct Detach {
    CConsolePort* port;
    ~Detach() { port->Attach(nullptr, nullptr); }
  } detach{consolePort};
  ScreenshotTour tour(frame, ctx);

  CMainFrame::StartResult started = frame.StartUp(splash && !tour.active());
  if (started == CMainFrame::kLoginQuit) return 0;
  if (started == CMainFrame::kFailed) {
    // Whatever the sequence had started goes down with the program.
    if (StepStopListener(server) == 0) StepShutdownNetworkLayer(server);
    StepRemoveTaskDataSource(server);
    return -1;
  }
  tour.Begin();
  int rc = app.exec();
  if (!frame.shutDown()) frame.Shutdown();
  return rc;
}

}  // namespace zel::console
