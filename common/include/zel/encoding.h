// The command line's boundary: arguments and terminal output are in the
// user's locale encoding (UTF-8 on these machines); the system's texts are GBK.
#pragma once

#include <string>
#include <string_view>

namespace zel {

// Locale (or UTF-8) bytes to GBK; characters GBK lacks become "?".
std::string LocaleToGbk(std::string_view text);
// GBK bytes to the locale's encoding (UTF-8 when the locale says nothing).
std::string GbkToLocale(std::string_view text);

// GBK <-> UTF-8 whatever the locale, for texts that are UTF-8 by their
// format; what does not convert becomes "?".
std::string GbkToUtf8(std::string_view text);
std::string Utf8ToGbk(std::string_view text);

}  // namespace zel
