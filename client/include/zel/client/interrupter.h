// Lets one thread cut short the socket waits of a call running on another:
// the sockets a call waits on are registered while it uses them, and
// Interrupt shuts every registered one down, so that the waiting receive
// or send returns at once with a failure. A socket registered while an
// interrupt is pending is shut down as it joins. Shutting down, never
// closing, keeps the descriptors owned by their users: a number is never
// touched after its owner removed it. Safe for concurrent use.
#pragma once

#include <mutex>
#include <set>

namespace zel::client {

class Interrupter {
 public:
  void Add(int fd);
  void Remove(int fd);
  // Shuts down every registered socket, and the ones added until Reset.
  void Interrupt();
  void Reset();

 private:
  std::mutex mutex_;
  std::set<int> fds_;         // guarded by mutex_
  bool interrupted_ = false;  // guarded by mutex_
};

// Registers fd with an optional Interrupter for the life of the guard.
class InterruptibleFd {
 public:
  InterruptibleFd(Interrupter* i, int fd) : i_(fd >= 0 ? i : nullptr), fd_(fd) {
    if (i_) i_->Add(fd_);
  }
  ~InterruptibleFd() {
    if (i_) i_->Remove(fd_);
  }
  InterruptibleFd(const InterruptibleFd&) = delete;
  InterruptibleFd& operator=(const InterruptibleFd&) = delete;

 private:
  Interrupter* i_;
  int fd_;
};

}  // namespace zel::client
