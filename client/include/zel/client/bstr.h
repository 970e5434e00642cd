// The client library's text results. A result is laid out as an OLE string:
// a 4-byte length (bytes of text, made even), the text's bytes (one zero byte
// added when their count is odd), then two zero bytes. Callers get a pointer
// to the first text byte, so a native program reads a zero-terminated narrow
// string, and free it with BstrFree (exported as zel_freestring).
#pragma once

#include <cstdint>
#include <string_view>

namespace zel::client {

// A new text result holding the bytes of text up to its first zero byte.
// Null only when memory runs out.
char* BstrAlloc(std::string_view text) noexcept;

// The stored byte length (even) of a text result; 0 for null.
std::uint32_t BstrByteLength(const char* bstr) noexcept;

// Frees a text result; null is ignored.
void BstrFree(char* bstr) noexcept;

}  // namespace zel::client
