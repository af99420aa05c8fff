// The search thread stores while the service thread probes and refreshes generations: the
// table's words are shared without a lock, so this must be free of data races.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "nativeengine/hash_tables.h"

namespace zeltomax {
namespace {

TEST(HashConcurrency, ProbesRaceStoresWithoutADataRace) {
  ComputeHashSizes(0);
  ASSERT_TRUE(AllocMainHash());
  ClearMainHash();
  BuildAgeTable();
  constexpr int KEYS = 4096, ROUNDS = 20;
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> probes{0};
  std::thread prober([&] {
    while (!done.load(std::memory_order_relaxed))
      for (std::uint64_t k = 0; k < KEYS; ++k) probes += ProbeHash(k << 32 | k).move != 0 ? 1 : 0;
  });
  PlyRecord record;
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  for (int round = 0; round < ROUNDS; ++round) {
    for (std::uint64_t k = 0; k < KEYS; ++k) {
      record.key = k << 32 | k;
      record.depth = static_cast<std::int8_t>(round);
      record.bestMove = static_cast<EngineMove>(k + 1);
      StoreExact(&record, round);
    }
  }
  done = true;
  prober.join();
  for (std::uint64_t k = 0; k < KEYS; ++k) EXPECT_EQ(ProbeHash(k << 32 | k).move, k + 1) << k;
  FreeMainHash();
}

}  // namespace
}  // namespace zeltomax
