// The one rule for a new password, applied wherever a password is set: the
// network password change (server and client library), zelclient passwd,
// the console's user dialog and settings sheet, and ZEL user passwd.
//
// A password is 1 to 15 bytes and holds no control character and none of
// tab, space, ",", ";", "@", "|", "#", "-", ":" (the separators of the user
// file, the settings file and the scrambled form).
#pragma once

#include <cstddef>
#include <string_view>

namespace zel {

inline constexpr std::size_t kPasswordMax = 15;
inline constexpr std::string_view kPasswordForbiddenChars = "\t ,;@|#-:";

enum class PasswordFault { kNone, kEmpty, kTooLong, kBadChar };

PasswordFault CheckNewPassword(std::string_view password);

}  // namespace zel
