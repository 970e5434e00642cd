// The wiring of the run engine's console operations.
#include "services.h"

#include "context.h"

namespace zel::console {

struct ConsoleWiring::Parts {};

ConsoleWiring::ConsoleWiring(ConsoleContext& ctx) : parts_(std::make_unique<Parts>()) {
  // Adapter: "开始运行" (the run driver's console Run), "执行SQL" (TestSql)
  // and "连接测试" (an ODBC connection) are set here once the run driver and
  // the ODBC layer are part of the build. Until then the services stay unset
  // and the commands say that they are not available.
  (void)ctx;
}

ConsoleWiring::~ConsoleWiring() = default;

}  // namespace zel::console
