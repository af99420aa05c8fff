// Eight threads probe random legal positions of kqk, krk and kqkr through a cache of four
// entries, fewer than the threads, while another thread keeps closing the table files: every
// answer is the table's, or "no value" when no entry could be had; no table is dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "class_positions.h"
#include "nativetablebases/tb_cache.h"
#include "nativetablebases/tb_descriptors.h"
#include "nativetablebases/tb_registry.h"
#include "probe_support.h"

namespace nativetablebases {
namespace {

// The same seed writes the pattern files and gives each probe its expected answer, so the two
// agree.
constexpr std::uint32_t SEED = 23 | test::RUNS;
constexpr int THREADS = 8;
constexpr int PROBES_PER_THREAD = 1000;
constexpr std::uint64_t FEW_ENTRIES = 4 * TB_CACHE_ENTRY_BYTES;

struct KnownProbe {
  test::ProbeArgs args;
  test::ProbeAnswer expected;
};

// Builds 3 tables × 2 sides × 400 = 2400 probes from a fixed seed. Each expected answer is the
// pattern byte at the position's reference index.
std::vector<KnownProbe> RandomProbes() {
  std::vector<KnownProbe> probes;
  std::mt19937_64 rng(99);
  for (const char* name : {"kqk", "krk", "kqkr"})
    for (int side = 0; side < 2; ++side) {
      const nalimov::ReferenceIndex index(name, side);
      for (int i = 0; i < 400; ++i) {
        const nalimov::ClassPosition pos = nalimov::RandomPosition(name, side, i & 1, false, rng);
        probes.push_back({test::ArgsOf(name, pos, side),
                          test::AnswerOfByte(test::PatternByteAt(name, side, index.Index(pos), SEED))});
      }
    }
  return probes;
}

// The parameter is passed to WritePatternFiles and names the instances Compressed or Plain.
class TbStress : public ::testing::TestWithParam<bool> {};

TEST_P(TbStress, ThreadsProbeWhileTheFilesClose) {
  test::TempFolder folder;
  for (const char* name : {"kqk", "krk", "kqkr"}) test::WritePatternFiles(folder.path(), name, SEED, GetParam());
  const std::vector<KnownProbe> probes = RandomProbes();
  test::Registration registration(folder.path(), FEW_ENTRIES);
  ASSERT_EQ(TablebaseCacheEntries(), 4u);

  std::atomic<int> mismatches{0}, unavailable{0}, running{THREADS};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      // Seeding by thread index gives each thread its own, repeatable run of probe picks.
      std::mt19937 rng(static_cast<unsigned>(t));
      for (int i = 0; i < PROBES_PER_THREAD; ++i) {
        const KnownProbe& p = probes[rng() % probes.size()];
        const test::ProbeAnswer answer = test::Probe(p.args);
        if (answer == p.expected) continue;
        // Only the exact "no value" answer counts as unavailable. Any other wrong answer is a
        // mismatch.
        if (answer == test::ProbeAnswer{false, test::NO_VALUE_RESULT})
          ++unavailable;
        else
          ++mismatches;
      }
      --running;
    });
  // Keeps closing the files until every prober has decremented running, so closing always overlaps
  // probing.
  std::thread closer([&] {
    while (running.load() > 0) CloseTableFiles();
  });
  for (std::thread& t : threads) t.join();
  closer.join();

  RecordProperty("unavailable", unavailable.load());
  EXPECT_EQ(mismatches.load(), 0);
  // Of 8 × 1000 = 8000 probes, fewer than 7200 may go without an entry.
  EXPECT_LT(unavailable.load(), THREADS * PROBES_PER_THREAD * 9 / 10) << "probes find entries";
  for (std::uint32_t id : {4u, 5u, 19u})
    for (int side = 0; side < 2; ++side) EXPECT_FALSE(TableDropped(TbDescriptorTable[id], side)) << id << " " << side;
  // Alone, every probe finds an entry.
  for (const KnownProbe& p : probes) ASSERT_EQ(test::Probe(p.args), p.expected);
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, TbStress, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Compressed" : "Plain"; });

}  // namespace
}  // namespace nativetablebases
