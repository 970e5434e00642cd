// Fixed-width, zero-terminated byte fields. A width is the buffer size including
// the terminating zero, so a field holds at most width - 1 bytes. Cuts are byte
// exact, as the file and wire formats define them (a cut may split a GBK
// character where the format says so).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zel {

// s up to its first NUL, cut to at most width - 1 bytes (width 0 gives "").
std::string Fit(std::string_view s, std::size_t width);

// Writes s into dst[0..width): at most width - 1 bytes, the rest zero-filled.
void PutField(char* dst, std::size_t width, std::string_view s);

// Reads a field of width bytes: the bytes before the first NUL (all width bytes
// when there is none).
std::string GetField(const char* src, std::size_t width);

// Decimal reading by leading digits, as atoi does: leading spaces and tabs are
// skipped, an optional sign, then digits; a text without digits reads as 0.
// Values beyond the int range saturate.
int LeadingInt(std::string_view s);
long long LeadingLong(std::string_view s);

}  // namespace zel
