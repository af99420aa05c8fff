// Hash table sizes, the segment layout, the spill past the last bucket, the victim rule, every
// store kind, the pawn table and allocation failures.

#include "nativeengine/hash_tables.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core_fixture.h"
#include "nativeengine/engine_setup.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/position_keys.h"
#include "platform/aligned_memory.h"
#include "platform/system_version.h"

namespace zeltomax {
namespace {

constexpr std::size_t MB = std::size_t{1} << 20;

class HashTables : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartCore();
    HashGeneration = 0;
    BuildAgeTable();
  }
  void TearDown() override {
    ComputeHashSizes(0);
    ASSERT_TRUE(AllocPawnHash());
    ASSERT_TRUE(AllocMainHash());
    ClearMainHash();
    HashGeneration = 0;
    BuildAgeTable();
  }
  static void UseMainTable(std::size_t bytes) {
    MainHashBytes = bytes;
    ASSERT_TRUE(AllocMainHash());
    ClearMainHash();
  }
  // A record that stores under `key` at `depth` with best move `move` and hash flags `flags`.
  static PlyRecord Record(std::uint64_t key, int depth, EngineMove move = 0, std::uint8_t flags = 0) {
    PlyRecord record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = key;
    record.depth = static_cast<std::int8_t>(depth);
    record.bestMove = move;
    record.hashFlags = flags;
    return record;
  }
};

TEST_F(HashTables, SizesFromTheRequestedKilobytes) {
  const struct {
    std::int64_t kilobytes;
    std::size_t pawnMB, mainMB;
  } cases[] = {
      {5120, 1, 4},         {65536, 4, 60},        {1048576, 32, 992},   // the worked examples
      {-1, 1, 4},           {0, 1, 4},             {100, 1, 4},          // below the smallest
      {6144, 2, 4},         {12288, 4, 8},         {16384, 4, 12},       {100000, 8, 88},
      {262144, 16, 240},    {524288, 32, 480},     {0x108000, 32, 1024}, {0x7fffffff, 32, 1024},
  };
  for (const auto& c : cases) {
    ComputeHashSizes(c.kilobytes);
    EXPECT_EQ(PawnHashBytes, c.pawnMB * MB) << c.kilobytes;
    EXPECT_EQ(MainHashBytes, c.mainMB * MB) << c.kilobytes;
    EXPECT_EQ(PawnHashMask, PawnHashBytes / 32 - 1) << c.kilobytes;
  }
}

TEST_F(HashTables, OlderSystemsCapTheMainTableAt252MB) {
  const platform::PlatformId previous = platform::set_platform_id(platform::PlatformId::Windows);
  ComputeHashSizes(524288);
  EXPECT_EQ(MainHashBytes, 252 * MB);
  ComputeHashSizes(262144);
  EXPECT_EQ(MainHashBytes, 240 * MB);  // below the cap
  platform::set_platform_id(previous);
  ComputeHashSizes(524288);
  EXPECT_EQ(MainHashBytes, 480 * MB);
}

TEST_F(HashTables, TwelveMegabytesRepeatTheirThreeSegments) {
  UseMainTable(12 * MB);
  const TranspositionEntry* base = HashBucket(0);
  constexpr std::size_t SEGMENT_ENTRIES = 4 * MB / sizeof(TranspositionEntry);
  for (std::uint64_t k = 0; k < 256; ++k) {
    EXPECT_EQ(HashBucket(k << 24), base + (k % 3) * SEGMENT_ENTRIES) << k;
    EXPECT_EQ(HashBucket(k << 24 | 0x3ffff), base + (k % 3) * SEGMENT_ENTRIES + 0x3ffff) << k;
  }
  // Bits 18-23 of the low word and the high word do not move the bucket.
  EXPECT_EQ(HashBucket(0xdeadbeef00fc0005ULL), base + 5);
}

