// Fixed-width fields and leading-digit decimals: see fields.h.
#include "zel/fields.h"

#include <climits>
#include <cstring>

namespace zel {

// Moves text between strings and fixed-width byte fields padded with NUL, and reads decimal
// numbers from the start of a text. A width counts the closing NUL, so PutField, which cuts
// through Fit, stores at most width - 1 bytes. LeadingInt narrows what LeadingLong returns, and
// both saturate instead of wrapping.
std::string Fit(std::string_view s, std::size_t width) {
  if (width == 0) return {};
  std::size_t nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);
  if (s.size() > width - 1) s = s.substr(0, width - 1);
  return std::string(s);
}

void PutField(char* dst, std::size_t width, std::string_view s) {
  if (width == 0) return;
  std::memset(dst, 0, width);
  std::string f = Fit(s, width);
  std::memcpy(dst, f.data(), f.size());
}

// A field filled to its last byte needs no NUL, because the scan stops at width.
std::string GetField(const char* src, std::size_t width) {
  std::size_t n = 0;
  while (n < width && src[n] != '\0') ++n;
  return std::string(src, n);
}

long long LeadingLong(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so that LLONG_MIN is reachable; saturate.
  long long v = 0;
  bool over = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    int d = s[i] - '0';
    if (!over) {
      // Tested before multiplying, since signed overflow is undefined. With v at
      // -922337203685477580, a next digit 8 just reaches LLONG_MIN, while a 9 saturates.
      if (v < (LLONG_MIN + d) / 10)
        over = true;
      else
        v = v * 10 - d;
    }
    ++i;
  }
  if (over) return neg ? LLONG_MIN : LLONG_MAX;
  // LLONG_MIN has no positive counterpart, so negating it would overflow.
  if (!neg) return v == LLONG_MIN ? LLONG_MAX : -v;
  return v;
}

int LeadingInt(std::string_view s) {
  long long v = LeadingLong(s);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace zel
