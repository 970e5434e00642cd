// GBK-aware text scanning. Every search or replace of an ASCII delimiter in the
// system goes through these helpers so that a double-byte character (lead byte
// 0x81-0xFE followed by a trail byte 0x40-0xFE) is never split: its trail byte
// may equal '~', '|', '@', '{', '}', '[', ']' or '\\' and must not be taken for one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

inline constexpr std::size_t npos = std::string_view::npos;

// True for a byte that starts a double-byte GBK character.
inline bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// True for a byte that can end a double-byte GBK character.
inline bool IsGbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE; }

// Length in bytes (1 or 2) of the character that starts at s[i]. A lead byte at
// the very end, or one followed by a byte that is no trail byte, counts as 1.
// Inline: the scans over whole data lines call it for every byte.
inline std::size_t GbkCharLen(std::string_view s, std::size_t i) {
  return i + 1 < s.size() && IsGbkLead(static_cast<unsigned char>(s[i])) &&
                 IsGbkTrail(static_cast<unsigned char>(s[i + 1]))
             ? 2
             : 1;
}

// s up to its first NUL, cut to at most width - 1 bytes at a character
// boundary (a double-byte character that would not fit whole is left out).
std::string FitGbk(std::string_view s, std::size_t width);

// The number of characters of s, a double-byte character counting as one.
std::size_t GbkCharCount(std::string_view s);

// First position >= from, at a character boundary, where the single byte c
// stands as a character of its own. npos when none.
std::size_t GbkFind(std::string_view s, char c, std::size_t from = 0);

// First position >= from, at a character boundary, of any byte of set.
std::size_t GbkFindAny(std::string_view s, std::string_view set, std::size_t from = 0);

// First position >= from where needle starts at a character boundary.
// An empty needle is found at from (when from <= size).
std::size_t GbkFindStr(std::string_view s, std::string_view needle, std::size_t from = 0);

// Every occurrence of from (at character boundaries, left to right, not
// overlapping) replaced by to. An empty from returns s unchanged.
std::string GbkReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// Replaces every single-byte character c by r (both ASCII), in place.
void GbkReplaceChar(std::string& s, char c, char r);

// The pieces of s before each delimiter c. The text after the last delimiter is
// added as a last piece only when keepTail is true and it is not empty.
std::vector<std::string> GbkSplit(std::string_view s, char c, bool keepTail = false);

// True when the character c stands on its own somewhere in s.
inline bool GbkContains(std::string_view s, char c) { return GbkFind(s, c) != npos; }

// Lowers ASCII letters only; double-byte characters are kept whole.
std::string GbkAsciiLower(std::string_view s);

// Case-insensitive (ASCII letters only) equality.
bool AsciiIEquals(std::string_view a, std::string_view b);

// Trims the bytes of set from both ends (default: space and tab).
std::string_view Trim(std::string_view s, std::string_view set = " \t");

}  // namespace zel
