// The bounded counting semaphore: see counting_semaphore.h.
#include "zel/engine/counting_semaphore.h"

namespace zel {

bool CountingSemaphore::Release(int n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Comparing against max_ - n keeps the sum from overflowing. With a maximum of 5 and a count
    // of 4, n = 2 gives 4 > 3, so the count stays as it was.
    if (n < 0 || count_ > max_ - n) return false;
    count_ += n;
  }
  // Called after the lock is gone so that woken threads need not wait for it; n units may admit
  // several waiters.
  cv_.notify_all();
  return true;
}

void CountingSemaphore::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

bool CountingSemaphore::TryAcquireFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

int CountingSemaphore::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

}  // namespace zel
