// The wiring with the run driver: "开始运行" starts a console Run, "执行SQL"
// runs TestSql, "连接测试" opens a connection.
#include <QApplication>

#include "context.h"
#include "services.h"
#include "zel/app/server.h"
#include "zel/engine/item_worker.h"
#include "zel/engine/run_driver.h"
#include "zel/net/users.h"

namespace zel::console {

namespace {

// TestSql's output goes to the text the console appends to the editor.
class CollectingView : public SqlTestView {
 public:
  explicit CollectingView(std::string& out) : out_(out) {}
  void AppendEditorText(const std::string& text) override { out_ += text; }
  void SetWaitCursor(bool on) override {
    if (on)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  }

 private:
  std::string& out_;
};

}  // namespace

// The server's run driver: one Run at a time for console, clients and tasks.
// It knows the console user and the users' rights and groups from the
// Server's login (Server::SetConsoleUser).
struct ConsoleWiring::Parts {
  explicit Parts(ConsoleContext& ctx) : driver(ctx.server().driver()) {}
  RunDriver& driver;
};

ConsoleWiring::ConsoleWiring(ConsoleContext& ctx) : parts_(std::make_unique<Parts>(ctx)) {
  Parts* p = parts_.get();
  ctx.services().testConnection = TestOdbcConnection;
  ctx.services().startConsoleRun = [p] { return p->driver.StartConsoleRun(); };
  ctx.services().testSql = [&ctx](const std::string& connect, const std::string& sql,
                                  std::string& output) {
    CollectingView view(output);
    return TestSql(connect, sql, ctx.port(), ctx.variables(), view);
  };
}

ConsoleWiring::~ConsoleWiring() = default;

}  // namespace zel::console
