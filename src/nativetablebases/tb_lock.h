#pragma once
// The spin locks of the tablebase reader: a word taken by an interlocked exchange, waiting by
// giving up the time slice. Not re-entrant.

#include "platform/interlocked.h"
#include "platform/sleep.h"

namespace nativetablebases {

inline void AcquireTbLock(platform::InterlockedWord& word) {
  while (platform::interlocked_exchange(word, 1) != 0) {
    do platform::sleep_ms(0);
    while (word.load(std::memory_order_relaxed) != 0);
  }
}

inline void ReleaseTbLock(platform::InterlockedWord& word) { platform::interlocked_exchange(word, 0); }

class TbLockGuard {
 public:
  explicit TbLockGuard(platform::InterlockedWord& word) : word_(word) { AcquireTbLock(word_); }
  ~TbLockGuard() { ReleaseTbLock(word_); }
  TbLockGuard(const TbLockGuard&) = delete;
  TbLockGuard& operator=(const TbLockGuard&) = delete;

 private:
  platform::InterlockedWord& word_;
};

}  // namespace nativetablebases
