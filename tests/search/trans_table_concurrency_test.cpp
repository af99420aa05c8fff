// Search threads share the table without locks: concurrent stores and probes must stay
// well-defined (ThreadSanitizer runs this) and never pair a key with another key's move.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "search/trans_table.h"

namespace zelto {
namespace {

// The move each key is stored with: a reader must never see it beside another key.
Move move_of(Key key) {
  const auto h = static_cast<std::uint32_t>(key >> 32);
  return make_move(static_cast<Square>(h & 63), static_cast<Square>((h >> 6) & 63), (h >> 12) & 3);
}

TEST(TransTableConcurrency, ThreadsStoreAndProbeOneSmallTable) {
  TransTable tt;
  tt.resize(2);
  constexpr int THREADS = 4;
  constexpr int OPERATIONS = 100000;
  // Few buckets and few keys, so that threads keep colliding on the same entries.
  constexpr std::uint64_t BUCKETS = 64;
  std::atomic<int> wrongMoves{0}, hits{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      std::uint64_t state = 0x9e3779b97f4a7c15ULL * (t + 1);
      TTEntry e;
      for (int i = 0; i < OPERATIONS; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::uint64_t r = state >> 16;
        const Key key = ((r % 997 + 1) << 32) | ((r >> 20) % BUCKETS) * TT_WAYS;
        if (r & 1) {
          tt.store(key, move_of(key), static_cast<std::int16_t>(r), static_cast<std::int16_t>(r >> 16), 1, 1,
                   static_cast<std::int8_t>(r % 20), BOUND_LOWER);
        } else if (tt.probe(key, e)) {
          hits.fetch_add(1, std::memory_order_relaxed);
          if (e.move() != move_of(key)) wrongMoves.fetch_add(1, std::memory_order_relaxed);
        }
        if (t == 0 && i % 10000 == 0) tt.hashfull();
      }
    });
  for (std::thread& thread : threads) thread.join();

  EXPECT_GT(hits.load(), 0);
  EXPECT_EQ(wrongMoves.load(), 0);
}

}  // namespace
}  // namespace zelto