TEST_F(HashTables, ClearedEntriesAndTheSpillSayNothing) {
  UseMainTable(12 * MB);
  // The last segment's last bucket reaches three entries past the table: they read as cleared.
  TranspositionEntry* last = HashBucket(0x02ffffffULL);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(last[i].lower, NO_LOWER_BOUND);
    EXPECT_EQ(last[i].upper, NO_UPPER_BOUND);
    EXPECT_EQ(last[i].lowerDepth, NO_DEPTH);
    EXPECT_EQ(last[i].depth, NO_DEPTH);
  }
  for (std::uint64_t key : {0x02ffffffULL, 0x00000000ULL, 0x00012345ULL}) {
    const HashResult hit = ProbeHash(key);  // high word 0 matches a cleared entry
    EXPECT_EQ(hit.lower, NO_LOWER_BOUND);
    EXPECT_EQ(hit.upper, NO_UPPER_BOUND);
    EXPECT_EQ(hit.lowerDepth, NO_DEPTH);
    EXPECT_EQ(hit.upperDepth, NO_DEPTH);
    EXPECT_EQ(hit.move, 0);
  }
  const HashResult miss = ProbeHash(0x1234567800000000ULL);
  EXPECT_EQ(miss.lowerDepth, RESULT_NOT_FOUND_DEPTH);
  EXPECT_EQ(miss.upperDepth, RESULT_NOT_FOUND_DEPTH);
  EXPECT_EQ(miss.move, 0);
  EXPECT_EQ(miss.flags, 0);
}

// Every bucket of a 12 MB table, the spill of the last one included, stores and probes inside
// the block (the sanitizer trees check every access).
TEST_F(HashTables, EveryBucketOfATwelveMegabyteTable) {
  UseMainTable(12 * MB);
  for (std::uint64_t segment = 0; segment < 3; ++segment) {
    for (std::uint64_t place = 0; place <= 0x3ffff; ++place) {
      const std::uint64_t key = (segment << 24 | place) | (0x9e3779b9ULL ^ place) << 32;
      const PlyRecord record = Record(key, 6, 0x0c20);
      StoreExact(&record, 17);
      const HashResult hit = ProbeHash(key);
      ASSERT_EQ(hit.lower, 17) << segment << " " << place;
      ASSERT_EQ(hit.move, 0x0c20);
    }
  }
}

TEST_F(HashTables, VictimIsTheOldestShallowestEntry) {
  UseMainTable(4 * MB);
  const std::uint64_t low = 0x1000;
  TranspositionEntry* bucket = HashBucket(low);
  // A deep current entry stays while an empty one (depth -64) is replaced.
  bucket[0] = CLEARED_ENTRY;
  bucket[0].check = 7;
  bucket[0].depth = 40;
  const PlyRecord record = Record(low | 9ULL << 32, 2);
  StoreLower(&record, 5);
  EXPECT_EQ(bucket[0].check, 7u);
  EXPECT_EQ(bucket[1].check, 9u);
  // Equal values: the earlier entry goes.
  for (int i = 0; i < 4; ++i) {
    bucket[i] = CLEARED_ENTRY;
    bucket[i].check = 100 + i;
    bucket[i].depth = 10;
  }
  const PlyRecord second = Record(low | 200ULL << 32, 2);
  StoreLower(&second, 5);
  EXPECT_EQ(bucket[0].check, 200u);
  // Age counts against depth: four generations older (age 16) beats ten plies shallower.
  HashGeneration = 4;
  BuildAgeTable();
  EXPECT_EQ(AgeTable[0], 16);
  EXPECT_EQ(AgeTable[4], 0);
  EXPECT_EQ(AgeTable[5], 28);
  for (int i = 0; i < 4; ++i) {
    bucket[i] = CLEARED_ENTRY;
    bucket[i].check = 300 + i;
    bucket[i].generation = 4;
    bucket[i].depth = 0;
  }
  bucket[2].generation = 0;
  bucket[2].depth = 10;  // 16 - 10 = 6 > 0 - 0
  const PlyRecord third = Record(low | 400ULL << 32, 2);
  StoreLower(&third, 5);
  EXPECT_EQ(bucket[2].check, 400u);
  EXPECT_EQ(bucket[2].generation, 4);
}

