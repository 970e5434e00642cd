// The boundaries of the system's GBK texts: the command line's arguments and
// terminal output are in the user's locale encoding (UTF-8 on these
// machines); formats such as Office Open XML hold UTF-8.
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

// The same two conversions for many texts in a row (the parts of an Office
// file): the converters are opened once. ToUtf8 gives what GbkToUtf8 gives;
// ToGbk refuses a text that does not convert instead of writing "?". Not
// safe for concurrent use: each user makes its own.
class GbkUtf8Codec {
 public:
  GbkUtf8Codec();
  ~GbkUtf8Codec();
  GbkUtf8Codec(const GbkUtf8Codec&) = delete;
  GbkUtf8Codec& operator=(const GbkUtf8Codec&) = delete;

  // UTF-8 to GBK; false (out unspecified) when the text holds a character
  // GBK lacks or is not valid UTF-8.
  bool ToGbk(std::string_view utf8, std::string& out);
  // GBK to UTF-8; a byte sequence that is not GBK becomes "?", so the result
  // is always valid UTF-8.
  std::string ToUtf8(std::string_view gbk);

 private:
  void* toGbk_;  // iconv_t
  void* toUtf8_;
};

}  // namespace zel
