// Formula lines: the expression evaluator on any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zel/engine/formula_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  double v = 0;
  (void)zel::EvaluateExpression(std::string_view(reinterpret_cast<const char*>(data), size), v);
  return 0;
}
