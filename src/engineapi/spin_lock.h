#pragma once
// The lock of every small shared object of the native libraries: one word taken by an
// interlocked exchange, waiting by giving up the time slice. Not re-entrant.

#include "platform/interlocked.h"
#include "platform/sleep.h"

namespace engineapi {

class SpinLock {
 public:
  void Acquire() {
    while (platform::interlocked_exchange(word_, 1) != 0) {
      do platform::sleep_ms(0);
      while (word_.load(std::memory_order_relaxed) != 0);
    }
  }
  // One try, without waiting: true when it took the lock.
  bool TryAcquire() { return platform::interlocked_exchange(word_, 1) == 0; }
  void Release() { platform::interlocked_exchange(word_, 0); }
  // Releases the lock at `lock`; the form a scope guard calls.
  static void Release(SpinLock* lock) { lock->Release(); }
  bool IsHeld() const { return word_.load(std::memory_order_relaxed) != 0; }

 private:
  platform::InterlockedWord word_{0};
};

class SpinLockGuard {
 public:
  explicit SpinLockGuard(SpinLock& lock) : lock_(lock) { lock_.Acquire(); }
  ~SpinLockGuard() { SpinLock::Release(&lock_); }
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;

 private:
  SpinLock& lock_;
};

}  // namespace engineapi
