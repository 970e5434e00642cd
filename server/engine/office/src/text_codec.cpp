// GBK <-> UTF-8 through iconv.
#include "text_codec.h"

#include <cerrno>

namespace zel::office {

// Converts whole strings between UTF-8 and GBK with two iconv descriptors that are opened once and
// closed with the object. Both directions run through Convert, which resets its descriptor first,
// so one conversion leaves no shift state to the next. They differ in bad input: one gives up, the
// other substitutes.
TextCodec::TextCodec() : toGbk_(iconv_open("GBK", "UTF-8")), toUtf8_(iconv_open("UTF-8", "GBK")) {}

TextCodec::~TextCodec() {
  if (toGbk_ != reinterpret_cast<iconv_t>(-1)) iconv_close(toGbk_);
  if (toUtf8_ != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf8_);
}

namespace {

// Runs cd over in; on an invalid or unconvertible sequence either gives up
// (replace == false) or writes "?" and skips one byte.
bool Convert(iconv_t cd, std::string_view in, std::string& out, bool replace) {
  out.clear();
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  bool pureAscii = true;
  for (unsigned char c : in) {
    if (c >= 0x80) {
      pureAscii = false;
      break;
    }
  }
  // ASCII bytes are the same in both encodings, so such text, the empty string included, is copied
  // without calling iconv.
  if (pureAscii) {
    out.assign(in);
    return true;
  }
  out.reserve(in.size() * 3 / 2 + 8);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[4096];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    if (r == static_cast<size_t>(-1)) {
      // A full buf is no error: src and left have already moved past what was converted, so the
      // loop goes on with an empty buffer.
      if (errno == E2BIG) continue;
      if (!replace) return false;
      out.push_back('?');
      ++src;
      --left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* dst = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf, dst - buf);
  return true;
}

}  // namespace

bool TextCodec::ToGbk(std::string_view utf8, std::string& out) {
  return Convert(toGbk_, utf8, out, false);
}

std::string TextCodec::ToUtf8(std::string_view gbk) {
  std::string out;
  Convert(toUtf8_, gbk, out, true);
  return out;
}

}  // namespace zel::office
