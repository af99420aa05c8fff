/*
 * Set stores a signal under the mutex and wakes one waiter, and Wait takes it and clears it.
 */
#include "platform/auto_reset_event.h"

#include <chrono>

namespace platform {

void AutoResetEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_one();
}

AutoResetEvent::WaitResult AutoResetEvent::Wait(std::uint32_t milliseconds) {
  std::unique_lock lock(mutex_);
  // The predicate also catches a signal set before the wait began and ignores spurious wake-ups.
  if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled_; }))
    return WaitResult::TimedOut;
  signalled_ = false;
  return WaitResult::Signalled;
}

}  // namespace platform
