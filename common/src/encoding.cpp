// GBK conversions at the boundaries: see encoding.h.
#include "zel/encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace zel {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

std::string LocaleCharset() {
  const char* cs = nl_langinfo(CODESET);
  // The C locale says ANSI_X3.4-1968; treat it as UTF-8, the machines' default.
  if (!cs || !*cs || std::strcmp(cs, "ANSI_X3.4-1968") == 0) return "UTF-8";
  return cs;
}

// Runs cd over in into out. On a byte that is broken or has no counterpart
// either gives up (replace false: returns false) or writes "?" and goes on
// with the next byte.
bool Convert(iconv_t cd, std::string_view in, std::string& out, bool replace) {
  out.clear();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  bool ascii = true;
  for (unsigned char c : in) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    out.assign(in);
    return true;
  }
  out.reserve(in.size() * 3 / 2 + 8);
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char buf[4096];
  while (left > 0) {
    char* dst = buf;
    std::size_t room = sizeof buf;
    std::size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      if (!replace) return false;
      out.push_back('?');
      ++src;
      --left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* dst = buf;
  std::size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf, dst - buf);
  return true;
}

// One text, "?" for what does not convert; the text itself when the
// converter cannot be opened.
std::string Convert(std::string_view text, const std::string& to, const std::string& from) {
  if (text.empty()) return {};
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == kNoConverter) return std::string(text);
  std::string out;
  Convert(cd, text, out, true);
  iconv_close(cd);
  return out;
}

}  // namespace

std::string LocaleToGbk(std::string_view text) { return Convert(text, "GBK", LocaleCharset()); }
std::string GbkToLocale(std::string_view text) { return Convert(text, LocaleCharset(), "GBK"); }
std::string GbkToUtf8(std::string_view text) { return Convert(text, "UTF-8", "GBK"); }
std::string Utf8ToGbk(std::string_view text) { return Convert(text, "GBK", "UTF-8"); }

GbkUtf8Codec::GbkUtf8Codec()
    : toGbk_(iconv_open("GBK", "UTF-8")), toUtf8_(iconv_open("UTF-8", "GBK")) {}

GbkUtf8Codec::~GbkUtf8Codec() {
  if (toGbk_ != kNoConverter) iconv_close(toGbk_);
  if (toUtf8_ != kNoConverter) iconv_close(toUtf8_);
}

bool GbkUtf8Codec::ToGbk(std::string_view utf8, std::string& out) {
  if (toGbk_ == kNoConverter) return false;
  return Convert(toGbk_, utf8, out, false);
}

std::string GbkUtf8Codec::ToUtf8(std::string_view gbk) {
  std::string out;
  if (toUtf8_ != kNoConverter) Convert(toUtf8_, gbk, out, true);
  return out;
}

}  // namespace zel
