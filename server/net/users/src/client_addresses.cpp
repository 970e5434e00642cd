// The ClientAddressList and param/ip.clt: see client_addresses.h.
#include "zel/net/client_addresses.h"

#include "zel/gbk.h"
#include "zel/textfile.h"

namespace zel {
namespace {

// Keeps the permitted client addresses as one text, each address followed by LF and ";", and moves
// them between memory, callers and the address file. Loading and replacing set this text; lookups,
// listings and saving split it again through AddressesOf. The mutex guards the text, while the
// file is read and written outside it.
constexpr std::string_view kBlanks = " \t\r\n";
constexpr std::size_t kShortestAddress = 5;

}  // namespace

std::string ClientAddressList::TextOf(const std::vector<std::string>& addresses) {
  std::string text;
  for (const std::string& a : addresses) text += a + "\n;";
  return text;
}

std::vector<std::string> ClientAddressList::AddressesOf(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& entry : GbkSplit(text, ';', true)) {
    std::string_view a = Trim(entry, kBlanks);
    if (!a.empty()) out.emplace_back(a);
  }
  return out;
}

int ClientAddressList::LoadClientAddresses(const Home& home) {
  std::string content;
  std::string text;
  int count = 0;
  if (ReadWholeFile(home.Param(kClientAddressFileName), content)) {
    for (const std::string& line : SplitLines(content)) {
      std::string_view a = Trim(line, kBlanks);
      if (a.size() < kShortestAddress) continue;
      // The 2 counts the LF and ";" added below. An address that would pass the limit is skipped
      // without ending the loop, so a later, shorter one can still fit.
      if (text.size() + a.size() + 2 > kClientAddressTextMax) continue;
      text += std::string(a) + "\n;";
      ++count;
    }
  }
  // This also runs after a failed read, which leaves an empty list and returns 0.
  MutexLock lock(mutex_);
  text_ = std::move(text);
  return count;
}

bool ClientAddressList::IsClientAddressAllowed(std::string_view address) const {
  if (address.empty()) return false;
  MutexLock lock(mutex_);
  for (const std::string& a : AddressesOf(text_))
    if (a == address) return true;
  return false;
}

std::string ClientAddressList::Text() const {
  MutexLock lock(mutex_);
  return text_;
}

std::vector<std::string> ClientAddressList::Addresses() const {
  MutexLock lock(mutex_);
  return AddressesOf(text_);
}

bool ClientAddressList::Replace(std::string text) {
  if (text.size() > kClientAddressTextMax) return false;
  MutexLock lock(mutex_);
  text_ = std::move(text);
  return true;
}

bool ClientAddressList::ReplaceAddresses(const std::vector<std::string>& addresses) {
  return Replace(TextOf(addresses));
}

bool ClientAddressList::SaveClientAddresses(const Home& home) const {
  std::string lines;
  // Addresses() takes and releases the mutex itself, so it must not be held here.
  for (const std::string& a : Addresses()) lines += a + "\r\n";
  return ReplaceFileAtomically(home.Param(kClientAddressFileName), lines);
}

bool IsWellFormedClientAddress(std::string_view address) {
  if (address.size() < 7 || address.size() > 16) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(address.front()) || !digit(address.back())) return false;
  int dots = 0;
  for (char c : address) {
    if (c == '.')
      ++dots;
    else if (!digit(c))
      return false;
  }
  return dots == 3;
}

}  // namespace zel
