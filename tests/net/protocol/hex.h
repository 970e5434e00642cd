// Hand-written byte fixtures: "07 D0 00 28" style hex and runs of zero bytes.
#pragma once

#include <cctype>
#include <stdexcept>
#include <string>

namespace zeltest {

// Digits pair up across whitespace, so "07D0" and "07 D0" both give the bytes 0x07 0xD0. Empty
// text gives an empty string; a bad digit or an unpaired last one throws.
inline std::string Hex(const std::string& text) {
  std::string out;
  int hi = -1;
  for (char ch : text) {
    // The cast matters because isspace is undefined for negative char values.
    if (std::isspace(static_cast<unsigned char>(ch))) continue;
    int v = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
            : (ch >= 'a' && ch <= 'f')                   ? ch - 'a' + 10
            : (ch >= 'A' && ch <= 'F')                   ? ch - 'A' + 10
                                                         : -1;
    if (v < 0) throw std::invalid_argument("bad hex digit");
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<char>(hi * 16 + v));
      hi = -1;
    }
  }
  if (hi >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

// The count constructor keeps the zero bytes; a literal would end at the first one.
inline std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// The bytes as hex, for readable failure messages.
inline std::string ToHex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

}  // namespace zeltest
