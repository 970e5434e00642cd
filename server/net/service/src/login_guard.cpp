// Login throttling and the refusal log: see login_guard.h.
#include "zel/net/login_guard.h"

#include <algorithm>
#include <time.h>

#include "zel/profile.h"

namespace zel {
namespace {

// Past this many remembered addresses and names, expired ones are dropped
// first; a key that still finds no room is not counted.
constexpr std::size_t kMaxCounts = 4096;
constexpr std::size_t kMaxRefusalKeys = 4096;
constexpr long long kRefusalLineMs = 60000;

}  // namespace

long long SteadyNowMs() {
  // (<chrono> is avoided: its C++20 part holds a literal that the GBK
  // execution character set cannot encode.)
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example 12 s and 345678901 ns give 12345 ms.
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

LoginThrottleConfig ReadLoginThrottleConfig(const Home& home) {
  Profile settings;
  settings.Load(home.SettingsFile());
  auto get = [&settings](const char* key, int def) { return settings.GetInt("global", key, def); };
  LoginThrottleConfig c;
  // A value of 0 for lockFailures or delayMs switches that measure off in Check. lockSeconds is at
  // least 1, since with 0 a count would expire at once.
  c.freeFailures = std::clamp(get("loginfreefails", c.freeFailures), 0, 1000000);
  c.delayMs = std::clamp(get("logindelayms", c.delayMs), 0, kMaxLoginDelayMs);
  c.lockFailures = std::clamp(get("loginlockfails", c.lockFailures), 0, 1000000);
  c.lockSeconds = std::clamp(get("loginlocksecs", c.lockSeconds), 1, 86400);
  return c;
}

// ---- LoginThrottle --------------------------------------------------------------

LoginThrottle::LoginThrottle(LoginThrottleConfig config, MsClock clock)
    : config_(config), clock_(std::move(clock)) {}

// Expects mutex_ to be held. A count expires lockSeconds after its last failure, not its first,
// and is erased when found expired.
int LoginThrottle::FailuresOf(const std::string& key, long long now) {
  auto it = counts_.find(key);
  if (it == counts_.end()) return 0;
  if (now - it->second.lastMs >= config_.lockSeconds * 1000LL) {
    counts_.erase(it);
    return 0;
  }
  return it->second.failures;
}

LoginThrottle::Verdict LoginThrottle::Check(const std::string& address, const std::string& name) {
  MutexLock lock(mutex_);
  const long long now = clock_();
  // The prefixes keep an address and a name with the same text apart in the one map. The higher of
  // the two counts decides.
  const int n = std::max(FailuresOf("a" + address, now), FailuresOf("n" + name, now));
  Verdict v;
  if (config_.lockFailures > 0 && n >= config_.lockFailures) {
    v.refused = true;
  } else if (config_.delayMs > 0 && n >= config_.freeFailures) {
    long long d = config_.delayMs;
    // With freeFailures 3 and delayMs 500, 3 failures give 500 ms, 4 give 1000 and 5 give 2000.
    // Doubling stops at kMaxLoginDelayMs, so a high count cannot overflow d.
    for (int i = config_.freeFailures; i < n && d < kMaxLoginDelayMs; ++i) d *= 2;
    v.delayMs = static_cast<int>(std::min<long long>(d, kMaxLoginDelayMs));
  }
  return v;
}

void LoginThrottle::Prune(long long now) {
  for (auto it = counts_.begin(); it != counts_.end();) {
    if (now - it->second.lastMs >= config_.lockSeconds * 1000LL)
      it = counts_.erase(it);
    else
      ++it;
  }
}

void LoginThrottle::Failed(const std::string& address, const std::string& name) {
  MutexLock lock(mutex_);
  const long long now = clock_();
  for (const std::string& key : {"a" + address, "n" + name}) {
    FailuresOf(key, now);  // an expired count starts over
    // A key already in the map is counted even when the map is full. The scan of the whole map
    // runs only for a new key that finds no room.
    if (counts_.size() >= kMaxCounts && !counts_.count(key)) Prune(now);
    if (counts_.size() >= kMaxCounts && !counts_.count(key)) continue;
    Count& c = counts_[key];
    c.failures += 1;
    c.lastMs = now;
  }
}

void LoginThrottle::Succeeded(const std::string& address, const std::string& name) {
  MutexLock lock(mutex_);
  counts_.erase("a" + address);
  counts_.erase("n" + name);
}

// ---- RefusalLog -------------------------------------------------------------------

bool RefusalLog::Note(const std::string& key, int* unlogged) {
  MutexLock lock(mutex_);
  const long long now = clock_();
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= kMaxRefusalKeys) {
      for (auto e = entries_.begin(); e != entries_.end();) {
        // An entry with unlogged refusals stays, or their number would never reach the log.
        if (now - e->second.lineMs >= kRefusalLineMs && e->second.unlogged == 0)
          e = entries_.erase(e);
        else
          ++e;
      }
    }
    if (entries_.size() >= kMaxRefusalKeys) return false;  // counted nowhere, logged nowhere
    entries_[key] = Entry{now, 0};
    if (unlogged) *unlogged = 0;
    return true;
  }
  Entry& e = it->second;
  // Refusals of one key at 0, 10, 20 and 70 s: the first returns true with 0 unlogged, the next
  // two are only counted, and the last returns true with 2.
  if (now - e.lineMs < kRefusalLineMs) {
    e.unlogged += 1;
    return false;
  }
  if (unlogged) *unlogged = e.unlogged;
  e.lineMs = now;
  e.unlogged = 0;
  return true;
}

}  // namespace zel
