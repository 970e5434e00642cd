// The rule for new passwords: see password_rule.h.
#include "zel/password_rule.h"

#include "zel/gbk.h"

namespace zel {

// Reports the first fault found, testing for empty, then length in bytes, then characters.
PasswordFault CheckNewPassword(std::string_view password) {
  if (password.empty()) return PasswordFault::kEmpty;
  if (password.size() > kPasswordMax) return PasswordFault::kTooLong;
  // The GBK scan lets a '|' byte (0x7C) pass as the second half of a character.
  if (GbkFindAny(password, kPasswordForbiddenChars) != npos) return PasswordFault::kBadChar;
  for (unsigned char c : password)
    if (c < 0x20 || c == 0x7F) return PasswordFault::kBadChar;
  return PasswordFault::kNone;
}

}  // namespace zel
