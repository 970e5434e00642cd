// GBK <-> UTF-8 for the Office Open XML parts, whose text is UTF-8 while the
// system's values and names are GBK bytes. Private to the office library.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace zel::office {

// One iconv pair. Not safe for concurrent use: each fill makes its own.
class TextCodec {
 public:
  TextCodec();
  ~TextCodec();
  TextCodec(const TextCodec&) = delete;
  TextCodec& operator=(const TextCodec&) = delete;

  // UTF-8 to GBK; false (out unspecified) when the text holds a character
  // GBK lacks or is not valid UTF-8.
  bool ToGbk(std::string_view utf8, std::string& out);
  // GBK to UTF-8; a byte sequence that is not GBK becomes "?", so the result
  // is always valid UTF-8.
  std::string ToUtf8(std::string_view gbk);

 private:
  iconv_t toGbk_;
  iconv_t toUtf8_;
};

}  // namespace zel::office
