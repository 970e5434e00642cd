// The ClientAddressList: the client machines that may connect to the network
// service, kept in param/ip.clt (one address per line).
//
// In memory the list is a text in which each address is followed by a line
// feed and ";" ("10.0.0.1\n;110.0.0.12\n;"), at most 499 characters. The
// console replaces it as a whole while the listener reads it: both go through
// the object's mutex, so the class is safe for concurrent use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zel/mutex.h"
#include "zel/catalogue/home.h"

namespace zel {

inline constexpr const char* kClientAddressFileName = "ip.clt";
inline constexpr std::size_t kClientAddressTextMax = 499;

class ClientAddressList {
 public:
  // Empties the list and reads home's param/ip.clt: each line of at least 5
  // characters (without its line end and surrounding blanks) is an address.
  // A missing file gives an empty list. Addresses that would take the text
  // past 499 characters are left out. Returns the number of addresses.
  int LoadClientAddresses(const Home& home);

  // True when address equals one of the list's entries as a whole: 10.0.0.1
  // is refused when only 110.0.0.12 is listed.
  bool IsClientAddressAllowed(std::string_view address) const;

  // The list text and its addresses, in order.
  std::string Text() const;
  std::vector<std::string> Addresses() const;

  // Replaces the list by a text of the same form (the address dialog's
  // text). False, and the list unchanged, when it exceeds 499 characters.
  bool Replace(std::string text);
  // Replaces the list by these addresses. False when they do not fit.
  bool ReplaceAddresses(const std::vector<std::string>& addresses);

  // Writes home's param/ip.clt from the list: one address per line, CR LF.
  bool SaveClientAddresses(const Home& home) const;

  // The list text for addresses: each followed by "\n;".
  static std::string TextOf(const std::vector<std::string>& addresses);
  // The addresses of a list text.
  static std::vector<std::string> AddressesOf(std::string_view text);

 private:
  mutable Mutex mutex_;
  std::string text_ GUARDED_BY(mutex_);
};

// The address dialog's form check ("增加IP"): 7 to 16 characters, first and
// last a digit, only digits and dots, exactly three dots. The numbers are not
// range-checked (999.0.0.0 passes).
bool IsWellFormedClientAddress(std::string_view address);

}  // namespace zel
