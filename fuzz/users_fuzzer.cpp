// User file lines and stored passwords: the line parser, the scrambling's
// reversal, the cost check of a stored hash and the password rule.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zel/catalogue/scramble.h"
#include "zel/net/passwords.h"
#include "zel/net/users.h"
#include "zel/password_rule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  zel::UserLine l;
  if (zel::ParseUserLine(text, l)) {
    (void)zel::FormatUserLine(l);
    (void)zel::UnscramblePassword(l.rights, zel::kRightsFactor);
    (void)zel::StoredHashCostAllowed(l.password);
  }
  (void)zel::UnscramblePassword(text, 9);
  (void)zel::UnscramblePassword(text, 2147483647);
  (void)zel::StoredHashCostAllowed(text);
  (void)zel::CheckNewPassword(text);
  return 0;
}
