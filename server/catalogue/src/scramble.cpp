// Password scrambling: see scramble.h.
#include "zel/catalogue/scramble.h"

#include <algorithm>
#include <cstdio>

#include "zel/fields.h"

namespace zel {

std::string ScramblePassword(const std::string& plain, int factor) {
  if (factor <= 0) factor = 1;
  std::string out;
  char buf[32];
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // The stored forms were made with signed bytes: GBK bytes count negative.
    int c = static_cast<signed char>(plain[i]);  // NOLINT(bugprone-signed-char-misuse)
    int q = c / factor;
    int r = c % factor;
    std::snprintf(buf, sizeof buf, (i % 2 == 0) ? "%d-%d#" : "%d|%d@", q, r);
    out += buf;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string UnscramblePassword(const std::string& scrambled, int factor) {
  std::string t(scrambled.rbegin(), scrambled.rend());
  for (char& c : t) {
    if (c == '@')
      c = '#';
    else if (c == '|')
      c = '-';
  }
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t hash = t.find('#', start);
    if (hash == std::string::npos) break;
    std::string piece = t.substr(start, hash - start);
    std::size_t dash = piece.find('-', piece.empty() ? 0 : 1);  // a leading "-" is q's sign
    int q = LeadingInt(piece.substr(0, dash));
    int r = dash == std::string::npos ? 0 : LeadingInt(piece.substr(dash + 1));
    // In 64 bits: the stored digits may be anything, and q * factor + r of
    // two ints overflows; the byte is the value's low 8 bits either way.
    long long v = static_cast<long long>(q) * factor + r;
    out.push_back(static_cast<char>(static_cast<unsigned char>(v & 0xFF)));
    start = hash + 1;
  }
  return out;
}

}  // namespace zel