TEST_F(HashTables, NewEntriesOfEveryStoreKind) {
  UseMainTable(4 * MB);
  using Store = void (*)(const PlyRecord*, int);
  const struct {
    Store store;
    TranspositionEntry expected;  // check 0x55 everywhere; depth 6; score 33; move 0x1234; record flags 0x20
  } cases[] = {
      {StoreLowerWithMove, {0x55, 33, NO_UPPER_BOUND, 6, NO_DEPTH, 6, 6, 3, 0, 0x1234}},
      {StoreLower, {0x55, 33, NO_UPPER_BOUND, 6, NO_DEPTH, 6, 6, 3, 0, 0}},
      {StoreUpperWithFlags, {0x55, NO_LOWER_BOUND, 33, NO_DEPTH, 6, 6, NO_DEPTH, 3, 0x20, 0}},
      {StoreExact, {0x55, 33, 33, 6, 6, 6, 6, 3, 0, 0x1234}},
      {StoreUpper, {0x55, NO_LOWER_BOUND, 33, NO_DEPTH, 6, 6, NO_DEPTH, 3, 0, 0}},
  };
  HashGeneration = 3;
  for (const auto& c : cases) {
    ClearMainHash();
    const PlyRecord record = Record(0x55ULL << 32 | 0x777, 6, 0x51234, 0x20);
    c.store(&record, 33);
    const TranspositionEntry& e = *HashBucket(0x777);
    EXPECT_EQ(std::memcmp(&e, &c.expected, sizeof e), 0)
        << e.lower << " " << e.upper << " " << int(e.lowerDepth) << " " << int(e.upperDepth) << " " << int(e.depth)
        << " " << int(e.moveDepth) << " " << int(e.generation) << " " << int(e.flags) << " " << e.move;
  }
}

TEST_F(HashTables, UpdatesOfAMatchingEntry) {
  UseMainTable(4 * MB);
  const std::uint64_t key = 0x66ULL << 32 | 0x888;
  const TranspositionEntry start = {0x66, 10, 50, 8, 8, 8, 8, 1, 0x20, 0x0111};
  TranspositionEntry* slot = HashBucket(key);
  using Store = void (*)(const PlyRecord*, int);
  const struct {
    Store store;
    int depth;
    TranspositionEntry expected;  // score 40, move 0x0222, record flags 0x04, generation 2
  } cases[] = {
      // Shallower: only the depth key stays, the bounds and move keep theirs.
      {StoreLowerWithMove, 4, {0x66, 10, 50, 8, 8, 8, 8, 2, 0, 0x0111}},
      {StoreLowerWithMove, 8, {0x66, 40, 50, 8, 8, 8, 8, 2, 0, 0x0222}},
      {StoreLower, 12, {0x66, 40, 50, 12, 8, 12, 8, 2, 0x20, 0x0111}},
      {StoreUpperWithFlags, 4, {0x66, 10, 50, 8, 8, 8, 8, 2, 0x04, 0x0111}},
      {StoreUpperWithFlags, 9, {0x66, 10, 40, 8, 9, 9, 8, 2, 0x04, 0x0111}},
      {StoreExact, 4, {0x66, 10, 50, 8, 8, 8, 4, 2, 0x20, 0x0222}},
      {StoreExact, 8, {0x66, 40, 40, 8, 8, 8, 8, 2, 0x20, 0x0222}},
      {StoreUpper, 9, {0x66, 10, 40, 8, 9, 9, 8, 2, 0x20, 0x0111}},
  };
  HashGeneration = 2;
  for (const auto& c : cases) {
    ClearMainHash();
    *slot = start;
    const PlyRecord record = Record(key, c.depth, 0x0222, 0x04);
    c.store(&record, 40);
    EXPECT_EQ(std::memcmp(slot, &c.expected, sizeof *slot), 0)
        << c.depth << ": " << slot->lower << " " << slot->upper << " " << int(slot->lowerDepth) << " "
        << int(slot->upperDepth) << " " << int(slot->depth) << " " << int(slot->moveDepth) << " "
        << int(slot->generation) << " " << int(slot->flags) << " " << slot->move;
  }
}

TEST_F(HashTables, ExclusionStoresUseTheExclusionKey) {
  UseMainTable(4 * MB);
  PlyRecord record = Record(0x77ULL << 32 | 0x999, 6, 0x0444);
  record.hashMove = static_cast<std::uint16_t>(test::Mv("e2e4"));
  const std::uint64_t exclusion = record.key ^ ExclusionKeys.from[test::Sq("e2")] ^ ExclusionKeys.to[test::Sq("e4")];
  EXPECT_EQ(ExclusionKey(&record), exclusion);
  StoreExclusionLowerWithMove(&record, 12);
  HashResult hit = ProbeHash(exclusion);
  EXPECT_EQ(hit.lower, 12);
  EXPECT_EQ(hit.move, 0x0444);
  EXPECT_EQ(ProbeHash(record.key).lowerDepth, RESULT_NOT_FOUND_DEPTH);
  // The flags survive the exclusion store with a move.
  HashBucket(exclusion)[0].flags = 0x20;
  record.depth = 7;
  StoreExclusionLowerWithMove(&record, 13);
  hit = ProbeHash(exclusion);
  EXPECT_EQ(hit.flags, 0x20);
  EXPECT_EQ(hit.lower, 13);
  StoreExclusionLower(&record, 14);
  EXPECT_EQ(ProbeHash(exclusion).lower, 14);
}

