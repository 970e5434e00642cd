// Locale <-> GBK conversion at the command line: see encoding.h.
#include "zel/encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace zel {
namespace {

std::string LocaleCharset() {
  const char* cs = nl_langinfo(CODESET);
  // The C locale says ANSI_X3.4-1968; treat it as UTF-8, the machines' default.
  if (!cs || !*cs || std::strcmp(cs, "ANSI_X3.4-1968") == 0) return "UTF-8";
  return cs;
}

std::string Convert(std::string_view text, const std::string& to, const std::string& from) {
  if (text.empty()) return {};
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  out.resize(text.size() * 4 + 8);
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    if (r != static_cast<std::size_t>(-1)) break;
    if (outLeft == 0) break;
    // An unconvertible or broken byte: emit "?" and go on with the next one.
    *o++ = '?';
    --outLeft;
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::string LocaleToGbk(std::string_view text) { return Convert(text, "GBK", LocaleCharset()); }
std::string GbkToLocale(std::string_view text) { return Convert(text, LocaleCharset(), "GBK"); }
std::string GbkToUtf8(std::string_view text) { return Convert(text, "UTF-8", "GBK"); }
std::string Utf8ToGbk(std::string_view text) { return Convert(text, "GBK", "UTF-8"); }

}  // namespace zel
