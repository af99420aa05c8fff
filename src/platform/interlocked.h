#pragma once
// Interlocked operations on 32-bit words shared between a host's threads and a
// library's own threads (busy flags, share counts, lock words).

#include <atomic>
#include <cstdint>

namespace platform {

using InterlockedWord = std::atomic<std::int32_t>;

// Stores `value` and returns the previous contents, as one atomic step.
inline std::int32_t interlocked_exchange(InterlockedWord& word, std::int32_t value) {
  return word.exchange(value, std::memory_order_acq_rel);
}

// Stores `value` when the word holds `comparand`; returns what it held before, as one atomic step.
inline std::int32_t interlocked_compare_exchange(InterlockedWord& word, std::int32_t value, std::int32_t comparand) {
  word.compare_exchange_strong(comparand, value, std::memory_order_acq_rel);
  return comparand;
}

// Return the new value, as the platform's own calls do.
inline std::int32_t interlocked_increment(InterlockedWord& word) {
  return word.fetch_add(1, std::memory_order_acq_rel) + 1;
}
inline std::int32_t interlocked_decrement(InterlockedWord& word) {
  return word.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

// A plain read of a polled word; relaxed is enough because every decision that
// matters is taken again with an exchange.
inline std::int32_t read_word(const InterlockedWord& word) { return word.load(std::memory_order_acquire); }

}  // namespace platform
