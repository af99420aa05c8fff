#include "search/trans_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/aligned_memory.h"

namespace zelto {
namespace {

// Keys that share the bucket of `index` (a multiple of 4) and differ in their high half.
constexpr Key bucket_key(std::uint32_t high, std::uint64_t index) { return (std::uint64_t{high} << 32) | index; }

struct Stored {
  Move move;
  std::int16_t value, eval;
  std::uint8_t threatWhite, threatBlack;
  std::int8_t depth;
  std::uint8_t flags;
};

void store(TransTable& tt, Key key, const Stored& s) {
  tt.store(key, s.move, s.value, s.eval, s.threatWhite, s.threatBlack, s.depth, s.flags);
}

std::int8_t probed_depth(TransTable& tt, Key key) {
  TTEntry e;
  return tt.probe(key, e) ? e.depth() : std::int8_t{-128};
}

TEST(TransTableSize, EntryCountIsFourTimesThePowerOfTwoBucketsThatFit) {
  struct Case {
    std::int64_t megabytes;
    std::uint64_t entries;
  };
  const Case cases[] = {
      {2, 131072},  // 2^15 buckets
      {32, 2097152},
      {48, 2097152},                     // rounds down to 32 MB
      {1000, std::uint64_t{512} << 16},  // 512 MB worth
      {262144, std::uint64_t{1} << 34},  // the largest "Hash": 2^38 bytes
  };
  for (const Case& c : cases) EXPECT_EQ(tt_entry_count(c.megabytes), c.entries) << c.megabytes << " MB";
}

TEST(TransTableSize, ResizeAlignsBucketsToCacheLinesAndReallocatesOnlyOnChange) {
  TransTable tt;
  tt.resize(2);
  ASSERT_EQ(tt.entryCount(), 131072u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tt.entries()) % 64, 0u);
  const TTEntry* block = tt.entries();
  tt.store(bucket_key(7, 64), make_move(8, 16), 5, 5, 0, 0, 3, BOUND_EXACT);
  tt.newSearch();

  // The same size keeps the block but empties it and restarts the generations.
  tt.resize(3);
  EXPECT_EQ(tt.entries(), block);
  EXPECT_EQ(tt.generation(), 0);
  TTEntry e;
  EXPECT_FALSE(tt.probe(bucket_key(7, 64), e));

  tt.resize(4);
  EXPECT_EQ(tt.entryCount(), 262144u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tt.entries()) % 64, 0u);
}

// Refuses, as a machine without that much memory would, but only the full size of the
// largest "Hash" (2^38 bytes and the 63 spare ones); any other request aborts, so the
// table asks for the whole block at once and nothing else while it keeps the old one.
void* full_size_refusing_allocator(std::size_t bytes) {
  if (bytes != (std::size_t{1} << 38) + 63) std::abort();
  return nullptr;
}

void* failing_allocator(std::size_t) { return nullptr; }

// A size the machine cannot give although its figures promise it: the call says so, and the
// table keeps its old block, emptied as any resize empties it, and goes on working.
TEST(TransTableSize, ASizeThatCannotBeHadKeepsTheOldTable) {
  const platform::FreeMemory plenty{std::uint64_t{1} << 40};
  for (platform::RawAllocator allocator : {full_size_refusing_allocator, failing_allocator}) {
    TransTable tt;
    ASSERT_TRUE(tt.resize(2));
    const TTEntry* block = tt.entries();
    tt.store(bucket_key(7, 64), make_move(8, 16), 5, 5, 0, 0, 3, BOUND_EXACT);
    tt.newSearch();
    const platform::RawAllocator previous = platform::set_raw_allocator(allocator);
    const bool sized = tt.resize(262144, &plenty);
    platform::set_raw_allocator(previous);
    EXPECT_FALSE(sized);
    EXPECT_EQ(tt.entryCount(), 131072u);
    EXPECT_EQ(tt.entries(), block);
    EXPECT_EQ(tt.generation(), 0);
    EXPECT_EQ(probed_depth(tt, bucket_key(7, 64)), -128) << "emptied";
    tt.store(bucket_key(9, 128), make_move(8, 16), 5, 5, 0, 0, 4, BOUND_EXACT);
    EXPECT_EQ(probed_depth(tt, bucket_key(9, 128)), 4) << "still working";
    EXPECT_TRUE(tt.resize(4)) << "a size that can be had still replaces it";
    EXPECT_EQ(tt.entryCount(), 262144u);
  }
}