TEST_F(HashTables, ProbeHitsRefreshTheGenerationAndRootStoresKeepIt) {
  UseMainTable(4 * MB);
  HashGeneration = 2;
  const PlyRecord record = Record(0x88ULL << 32 | 0xaaa, 6, 0x0333);
  StoreExact(&record, 5);
  HashGeneration = 6;
  const HashResult hit = ProbeHash(record.key);
  EXPECT_EQ(hit.move, 0x0333);
  EXPECT_EQ(HashBucket(record.key)->generation, 6);
  // A new root entry: both bounds, all depths, the move, the current generation.
  PlyRecord root = Record(0x99ULL << 32 | 0xbbb, 20);
  StoreRootHash(&root, 0x0555, -7);
  const TranspositionEntry expected = {0x99, -7, -7, 20, 20, 20, 20, 6, 0, 0x0555};
  EXPECT_EQ(std::memcmp(HashBucket(root.key), &expected, sizeof expected), 0);
  // A matching one keeps its generation and flags.
  HashBucket(root.key)->flags = 0x20;
  HashGeneration = 7;
  root.depth = 22;
  StoreRootHash(&root, 0x0666, 9);
  const TranspositionEntry updated = {0x99, 9, 9, 22, 22, 22, 22, 6, 0x20, 0x0666};
  EXPECT_EQ(std::memcmp(HashBucket(root.key), &updated, sizeof updated), 0);
}

TEST_F(HashTables, PawnTableIndexAndClear) {
  PawnHashBytes = 2 * MB;
  ASSERT_TRUE(AllocPawnHash());
  EXPECT_EQ(PawnHashMask, 2 * MB / 32 - 1);
  PawnHashEntry* first = PawnHashSlot(0);
  EXPECT_EQ(first->check, PAWN_HASH_FIRST_CHECK);
  EXPECT_EQ(first[1].check, 0u);
  EXPECT_EQ(PawnHashSlot(0xffffffff00000001ULL), first + 1);
  EXPECT_EQ(PawnHashSlot(0x12345678ULL), first + (0x12345678u & PawnHashMask));
  first[5].check = 9;
  ClearPawnHash();
  EXPECT_EQ(first[5].check, 0u);
  // A size that is no power of two is rounded down.
  PawnHashBytes = 3 * MB;
  ASSERT_TRUE(AllocPawnHash());
  EXPECT_EQ(PawnHashBytes, 2 * MB);
}

std::size_t refuseAbove = 0;
void* RefusingAllocator(std::size_t bytes) { return bytes > refuseAbove ? nullptr : std::calloc(1, bytes); }

TEST_F(HashTables, FailedAllocationsFallBackOrReport) {
  // The main table steps down 4 MB at a time.
  MainHashBytes = 16 * MB;
  refuseAbove = 9 * MB;
  platform::RawAllocator previous = platform::set_raw_allocator(RefusingAllocator);
  EXPECT_TRUE(AllocMainHash());
  EXPECT_EQ(MainHashBytes, 8 * MB);
  refuseAbove = 1 * MB;
  EXPECT_FALSE(AllocMainHash());
  EXPECT_FALSE(AllocPawnHash());
  // The start-up reports the failure but sets up the stack all the same.
  refuseAbove = 2 * MB;
  ComputeHashSizes(65536);  // pawn 4 MB
  EXPECT_FALSE(InitEngineTables());
  EXPECT_NE(MainSearchContext.root, nullptr);
  platform::set_raw_allocator(previous);
  EXPECT_EQ(ProbeHash(0x1234ULL << 32).lowerDepth, RESULT_NOT_FOUND_DEPTH);  // no table: nothing found
  ComputeHashSizes(0);
  EXPECT_TRUE(InitEngineTables());
}

}  // namespace
}  // namespace zeltomax
