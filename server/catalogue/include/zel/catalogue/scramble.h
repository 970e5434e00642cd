// The reversible scrambling of stored passwords and connection-string
// passwords. Each kind of stored text has its own factor; the factors are
// settings (section "global" of zel.ini) whose defaults are the built-in
// values, so texts stored earlier stay readable.
#pragma once

#include <string>

namespace zel {

// Built-in factors per kind of stored text.
inline constexpr int kConnectFactor = 7;  // Item connection strings (key "connectfactor")
inline constexpr int kUserFactor = 9;     // user file passwords (key "userfactor")
inline constexpr int kRightsFactor = 11;  // user file rights of older versions (key "rightsfactor")
inline constexpr int kRootFactor = 13;    // root's passwd setting (key "rootfactor")

// For each byte c (signed 8-bit): q = c / factor, r = c % factor (truncating);
// odd bytes give "%d-%d#", even bytes "%d|%d@"; the whole text is reversed.
std::string ScramblePassword(const std::string& plain, int factor);
// Reverse, "@" -> "#", "|" -> "-", split at "#", each piece q "-" r gives the
// byte q * factor + r. Text after the last "#" is ignored.
std::string UnscramblePassword(const std::string& scrambled, int factor);

}  // namespace zel
