// Defences of the login against guessing and floods.
//
// LoginThrottle counts failed logins per client address and per user name.
// Up to freeFailures failures cost nothing; each further one delays the next
// attempt of that address or name, starting at delayMs and doubling up to
// kMaxLoginDelayMs; from lockFailures failures on, attempts are refused
// without their password being checked. A failure is forgotten lockSeconds
// after the last one of its address or name, and a successful login clears
// its address's and its name's count.
//
// Settings (section "global" of zel.ini), with their defaults:
//   loginfreefails=5    failures before the delay begins
//   logindelayms=500    the first delay in milliseconds (0 turns delays off)
//   loginlockfails=20   failures from which attempts are refused (0: never)
//   loginlocksecs=300   seconds a failure is remembered
//
// RefusalLog keeps the server log small under a flood of refused
// connections: it lets one line through per key (a client address) and
// minute, and counts the rest.
//
// Both are safe for concurrent use.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "zel/catalogue/home.h"
#include "zel/mutex.h"

namespace zel {

inline constexpr int kMaxLoginDelayMs = 5000;

struct LoginThrottleConfig {
  int freeFailures = 5;
  int delayMs = 500;
  int lockFailures = 20;
  int lockSeconds = 300;
};

// The settings above from the settings file of home (out-of-range values
// moved into range).
LoginThrottleConfig ReadLoginThrottleConfig(const Home& home);

// Milliseconds of a steady clock; replaceable in tests.
using MsClock = std::function<long long()>;
long long SteadyNowMs();

class LoginThrottle {
 public:
  explicit LoginThrottle(LoginThrottleConfig config = {}, MsClock clock = SteadyNowMs);

  struct Verdict {
    bool refused = false;  // locked: refuse without checking the password
    int delayMs = 0;       // wait this long before checking it
  };
  Verdict Check(const std::string& address, const std::string& name) EXCLUDES(mutex_);
  void Failed(const std::string& address, const std::string& name) EXCLUDES(mutex_);
  void Succeeded(const std::string& address, const std::string& name) EXCLUDES(mutex_);

 private:
  struct Count {
    int failures = 0;
    long long lastMs = 0;
  };
  int FailuresOf(const std::string& key, long long now) REQUIRES(mutex_);
  void Prune(long long now) REQUIRES(mutex_);

  const LoginThrottleConfig config_;
  const MsClock clock_;
  Mutex mutex_;
  std::map<std::string, Count> counts_ GUARDED_BY(mutex_);  // "a" address or "n" name
};

class RefusalLog {
 public:
  explicit RefusalLog(MsClock clock = SteadyNowMs) : clock_(std::move(clock)) {}
  // One more refusal of key. True when a line is due now; unlogged then
  // receives the number of refusals of key since its last line that were
  // not logged.
  bool Note(const std::string& key, int* unlogged) EXCLUDES(mutex_);

 private:
  struct Entry {
    long long lineMs = 0;
    int unlogged = 0;
  };
  const MsClock clock_;
  Mutex mutex_;
  std::map<std::string, Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace zel
