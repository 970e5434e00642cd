// SQL texts of Items: flattening, the check, the Variable names and the
// look-up of values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zel/engine/sqltext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string names;
  (void)zel::ExtractVariableNames(text, names);
  (void)zel::VariableNamesOfSql(text);
  (void)zel::CheckSql(text);
  std::string value;
  (void)zel::FindVariableValue(text, "year", value);
  std::string flat = text;
  (void)zel::FlattenSql(flat);
  return 0;
}
