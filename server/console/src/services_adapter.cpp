// The wiring while the build has no run driver: "连接测试" works; the
// adapter leaves "开始运行" and "执行SQL" unset, and the commands say that
// they are not available.
#include "context.h"
#include "services.h"

namespace zel::console {

struct ConsoleWiring::Parts {};

ConsoleWiring::ConsoleWiring(ConsoleContext& ctx) : parts_(std::make_unique<Parts>()) {
  ctx.services().testConnection = TestOdbcConnection;
}

ConsoleWiring::~ConsoleWiring() = default;

}  // namespace zel::console
