// The search thread stores while the service thread probes and refreshes generations: the
// table's words are shared without a lock, so this must be free of data races, and a probe must
// never undo or tear a store.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// The prober probes one key without pause while the storer deepens that key's entry round by
// round, each round with its own move, bounds and depths; after every store the prober is
// parked and the whole entry must be that store's. A probe that wrote back the entry it had
// loaded before the store would bring the previous round back.
TEST(HashConcurrency, AProbeNeitherUndoesNorTearsAStore) {
  ComputeHashSizes(0);
  ASSERT_TRUE(AllocMainHash());
  ClearMainHash();
  HashGeneration = 5;
  BuildAgeTable();
  constexpr int KEYS = 64, ROUNDS = 100;  // rounds are depths: each store deepens the entry
  const auto keyOf = [](int k) { return std::uint64_t(k + 1) << 32 | std::uint32_t(k * BUCKET_ENTRIES); };

  enum Phase { RUN, PARK, PARKED, DONE };
  std::atomic<int> phase{PARKED};
  std::atomic<int> target{0};
  std::atomic<std::uint32_t> probes{0};
  std::thread prober([&] {
    for (;;) {
      const int now = phase.load(std::memory_order_acquire);
      if (now == DONE) return;
      if (now == PARK) phase.store(PARKED, std::memory_order_release);
      if (now != RUN) {
        std::this_thread::yield();
        continue;
      }
      ProbeHash(keyOf(target.load(std::memory_order_relaxed)));
      probes.fetch_add(1, std::memory_order_relaxed);
    }
  });
  struct Joins {
    std::atomic<int>& phase;
    std::thread& thread;
    ~Joins() {
      phase.store(DONE, std::memory_order_release);
      thread.join();
    }
  } joins{phase, prober};
  // A watchdog instead of a hang: the prober must answer within seconds.
  const auto waitFor = [](auto condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
      if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
  };

  PlyRecord record;
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  int undone = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    for (int k = 0; k < KEYS; ++k) {
      target.store(k, std::memory_order_relaxed);
      const std::uint32_t before = probes.load(std::memory_order_relaxed);
      phase.store(RUN, std::memory_order_release);
      // The prober is under way on this key before the store.
      ASSERT_TRUE(waitFor([&] { return probes.load(std::memory_order_relaxed) - before >= 2; }));
      record.key = keyOf(k);
      record.depth = static_cast<std::int8_t>(round);
      record.bestMove = static_cast<EngineMove>((k << 7 | round) + 1);
      const int score = (round % 2 ? -1 : 1) * (k * 100 + round);
      StoreExact(&record, score);
      phase.store(PARK, std::memory_order_release);
      ASSERT_TRUE(waitFor([&] { return phase.load(std::memory_order_acquire) == PARKED; }));

      // Exact at a new depth: both bounds, all four depths, the move; the generation current.
      const auto depth = static_cast<std::int8_t>(round);
      const TranspositionEntry expected = {static_cast<std::uint32_t>(k + 1),
                                           static_cast<std::int16_t>(score),
                                           static_cast<std::int16_t>(score),
                                           depth,
                                           depth,
                                           depth,
                                           depth,
                                           5,
                                           0,
                                           static_cast<std::uint16_t>(record.bestMove)};
      const TranspositionEntry* slot = HashBucket(record.key);
      if (std::memcmp(slot, &expected, sizeof expected) != 0) {
        ADD_FAILURE_AT(__FILE__, __LINE__) << "key " << k << " round " << round << ": entry at depth "
                                           << int(slot->depth) << " with move " << slot->move << " and lower "
                                           << slot->lower << ", not the store's";
        if (++undone == 10) return;
      }
    }
  }
  HashGeneration = 0;
  BuildAgeTable();
}

}  // namespace
}  // namespace zeltomax
