// The block cache, plain and compressed: hits that leave the file alone, exact least-recently-
// used replacement, the short last block, indices past the stored positions, files that
// vanish or are cut after registration, a cache without memory, and evictions that lose
// races to other readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "emd_writer.h"
#include "nativetablebases/tb_cache.h"
#include "nativetablebases/tb_descriptors.h"
#include "nativetablebases/tb_probe.h"
#include "nativetablebases/tb_registry.h"
#include "probe_support.h"

namespace nativetablebases {
namespace {

constexpr std::uint32_t KQK = 5, KQKR = 19;
constexpr std::uint32_t SEED = 41 | test::RUNS;  // compressed blocks are decoded, not raw

// The table value of a stored byte.
std::int32_t ValueOfByte(std::int8_t b) {
  if (b == 127) return TB_NO_VALUE;
  if (b == 0) return 0;
  if (b == -128) return 32640;
  if (b == -127) return -32640;
  return b > 0 ? 32640 + b : b - 32640;
}

std::int32_t PatternValue(int side, std::uint64_t index) {
  return ValueOfByte(test::PatternByte(index, SEED + static_cast<std::uint32_t>(side)));
}

std::string FileOf(const std::string& name, int side, bool compressed) {
  return compressed ? nalimov::EmdFileName(name, side) : name + (side ? ".nbb" : ".nbw");
}

class TbCache : public ::testing::TestWithParam<bool> {
 protected:
  bool compressed() const { return GetParam(); }
  std::string path(const std::string& name, int side) const { return folder_ / FileOf(name, side, compressed()); }
  test::TempFolder folder_;
};

TEST_P(TbCache, ASecondReadIsAHit) {
  test::WritePatternFiles(folder_.path(), "kqkr", SEED, compressed());
  test::Registration registration(folder_.path());
  const std::uint64_t index = 5 * 8192 + 17;
  EXPECT_EQ(ReadTableValue(KQKR, 0, index), PatternValue(0, index));
  CloseTableFiles();
  std::filesystem::remove(path("kqkr", 0));
  EXPECT_EQ(ReadTableValue(KQKR, 0, index), PatternValue(0, index));
  EXPECT_EQ(ReadTableValue(KQKR, 0, index + 100), PatternValue(0, index + 100)) << "the same block";
  EXPECT_FALSE(TableDropped(TbDescriptorTable[KQKR], 0));
  // Another block needs the file, which is gone: the table is dropped.
  EXPECT_EQ(ReadTableValue(KQKR, 0, 6 * 8192), TB_NO_VALUE);
  EXPECT_TRUE(TableDropped(TbDescriptorTable[KQKR], 0));
  EXPECT_EQ(ReadTableValue(KQKR, 1, 6 * 8192), PatternValue(1, 6 * 8192)) << "the other side stays";
}

// 126 entries: 127 blocks read in turn leave the first one out.
TEST_P(TbCache, LeastRecentlyUsedBlockMakesRoom) {
  test::WritePatternFiles(folder_.path(), "kqkr", SEED, compressed());
  test::Registration registration(folder_.path());
  ASSERT_EQ(TablebaseCacheEntries(), 126u);
  for (std::uint64_t block = 0; block <= 126; ++block)
    ASSERT_EQ(ReadTableValue(KQKR, 0, block * 8192 + 1), PatternValue(0, block * 8192 + 1));
  // Block 1 used again: it is now the most recent, block 2 the least.
  EXPECT_EQ(ReadTableValue(KQKR, 0, 1 * 8192 + 2), PatternValue(0, 1 * 8192 + 2));
  EXPECT_EQ(ReadTableValue(KQKR, 1, 0), PatternValue(1, 0)) << "evicts block 2";
  CloseTableFiles();
  std::filesystem::remove(path("kqkr", 0));
  for (std::uint64_t block = 126; block >= 3; --block)
    ASSERT_EQ(ReadTableValue(KQKR, 0, block * 8192 + 3), PatternValue(0, block * 8192 + 3)) << block;
  EXPECT_EQ(ReadTableValue(KQKR, 0, 1 * 8192), PatternValue(0, 1 * 8192));
  EXPECT_FALSE(TableDropped(TbDescriptorTable[KQKR], 0));
  EXPECT_EQ(ReadTableValue(KQKR, 0, 2 * 8192), TB_NO_VALUE) << "block 2 was evicted";
}

// kqk.nbw holds 25629 positions in four blocks, the last of 1053; its index range reaches 25635.
TEST_P(TbCache, ShortLastBlockAndIndicesPastTheStoredPositions) {
  test::WritePatternFiles(folder_.path(), "kqk", SEED, compressed());
  test::Registration registration(folder_.path());
  const std::uint64_t stored = test::PublishedPositions("kqk", 0);
  ASSERT_EQ(stored, 25629u);
  EXPECT_EQ(ReadTableValue(KQK, 0, stored - 1), PatternValue(0, stored - 1));
  EXPECT_EQ(ReadTableValue(KQK, 0, 3 * 8192), PatternValue(0, 3 * 8192));
  for (std::uint64_t index : {stored, stored + 5, std::uint64_t{4} * 8192, std::uint64_t{1} << 40})
    EXPECT_EQ(ReadTableValue(KQK, 0, index), TB_NO_VALUE) << index;
  EXPECT_FALSE(TableDropped(TbDescriptorTable[KQK], 0)) << "a bad index drops nothing";
  EXPECT_EQ(ReadTableValue(KQK, 0, 100), PatternValue(0, 100));
}

TEST_P(TbCache, AFileDeletedAfterRegistrationDropsTheTable) {
  test::WritePatternFiles(folder_.path(), "kqk", SEED, compressed());
  test::Registration registration(folder_.path());
  std::filesystem::remove(path("kqk", 0));
  const test::ProbeArgs args = test::ArgsOfFen("8/8/8/5k2/8/8/1Q6/K7 w - - 0 1");
  EXPECT_EQ(test::Probe(args), (test::ProbeAnswer{false, test::NO_VALUE_RESULT}));
  EXPECT_EQ(test::Probe(args), (test::ProbeAnswer{false, -999999})) << "no longer registered";
  EXPECT_TRUE(test::Probe(test::ArgsOfFen("8/8/8/5k2/8/8/1Q6/K7 b - - 0 1")).found) << "kqk.nbb stays";
}

TEST_P(TbCache, AFileCutAfterRegistrationDropsTheTable) {
  test::WritePatternFiles(folder_.path(), "kqkr", SEED, compressed());
  test::Registration registration(folder_.path());
  std::filesystem::resize_file(path("kqkr", 0), std::filesystem::file_size(path("kqkr", 0)) / 2);
  EXPECT_EQ(ReadTableValue(KQKR, 0, 0), PatternValue(0, 0));
  const std::uint64_t late = test::PublishedPositions("kqkr", 0) - 1;
  // A plain file's missing bytes hold no value; a compressed block cannot be read at all.
  EXPECT_EQ(ReadTableValue(KQKR, 0, late), TB_NO_VALUE);
  EXPECT_EQ(TableDropped(TbDescriptorTable[KQKR], 0), compressed());
}

TEST_P(TbCache, NoCacheMemoryAnswersNoValue) {
  test::WritePatternFiles(folder_.path(), "kqk", SEED, compressed());
  for (std::uint64_t bytes : {std::uint64_t{0}, std::uint64_t{8259}}) {
    test::Registration registration(folder_.path(), bytes);
    EXPECT_EQ(registration.result(), 3) << "registered all the same";
    EXPECT_EQ(TablebaseCacheEntries(), 0u);
    EXPECT_EQ(test::Probe(test::ArgsOfFen("8/8/8/5k2/8/8/1Q6/K7 w - - 0 1")),
              (test::ProbeAnswer{false, test::NO_VALUE_RESULT}));
    CloseTableFiles();
  }
}

// An eviction notes the least recently used entry, then takes its bucket's lock; a hit of
// another reader in between makes it look again. However often that happens, a full cache
// of linked entries still yields one.
namespace race {
constexpr int LOST_RACES = 100;
int lost = 0;
std::uint64_t leastRecent = 0;

void AnotherReaderHitsTheVictim() {
  if (lost == LOST_RACES) return;
  ++lost;
  const std::uint64_t block = leastRecent;
  std::thread([block] { ReadTableValue(KQKR, 0, block * 8192 + 5); }).join();
  leastRecent = (leastRecent + 1) % 4;
}
}  // namespace race

TEST(TbCacheEviction, RacesLostToOtherReadersDoNotUseUpTheAttempts) {
  test::TempFolder folder;
  test::WritePatternFiles(folder.path(), "kqkr", SEED, false);
  test::Registration registration(folder.path(), 4 * TB_CACHE_ENTRY_BYTES);
  ASSERT_EQ(TablebaseCacheEntries(), 4u);
  for (std::uint64_t block = 0; block < 4; ++block)
    ASSERT_EQ(ReadTableValue(KQKR, 0, block * 8192), PatternValue(0, block * 8192));
  race::lost = 0;
  race::leastRecent = 0;
  SetTbEvictionHook(&race::AnotherReaderHitsTheVictim);
  const std::int32_t value = ReadTableValue(KQKR, 0, 4 * 8192 + 9);
  SetTbEvictionHook(nullptr);
  EXPECT_EQ(race::lost, race::LOST_RACES);
  EXPECT_EQ(value, PatternValue(0, 4 * 8192 + 9)) << "a linked entry was there to evict";
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, TbCache, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Compressed" : "Plain"; });

}  // namespace
}  // namespace nativetablebases
