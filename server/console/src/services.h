// The console's wiring of the run engine's console operations ("开始运行",
// "执行SQL", "连接测试") into ConsoleServices, for as long as the console runs.
#pragma once

#include <memory>
#include <string>

namespace zel::console {

class ConsoleContext;

// "连接测试": 0 when a connection with the connect text opened.
int TestOdbcConnection(const std::string& connect);

// Sets the services of ctx for its lifetime. With the run driver in the build
// it owns the driver that the console's Runs use.

class ConsoleWiring {
 public:
  explicit ConsoleWiring(ConsoleContext& ctx);
  ~ConsoleWiring();
  ConsoleWiring(const ConsoleWiring&) = delete;
  ConsoleWiring& operator=(const ConsoleWiring&) = delete;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace zel::console
