// The console's wiring of the run engine's console operations ("开始运行",
// "执行SQL", "连接测试") into ConsoleServices, for as long as the console runs.
#pragma once

#include <memory>

namespace zel::console {

class ConsoleContext;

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
