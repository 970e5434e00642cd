// The OnlineList: the registry of logged-in Sessions. It limits the number of
// clients (setting maxcon), refuses a second login of the same user name and
// feeds the console's online-client screen.
//
// The text form is one entry per Session, in login order:
//   address "|" user name "|" socket number ";"
// for example "127.0.0.1|an|7;127.0.0.1|ann|9;". The entries are kept as
// records, so a lookup compares whole names and whole socket numbers (the
// entry of "an" is never taken for that of "ann").
//
// Safe for concurrent use: OnlineListMutex guards the entries and the count.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zel/mutex.h"

namespace zel {

struct OnlineEntry {
  std::string address;  // dotted decimal, at most 15 characters
  std::string user;     // at most 15 characters
  int socket = -1;      // the connection's socket number
};

class OnlineList {
 public:
  // Appends the entry and counts it.
  void Add(const OnlineEntry& entry);
  // Outcomes of TryAdd.
  enum class AddResult { kAdded, kFull, kUserOnline };
  // Appends the entry unless the count has reached maxcon (kFull) or an
  // entry carries its user name (kUserOnline), in one step: logins that
  // run side by side cannot both get in past either check.
  AddResult TryAdd(const OnlineEntry& entry, int maxcon);
  // Removes the entry of this socket number; false when there is none (the
  // count is then unchanged).
  bool RemoveBySocket(int socket);
  // True when an entry carries exactly this user name.
  bool HasUser(const std::string& user) const;
  // The logged-in count: the number of entries.
  int Count() const;
  // The entries in login order.
  std::vector<OnlineEntry> Entries() const;
  // The whole text, as the online-client screen reads it.
  std::string Text() const;

  // The text form of entries.
  static std::string TextOf(const std::vector<OnlineEntry>& entries);

 private:
  // OnlineListMutex: guards entries_ (and with it the logged-in count, which
  // is its size). Held only for the change or the read itself.
  mutable Mutex OnlineListMutex;
  std::vector<OnlineEntry> entries_ GUARDED_BY(OnlineListMutex);
};

}  // namespace zel
