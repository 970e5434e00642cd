// Interrupting a call's socket waits: see interrupter.h.
#include "zel/client/interrupter.h"

#include <sys/socket.h>

namespace zel::client {

void Interrupter::Add(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fds_.insert(fd);
  // Catches a descriptor added after Interrupt() has run; without this its waits would go on.
  if (interrupted_) ::shutdown(fd, SHUT_RDWR);
}

void Interrupter::Remove(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Must come before close(): the system can reuse the number, and Interrupt() would then shut
  // down an unrelated socket.
  fds_.erase(fd);
}

void Interrupter::Interrupt() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
}

void Interrupter::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = false;
}

}  // namespace zel::client
