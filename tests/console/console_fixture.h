// The console under test: a sandbox home with settings, three Groups, Items
// and users; a real Server, user directory and run records; the main window
// on the offscreen platform. Message boxes, questions and beeps are answered
// through the console's message interface and recorded; modal dialogs run
// through a scripted runner instead of their own event loops.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console_port.h"
#include "context.h"
#include "main_frame.h"
#include "messages.h"
#include "server_launcher.h"
#include "test_support.h"
#include "text.h"
#include "zel/server/server.h"
#include "zel/engine/run_engine.h"
#include "zel/net/users.h"

namespace zeltest {

// One QApplication for the test program, on the offscreen platform.
QApplication& ConsoleApp();

// Processes pending events (posted calls, timers due now).
void Pump();
// Processes events for ms milliseconds: only for a test that checks that
// nothing happens during a period. Anything else waits for its condition
// (ConsoleTest::WaitFor).
void PumpFor(int ms);

struct Recorded {
  zel::console::CConsoleMessages::Kind kind;
  QString text;
  bool defaultNo = false;  // a question whose box defaults to 否
};

// A sandbox home laid out for the console.
//   Groups: sales (Items s1, s2, s3; LogicLink "s2;"), ab (Item a1), cab (no Items).
//   Users:  root (password "zel"), clerk (rights "acdefgijklm": all but b,
//           groups "sales,"), viewer (no rights, groups "cab,"), editor
//           (every right, groups "sales,ab,cab,").
void LayOutHome(const std::filesystem::path& home, const std::string& extraGlobal = "");

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the server and the window on the home (LayOutHome already done
  // unless a test wrote its own); logs in through the login dialog.
  void Start(const std::string& user = "root", const std::string& password = "zel",
             bool layOut = true, const std::string& extraGlobal = "");

  // The messages shown since the last call (questions and beeps included).
  std::vector<Recorded> TakeMessages();
  std::vector<QString> Texts(zel::console::CConsoleMessages::Kind kind);
  bool Shown(const char* gbkText);
  int Beeps();
  // The answers to the next questions (default: yes).
  void Answer(std::initializer_list<bool> answers);
  // The next modal dialog is run by fn (default: rejected).
  void OnDialog(std::function<int(QDialog&)> fn) { dialogs_.push_back(std::move(fn)); }

  zel::console::CMainFrame& frame() { return *frame_; }
  zel::console::ConsoleContext& ctx() { return *ctx_; }
  zel::Server& server() { return launcher_->server(); }
  zel::RunEngine& run() { return server().engine(); }
  zel::console::CConsolePort& port() { return *port_; }
  const std::filesystem::path& home() const { return sandbox_.path(); }

  // Checks pred until it holds or timeout passes, with the console's events
  // (posted calls, timers, deferred deletes) processed between the checks;
  // pred's last value.
  static bool WaitFor(const std::function<bool()>& pred,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Selects the tree node of the Group.
  void SelectGroup(const std::string& group);
  // Selects row r of the item list.
  void SelectRow(int r);

  Sandbox sandbox_;

 private:
  std::unique_ptr<zel::console::CConsoleMessages> messages_;
  zel::console::CConsolePort* port_ = nullptr;
  std::unique_ptr<ServerLauncher> launcher_;
  std::unique_ptr<zel::console::ConsoleContext> ctx_;
  std::unique_ptr<zel::console::CMainFrame> frame_;
  std::vector<Recorded> recorded_;
  std::deque<bool> answers_;
  std::deque<std::function<int(QDialog&)>> dialogs_;
};

// The console over the real run driver and the SQLite3 ODBC driver: the
// data source demo of the home is a small database made once per program.
class ConsoleRunTest : public ConsoleTest {
 protected:
  static void SetUpTestSuite();
  // Pumps the console's events until the Run has ended.
  bool WaitRunEnd();
  std::filesystem::path WorkDirectory();
};

}  // namespace zeltest