// Whether a new table fits, from the figures: what the machine has available now, within what
// the process's memory limit leaves it, and the old table it replaces, less a sixteenth kept
// for everything else.
TEST(TransTableSize, ANewTableMustFitInTheMemoryAvailableNow) {
  constexpr std::uint64_t MB = std::uint64_t{1} << 20, GB = std::uint64_t{1} << 30;
  constexpr std::uint64_t NONE = platform::NO_MEMORY_LIMIT;
  struct Case {
    const char* what;
    std::uint64_t bytes, oldBytes;
    platform::FreeMemory memory;  // available, room under the process's limit
    TableRoom room;
  };
  // On a machine of 24 GB unless said otherwise.
  const Case cases[] = {
      {"just under the installed memory", 24100 * MB, 32 * MB, {23 * GB, NONE}, TableRoom::REFUSED},
      {"installed but taken by others", 8 * GB, 32 * MB, {2 * GB, NONE}, TableRoom::REFUSED},
      {"more than the memory", 40 * GB, 32 * MB, {23 * GB, NONE}, TableRoom::REFUSED},
      {"free beside the old table", 16 * GB, 32 * MB, {20 * GB, NONE}, TableRoom::BESIDE_OLD},
      {"a small table on a busy machine", 32 * MB, 0, {100 * MB, NONE}, TableRoom::BESIDE_OLD},
      {"only once the old table is gone", 12 * GB, 8 * GB, {6 * GB, NONE}, TableRoom::IN_PLACE_OF_OLD},
      {"not even then", 14 * GB, 8 * GB, {6 * GB, NONE}, TableRoom::REFUSED},
      {"all that is available, no margin", 6 * GB, 0, {6 * GB, NONE}, TableRoom::REFUSED},
      // The memory a control group leaves the process, as containers set it.
      {"beyond the process's limit", 1 * GB, 32 * MB, {20 * GB, 512 * MB}, TableRoom::REFUSED},
      {"within the process's limit", 256 * MB, 32 * MB, {20 * GB, 512 * MB}, TableRoom::BESIDE_OLD},
      {"within the limit once the old table is gone", 512 * MB, 256 * MB, {20 * GB, 400 * MB},
       TableRoom::IN_PLACE_OF_OLD},
      {"the limit above what the machine has", 8 * GB, 32 * MB, {6 * GB, 64 * GB}, TableRoom::REFUSED},
      {"no room under the limit but the old table's", 16 * MB, 32 * MB, {20 * GB, 0}, TableRoom::IN_PLACE_OF_OLD},
      {"no room under the limit", 2 * MB, 0, {20 * GB, 0}, TableRoom::REFUSED},
  };
  for (const Case& c : cases) EXPECT_EQ(tt_room(c.bytes, c.oldBytes, c.memory), c.room) << c.what;
}

constexpr std::size_t FOUR_MB_BLOCK = (std::size_t{4} << 20) + 63;

void* four_mb_refusing_allocator(std::size_t bytes) { return bytes == FOUR_MB_BLOCK ? nullptr : std::calloc(1, bytes); }

void* aborting_allocator(std::size_t) { std::abort(); }

// With the machine's figures given: 4 MB is more than the 3 MB free but fits once the old 2 MB
// table is gone; with 1 MB free it does not fit at all and nothing is asked for. The old block
// goes first when it must and comes back when the new one fails after all (or, failing that
// too, one bucket serves); whatever the outcome the table is emptied and goes on working.
TEST(TransTableSize, ATableThatFitsOnlyInPlaceOfTheOldOne) {
  constexpr std::uint64_t MB = std::uint64_t{1} << 20;
  struct Case {
    const char* what;
    std::uint64_t available;
    platform::RawAllocator allocator;  // null: the system's
    bool sized;
    std::uint64_t entries;
  };
  const Case cases[] = {
      {"had", 3 * MB, nullptr, true, 262144},
      {"the old size back", 3 * MB, four_mb_refusing_allocator, false, 131072},
      {"one bucket", 3 * MB, failing_allocator, false, 4},
      {"refused before any allocation", 1 * MB, aborting_allocator, false, 131072},
  };
  for (const Case& c : cases) {
    TransTable tt;
    ASSERT_TRUE(tt.resize(2));
    tt.store(bucket_key(7, 64), make_move(8, 16), 5, 5, 0, 0, 3, BOUND_EXACT);
    tt.newSearch();
    const platform::FreeMemory memory{c.available};
    const platform::RawAllocator previous = platform::set_raw_allocator(c.allocator);
    const bool sized = tt.resize(4, &memory);
    platform::set_raw_allocator(previous);
    EXPECT_EQ(sized, c.sized) << c.what;
    EXPECT_EQ(tt.entryCount(), c.entries) << c.what;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tt.entries()) % 64, 0u) << c.what;
    EXPECT_EQ(tt.generation(), 0) << c.what;
    EXPECT_EQ(probed_depth(tt, bucket_key(7, 64)), -128) << c.what << ": emptied";
    tt.store(bucket_key(9, 128), make_move(8, 16), 5, 5, 0, 0, 4, BOUND_EXACT);
    EXPECT_EQ(probed_depth(tt, bucket_key(9, 128)), 4) << c.what << ": still working";
    EXPECT_TRUE(tt.resize(8)) << c.what << ": a size that can be had still replaces it";
    EXPECT_EQ(tt.entryCount(), 524288u) << c.what;
  }
}

