// The item editor's checks against a database: "连接测试" opens a connection,
// "执行SQL" runs the editor's SQL through the run engine's TestSql.
#pragma once

#include <string>

#include "zel/engine/item_worker.h"

namespace zel::console {

class ConsoleContext;

// "连接测试": 0 when a connection with the connect text opened.
int TestOdbcConnection(const std::string& connect);

// "执行SQL": runs sql against the connect text ("DSN=...;UID=...;PWD=..." with
// the plain password); output receives the text that is appended to the
// editor.
SqlTestResult TestEditorSql(ConsoleContext& ctx, const std::string& connect, const std::string& sql,
                            std::string& output);

}  // namespace zel::console
