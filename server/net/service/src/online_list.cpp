// The OnlineList: see online_list.h.
#include "zel/net/online_list.h"

#include <algorithm>

namespace zel {

// Appends without testing the limit or the name; TryAdd does both.
void OnlineList::Add(const OnlineEntry& entry) {
  MutexLock lock(OnlineListMutex);
  entries_.push_back(entry);
}

// Tests and entry share one lock, so two logins cannot both take the last place or the same name.
// Full comes first: with maxcon 2 and two entries the answer is kFull even for a name already
// online.
OnlineList::AddResult OnlineList::TryAdd(const OnlineEntry& entry, int maxcon) {
  MutexLock lock(OnlineListMutex);
  if (static_cast<int>(entries_.size()) >= maxcon) return AddResult::kFull;
  if (std::any_of(entries_.begin(), entries_.end(),
                  [&entry](const OnlineEntry& e) { return e.user == entry.user; }))
    return AddResult::kUserOnline;
  entries_.push_back(entry);
  return AddResult::kAdded;
}

// False when no entry has this socket, so a second removal is harmless.
bool OnlineList::RemoveBySocket(int socket) {
  MutexLock lock(OnlineListMutex);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [socket](const OnlineEntry& e) { return e.socket == socket; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

bool OnlineList::HasUser(const std::string& user) const {
  MutexLock lock(OnlineListMutex);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&user](const OnlineEntry& e) { return e.user == user; });
}

int OnlineList::Count() const {
  MutexLock lock(OnlineListMutex);
  return static_cast<int>(entries_.size());
}

// Returns a copy, which callers can walk without the lock while logins go on.
std::vector<OnlineEntry> OnlineList::Entries() const {
  MutexLock lock(OnlineListMutex);
  return entries_;
}

std::string OnlineList::Text() const { return TextOf(Entries()); }

std::string OnlineList::TextOf(const std::vector<OnlineEntry>& entries) {
  std::string text;
  for (const OnlineEntry& e : entries)
    text += e.address + "|" + e.user + "|" + std::to_string(e.socket) + ";";
  return text;
}

}  // namespace zel
