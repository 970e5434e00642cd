// A counting semaphore with a maximum count, as the Run's GroupReadySignal
// needs: a release that would lift the count above the maximum fails and
// leaves the count unchanged (std::counting_semaphore makes that undefined).
//
// Safe for concurrent use.
#pragma once

// <condition_variable> brings std::chrono's durations; the full <chrono>
// cannot be compiled for the GBK execution character set.
#include <condition_variable>
#include <mutex>

namespace zel {

class CountingSemaphore {
 public:
  CountingSemaphore(int initial, int maximum) : count_(initial), max_(maximum) {}
  CountingSemaphore(const CountingSemaphore&) = delete;
  CountingSemaphore& operator=(const CountingSemaphore&) = delete;

  // Adds n to the count and wakes waiters. False, with the count unchanged,
  // when the count would exceed the maximum.
  bool Release(int n = 1);
  // Waits until the count is positive, then takes one.
  void Acquire();
  // As Acquire, giving up after timeout; true when one was taken.
  bool TryAcquireFor(std::chrono::milliseconds timeout);

  int count() const;
  int maximum() const { return max_; }

 private:
  mutable std::mutex mutex_;  // guards count_
  std::condition_variable cv_;
  int count_;
  const int max_;
};

}  // namespace zel
