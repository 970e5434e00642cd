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

// The run driver's view of the users: the console user's rights come from
// the logged-in record, group lists from the user file.
class ConsoleRunAccess : public RunAccess {
 public:
  explicit ConsoleRunAccess(ConsoleContext& ctx) : ctx_(ctx) {}
  bool UserHasRight(const std::string& user, char letter) const override {
    return user == ctx_.userName() && ctx_.HasRight(letter);
  }
  bool UserHasGroup(const std::string& user, const std::string& group) const override {
    return ctx_.users().UserHasGroup(user, group);
  }

 private:
  ConsoleContext& ctx_;
};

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

struct ConsoleWiring::Parts {
  explicit Parts(ConsoleContext& ctx) : access(ctx), driver(ctx.server().driver()) {}
  ConsoleRunAccess access;
  RunDriver& driver;  // the server's: one Run at a time for console, clients and tasks
};

ConsoleWiring::ConsoleWiring(ConsoleContext& ctx) : parts_(std::make_unique<Parts>(ctx)) {
  Parts* p = parts_.get();
  ctx.services().testConnection = TestOdbcConnection;
  ctx.services().startConsoleRun = [p, &ctx] {
    p->driver.SetConsoleUser(ctx.userName());
    p->driver.SetAccess(&p->access);
    return p->driver.StartConsoleRun();
  };
  ctx.services().testSql = [&ctx](const std::string& connect, const std::string& sql,
                                  std::string& output) {
    CollectingView view(output);
    return TestSql(connect, sql, ctx.port(), ctx.variables(), view);
  };
}

ConsoleWiring::~ConsoleWiring() = default;

}  // namespace zel::console
