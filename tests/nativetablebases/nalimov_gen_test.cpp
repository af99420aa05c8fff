// Tables made by nalimov_gen: their sizes against the descriptor table, the local
// consistency check, the engine's members reading what the reference index wrote, and
// the values against the real Syzygy tables. The whole classes run in the long tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "class_positions.h"
#include "consistency.h"
#include "generated_tables.h"
#include "index_support.h"
#include "nativetablebases/tb_descriptors.h"
#include "table_writer.h"
#include "tb_test_support.h"

namespace nativetablebases {
namespace {

// One solve of kqk and krk serves every check (one process: the solve is the cost).
TEST(GeneratedTables, SolvedKqkAndKrk) {
  zelto::test::TempDir dir;
  nalimov::Solver solver;
  solver.threads = 4;
  test::GenerateTables({"kqk", "krk"}, dir.path(), false, solver);

  for (const char* name : {"kqk", "krk"}) {
    SCOPED_TRACE(name);
    const int id = test::ClassId(name);
    test::EngineReader reader(dir.path(), name);
    for (int side = 0; side < 2; ++side) EXPECT_EQ(reader.FileSize(side), TbDescriptorTable[id].positions[side]);

    const nalimov::CheckReport r = nalimov::CheckClass(name, dir.path(), 4, 7);
    EXPECT_TRUE(r.Passed()) << r.faults << " faults, first: " << (r.examples.empty() ? "" : r.examples[0]);
    EXPECT_GT(r.positions, 40000u);

    // The distance to zeroing of kqk and krk is the distance to mate: nothing but mate helps the winner.
    const test::SyzygyComparison c = test::CompareWithSyzygy(dir.path(), name, 29, true);
    EXPECT_GT(c.positions, 20000u);
    EXPECT_EQ(c.wdlFaults, 0u) << (c.examples.empty() ? "" : c.examples[0]);
    EXPECT_EQ(c.dtmFaults, 0u) << (c.examples.empty() ? "" : c.examples[0]);
  }
  EXPECT_EQ(test::LongestMate(nalimov::ReadTableFile(dir.path() + "/kqk.nbw")), 10);
  EXPECT_EQ(test::LongestMate(nalimov::ReadTableFile(dir.path() + "/krk.nbw")), 16);

  // The check is only worth something if it finds wrong bytes: every mate in 5 made a mate in 6.
  zelto::test::TempDir changed;
  for (const char* file : {"krk.nbw", "krk.nbb"}) {
    std::vector<std::int8_t> bytes = nalimov::ReadTableFile(dir.path() + "/" + file);
    std::replace(bytes.begin(), bytes.end(), static_cast<std::int8_t>(127 - 5), static_cast<std::int8_t>(127 - 6));
    nalimov::WriteTableFile(changed.path() + "/" + file, bytes);
  }
  EXPECT_FALSE(nalimov::CheckClass("krk", changed.path(), 4, 7).Passed());
}

// Fingerprint tables: the engine's member finds each position's own byte, for both
// colourings and mirror images.
TEST(GeneratedTables, EngineReadsEachPositionsOwnFingerprint) {
  zelto::test::TempDir dir;
  nalimov::Solver unused;
  unused.threads = 4;
  test::GenerateTables({"kpk", "kbk"}, dir.path(), true, unused);
  std::mt19937_64 rng(5);
  for (const char* name : {"kpk", "kbk"}) {
    test::EngineReader reader(dir.path(), name);
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(reader.FileSize(side), TbDescriptorTable[test::ClassId(name)].positions[side]) << name;
      for (int i = 0; i < 2000; ++i) {
        const nalimov::ClassPosition pos = nalimov::RandomPosition(name, side, i & 1, false, rng);
        ASSERT_EQ(reader.Byte(side, pos), nalimov::FingerprintByte(name, side, pos)) << name << " side " << side;
      }
    }
  }
}

}  // namespace
}  // namespace nativetablebases
