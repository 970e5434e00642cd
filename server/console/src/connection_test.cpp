// "连接测试": one ODBC connection opened and closed again; "执行SQL": TestSql
// with its output collected for the editor.
#include "connection_test.h"

#include <QApplication>

#include "context.h"
#include "zel/engine/item_worker.h"
#include "zel/engine/odbc.h"
#include "zel/engine/run_driver.h"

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

int TestOdbcConnection(const std::string& connect) {
  try {
    Connection c(connect);
    c.Close();
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

SqlTestResult TestEditorSql(ConsoleContext& ctx, const std::string& connect, const std::string& sql,
                            std::string& output) {
  CollectingView view(output);
  return TestSql(connect, sql, ctx.port(), ctx.variables(), view);
}

}  // namespace zel::console