class TransTableTest : public ::testing::Test {
 protected:
  void SetUp() override { tt_.resize(2); }
  TransTable tt_;
};

TEST_F(TransTableTest, ProbeReturnsEveryFieldThatWasStored) {
  const Key key = 0x9abcdef012345678;
  const Stored s{make_move(12, 28, MOVE_CAPTURE | MOVE_GOOD_SEE) | (Move{0x55} << 24),
                 -1234,
                 321,
                 255,
                 17,
                 -1,
                 BOUND_LOWER | 0x20 | 0x08};
  store(tt_, key, s);
  TTEntry e;
  ASSERT_TRUE(tt_.probe(key, e));
  EXPECT_EQ(e.key(), 0x9abcdef0u);
  EXPECT_EQ(e.move(), s.move & 0xffffff);  // the ordering key is not kept
  EXPECT_EQ(e.flags(), s.flags);
  EXPECT_EQ(e.bound(), BOUND_LOWER);
  EXPECT_EQ(e.value(), s.value);
  EXPECT_EQ(e.eval(), s.eval);
  EXPECT_EQ(e.threatWhite(), 255);
  EXPECT_EQ(e.threatBlack(), 17);
  EXPECT_EQ(e.depth(), -1);
  EXPECT_EQ(e.generation(), 0);

  // Another key of the same bucket, and the same high half in another bucket, are misses.
  EXPECT_FALSE(tt_.probe(key ^ (std::uint64_t{1} << 40), e));
  EXPECT_FALSE(tt_.probe(key ^ 0x40, e));
}

TEST_F(TransTableTest, EmptyEntryIsNoHitForAKeyWithZeroHighHalf) {
  TTEntry e;
  EXPECT_FALSE(tt_.probe(bucket_key(0, 128), e));
  store(tt_, bucket_key(0, 128), {make_move(1, 2), 0, 0, 1, 1, 0, BOUND_UPPER});
  EXPECT_TRUE(tt_.probe(bucket_key(0, 128), e));
}

TEST_F(TransTableTest, MateValuesRoundTripRelativeToTheNode) {
  struct Case {
    int value, storePly, readPly, read;
  };
  const Case cases[] = {
      {VALUE_MATE - 5, 3, 7, VALUE_MATE - 9},    // mating in 2 plies from the node, found deeper
      {-VALUE_MATE + 4, 2, 1, -VALUE_MATE + 3},  // mated in 2 plies from the node, found shallower
      {31807 - 3, 3, 10, 31807 - 10},            // tablebase win keeps its distance from the node
      {3 - 31808, 3, 0, -31808},
      {VALUE_DECISIVE, 9, 1, VALUE_DECISIVE},  // not beyond the mate range: unchanged
      {-250, 9, 1, -250},
  };
  std::uint32_t high = 1;
  for (const Case& c : cases) {
    const Key key = bucket_key(high++, 256);
    tt_.store(key, MOVE_NONE, static_cast<std::int16_t>(value_to_tt(c.value, c.storePly)), 0, 1, 1, 5, BOUND_EXACT);
    TTEntry e;
    ASSERT_TRUE(tt_.probe(key, e));
    EXPECT_EQ(value_from_tt(e.value(), c.readPly), c.read) << c.value;
  }
}

