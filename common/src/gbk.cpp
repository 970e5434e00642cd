// GBK-aware scans: see gbk.h.
#include "zel/gbk.h"

#include <algorithm>

namespace zel {

namespace {

// A character boundary at or before from, near it: position k is a boundary
// when the byte before it cannot start a double-byte character. Only a run of
// lead bytes leaves it open, so the scan goes back over that run alone and a
// search resumed after a delimiter does not start again from the beginning.
std::size_t BoundaryBefore(std::string_view s, std::size_t from) {
  std::size_t k = from < s.size() ? from : s.size();
  while (k > 0 && IsGbkLead(static_cast<unsigned char>(s[k - 1]))) --k;
  return k;
}

}  // namespace

std::string FitGbk(std::string_view s, std::size_t width) {
  if (width == 0) return {};
  std::size_t nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);
  std::size_t end = 0;
  while (end < s.size()) {
    std::size_t n = GbkCharLen(s, end);
    // Stops before a character that would not fit whole: with width 3, an "a" followed by a
    // two-byte character gives only "a", as 1 + 2 exceeds 2.
    if (end + n > width - 1) break;
    end += n;
  }
  return std::string(s.substr(0, end));
}

std::size_t GbkCharCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); i += GbkCharLen(s, i)) ++count;
  return count;
}

std::size_t GbkFind(std::string_view s, char c, std::size_t from) {
  std::size_t i = BoundaryBefore(s, from);
  while (i < s.size()) {
    std::size_t n = GbkCharLen(s, i);
    if (n == 1 && i >= from && s[i] == c) return i;
    i += n;
  }
  return npos;
}

std::size_t GbkFindAny(std::string_view s, std::string_view set, std::size_t from) {
  std::size_t i = BoundaryBefore(s, from);
  while (i < s.size()) {
    std::size_t n = GbkCharLen(s, i);
    if (n == 1 && i >= from && set.find(s[i]) != std::string_view::npos) return i;
    i += n;
  }
  return npos;
}

std::size_t GbkFindStr(std::string_view s, std::string_view needle, std::size_t from) {
  if (needle.empty()) return from <= s.size() ? from : npos;
  std::size_t i = BoundaryBefore(s, from);
  while (i < s.size()) {
    if (i >= from && s[i] == needle[0] && s.compare(i, needle.size(), needle) == 0) return i;
    i += GbkCharLen(s, i);
  }
  return npos;
}

std::string GbkReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::size_t hit = from.empty() ? npos : s.find(from);
  if (hit == npos) return std::string(s);
  std::string out;
  // A text without a lead byte has a character boundary at every byte, so
  // there the occurrences are found as bytes.
  if (std::none_of(s.begin(), s.end(),
                   [](char c) { return IsGbkLead(static_cast<unsigned char>(c)); })) {
    out.reserve(s.size() + to.size());
    std::size_t done = 0;
    for (; hit != npos; hit = s.find(from, done)) {
      out.append(s.substr(done, hit - done));
      out.append(to);
      done = hit + from.size();
    }
    out.append(s.substr(done));
    return out;
  }
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == from[0] && s.compare(i, from.size(), from) == 0) {
      out.append(to);
      i += from.size();
      continue;
    }
    std::size_t n = GbkCharLen(s, i);
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

void GbkReplaceChar(std::string& s, char c, char r) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = GbkCharLen(s, i);
    if (n == 1 && s[i] == c) s[i] = r;
    i += n;
  }
}

std::vector<std::string> GbkSplit(std::string_view s, char c, bool keepTail) {
  // One pass: every delimiter is found from the previous character boundary.
  std::vector<std::string> out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = GbkCharLen(s, i);
    if (n == 1 && s[i] == c) {
      // Adjacent delimiters give an empty piece, so "a,,b" yields "a", "" and, with keepTail, "b".
      out.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
    i += n;
  }
  // Text after the last delimiter is kept only on request, and an empty tail is dropped even then:
  // "a,b," gives two pieces.
  if (keepTail && start < s.size()) out.emplace_back(s.substr(start));
  return out;
}

std::string GbkAsciiLower(std::string_view s) {
  std::string out(s);
  std::size_t i = 0;
  while (i < out.size()) {
    std::size_t n = GbkCharLen(out, i);
    // The n == 1 test matters because second bytes can fall in the range of 'A' to 'Z', and
    // changing one would make another character.
    if (n == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    i += n;
  }
  return out;
}

bool AsciiIEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The result is a view into s, so it must not outlive the text behind it.
std::string_view Trim(std::string_view s, std::string_view set) {
  std::size_t b = s.find_first_not_of(set);
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(set);
  return s.substr(b, e - b + 1);
}

}  // namespace zel
