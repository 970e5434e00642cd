// Allocation of the client library's text results.
#include "zel/client/bstr.h"

#include <cstdlib>
#include <cstring>

namespace zel::client {

char* BstrAlloc(std::string_view text) noexcept {
  // The text is taken as the platform's string call takes a zero-filled narrow
  // buffer viewed as wide characters: it ends at the first zero byte pair, so
  // an odd count of bytes gains one zero byte.
  std::size_t n = text.find('\0');
  if (n == std::string_view::npos) n = text.size();
  if (n > 0xFFFFFFF0u) return nullptr;
  std::size_t even = n + (n & 1);
  auto* block = static_cast<unsigned char*>(std::malloc(4 + even + 2));
  if (!block) return nullptr;
  std::uint32_t len = static_cast<std::uint32_t>(even);
  std::memcpy(block, &len, 4);
  std::memcpy(block + 4, text.data(), n);
  std::memset(block + 4 + n, 0, even - n + 2);
  return reinterpret_cast<char*>(block + 4);
}

std::uint32_t BstrByteLength(const char* bstr) noexcept {
  if (!bstr) return 0;
  std::uint32_t len;
  std::memcpy(&len, bstr - 4, 4);
  return len;
}

void BstrFree(char* bstr) noexcept {
  if (bstr) std::free(bstr - 4);
}

}  // namespace zel::client