TEST_F(TransTableTest, ReplacesTheShallowestCurrentEntryFirstOfEqualScores) {
  const std::uint64_t index = 4 * 77;
  const int depths[] = {10, 12, 9, 9};
  for (std::uint32_t i = 0; i < 4; ++i)
    store(tt_, bucket_key(i + 1, index), {0, 0, 0, 1, 1, static_cast<std::int8_t>(depths[i]), BOUND_LOWER});
  store(tt_, bucket_key(99, index), {0, 0, 0, 1, 1, 1, BOUND_LOWER});
  EXPECT_EQ(probed_depth(tt_, bucket_key(3, index)), -128);  // the third went
  EXPECT_EQ(probed_depth(tt_, bucket_key(4, index)), 9);
  EXPECT_EQ(probed_depth(tt_, bucket_key(99, index)), 1);
}

TEST_F(TransTableTest, OlderGenerationsGiveWayBeforeDeeperCurrentEntries) {
  const std::uint64_t index = 4 * 1000;
  // Written in the previous search: depth 12 scores 12, below the current depth 5 (5 + 8).
  store(tt_, bucket_key(1, index), {0, 0, 0, 1, 1, 12, BOUND_LOWER});
  tt_.newSearch();
  for (std::uint32_t i = 2; i <= 4; ++i) store(tt_, bucket_key(i, index), {0, 0, 0, 1, 1, 5, BOUND_LOWER});
  store(tt_, bucket_key(50, index), {0, 0, 0, 1, 1, 2, BOUND_LOWER});
  EXPECT_EQ(probed_depth(tt_, bucket_key(1, index)), -128);
  for (std::uint32_t i = 2; i <= 4; ++i) EXPECT_EQ(probed_depth(tt_, bucket_key(i, index)), 5);
}

TEST_F(TransTableTest, SameKeyIsOverwrittenAndAStoreWithoutMoveKeepsTheMove) {
  const std::uint64_t index = 4 * 5;
  const Move move = make_move(9, 11);
  store(tt_, bucket_key(1, index), {0, 0, 0, 1, 1, 1, BOUND_LOWER});
  store(tt_, bucket_key(2, index), {move, 0, 0, 1, 1, 20, BOUND_LOWER});
  // The key already present is rewritten although a shallower entry sits before it.
  store(tt_, bucket_key(2, index), {MOVE_NONE, 77, 0, 1, 1, 3, BOUND_UPPER});
  TTEntry e;
  ASSERT_TRUE(tt_.probe(bucket_key(2, index), e));
  EXPECT_EQ(e.move(), move);
  EXPECT_EQ(e.value(), 77);
  EXPECT_EQ(e.depth(), 3);
  EXPECT_EQ(e.bound(), BOUND_UPPER);
  EXPECT_EQ(probed_depth(tt_, bucket_key(1, index)), 1);

  // A new key without a move stores none, even over a replaced entry that had one.
  for (std::uint32_t i = 3; i <= 4; ++i) store(tt_, bucket_key(i, index), {move, 0, 0, 1, 1, 30, BOUND_LOWER});
  store(tt_, bucket_key(9, index), {MOVE_NONE, 0, 0, 1, 1, 30, BOUND_LOWER});
  ASSERT_TRUE(tt_.probe(bucket_key(9, index), e));
  EXPECT_EQ(e.move(), MOVE_NONE);
}

TEST_F(TransTableTest, HashfullCountsEntriesOfTheCurrentSearchOnly) {
  EXPECT_EQ(tt_.hashfull(), 0);  // freshly sized

  // The sample is the first 20000 entries: fill them all.
  for (std::uint64_t bucket = 0; bucket < 5000; ++bucket)
    for (std::uint32_t way = 1; way <= 4; ++way)
      store(tt_, bucket_key(way, bucket * 4), {0, 0, 0, 1, 1, 4, BOUND_EXACT});
  store(tt_, bucket_key(1, 5000 * 4), {0, 0, 0, 1, 1, 4, BOUND_EXACT});  // outside the sample
  EXPECT_EQ(tt_.hashfull(), 1000);

  // Next search: only entries found again count; a hit takes the current generation.
  tt_.newSearch();
  EXPECT_EQ(tt_.hashfull(), 0);
  TTEntry e;
  for (std::uint64_t bucket = 0; bucket < 2000; ++bucket) ASSERT_TRUE(tt_.probe(bucket_key(2, bucket * 4), e));
  EXPECT_EQ(e.generation(), 1);
  EXPECT_EQ(tt_.hashfull(), 100);

  tt_.clear();
  EXPECT_EQ(tt_.hashfull(), 0);
  EXPECT_EQ(tt_.generation(), 0);
  EXPECT_FALSE(tt_.probe(bucket_key(2, 0), e));
  tt_.clear();
  EXPECT_EQ(tt_.hashfull(), 0);
}

}  // namespace
}  // namespace zelto
