// The profile layer: any text parsed, read, changed and written; a text
// written and read again is written the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zel/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  zel::Profile p;
  p.Parse(text);
  (void)p.Get("global", "groupcount");
  (void)p.GetInt("net", "port", 7612);
  (void)p.Has("variable", "x");
  p.Set("global", "threadcount", "4", "end global!");
  p.Set("group9", "group_name", "g");
  const std::string once = p.Text();
  zel::Profile again;
  again.Parse(once);
  if (again.Text() != once) std::abort();
  return 0;
}
