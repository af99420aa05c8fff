// Long runs over generated tables (ctest --preset long): the four-man pawnless classes
// solved whole, checked and held against Syzygy, the published longest wins, and the
// fingerprint tables of the en-passant classes kpkp and kppkp read through the engine.
#include <gtest/gtest.h>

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

TEST(GeneratedLong, ThreeManEveryPositionCheckedAndAgreeingWithSyzygy) {
  zelto::test::TempDir dir;
  nalimov::Solver solver;
  // Eight worker threads, the same count that is handed to CheckClass below.
  solver.threads = 8;
  test::GenerateTables({"kqk", "krk", "kbk", "knk", "kpk"}, dir.path(), false, solver);
  for (const char* name : {"kqk", "krk", "kbk", "knk", "kpk"}) {
    // Mate distances are compared only for kqk and krk, where the DTZ count stands for mate
    // distance because no zeroing move helps the winner.
    const bool distance = std::string(name) == "kqk" || std::string(name) == "krk";
    const test::SyzygyComparison c = test::CompareWithSyzygy(dir.path(), name, 1, distance);
    EXPECT_EQ(c.wdlFaults, 0u) << name << ": " << (c.examples.empty() ? "" : c.examples[0]);
    EXPECT_EQ(c.dtmFaults, 0u) << name << ": " << (c.examples.empty() ? "" : c.examples[0]);
    EXPECT_TRUE(nalimov::CheckClass(name, dir.path(), 8).Passed()) << name;
    const int id = test::ClassId(name);
    test::EngineReader reader(dir.path(), name);
    // Each generated file must hold exactly one byte per index position of the descriptor table's
    // side.
    for (int side = 0; side < 2; ++side) EXPECT_EQ(reader.FileSize(side), TbDescriptorTable[id].positions[side]) << name;
  }
}

// One four-man class and the longest mate, in moves, that its .nbw file must hold.
struct FourMan {
  const char* name;
  int longestMate;
};

class GeneratedFourMan : public ::testing::TestWithParam<FourMan> {};

TEST_P(GeneratedFourMan, SolvedCheckedAndAgreeingWithSyzygy) {
  const FourMan c = GetParam();
  zelto::test::TempDir dir;
  nalimov::Solver solver;
  solver.threads = 8;
  // The three-man classes come first in the list, so their files are written before the four-man
  // class's file.
  std::vector<std::string> classes = {"kqk", "krk", "kbk", "knk", c.name};
  test::GenerateTables(classes, dir.path(), false, solver);
  test::EngineReader reader(dir.path(), c.name);
  const int id = test::ClassId(c.name);
  for (int side = 0; side < 2; ++side) EXPECT_EQ(reader.FileSize(side), TbDescriptorTable[id].positions[side]);
  EXPECT_EQ(test::LongestMate(nalimov::ReadTableFile(dir.path() + "/" + c.name + ".nbw")), c.longestMate);
  const nalimov::CheckReport r = nalimov::CheckClass(c.name, dir.path(), 8);
  EXPECT_TRUE(r.Passed()) << r.faults << " faults, first: " << (r.examples.empty() ? "" : r.examples[0]);
  const test::SyzygyComparison s = test::CompareWithSyzygy(dir.path(), c.name, 1, false);
  // With stride 1 every legal placement is compared, which for these classes is above ten million.
  EXPECT_GT(s.positions, 10000000u);
  EXPECT_EQ(s.wdlFaults, 0u) << (s.examples.empty() ? "" : s.examples[0]);
}

// The suffix of each test name is the class name, taken from the parameter.
INSTANTIATE_TEST_SUITE_P(PublishedLongestWins, GeneratedFourMan,
                         ::testing::Values(FourMan{"kqkr", 35}, FourMan{"kbnk", 33}, FourMan{"kbbk", 19}),
                         [](const ::testing::TestParamInfo<FourMan>& info) { return std::string(info.param.name); });

// Fingerprints of the classes with en-passant blocks, read back through the engine.
TEST(GeneratedLong, FingerprintsOfTheEnPassantClasses) {
  zelto::test::TempDir dir;
  // With fingerprints chosen, GenerateTables reads only the solver's thread count.
  nalimov::Solver unused;
  unused.threads = 8;
  test::GenerateTables({"kpkp", "kppkp"}, dir.path(), true, unused);
  // A fixed seed keeps the sampled positions the same from run to run.
  std::mt19937_64 rng(9);
  for (const char* name : {"kpkp", "kppkp"}) {
    test::EngineReader reader(dir.path(), name);
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(reader.FileSize(side), TbDescriptorTable[test::ClassId(name)].positions[side]) << name;
      for (int i = 0; i < 200000; ++i) {
        // The two flags of RandomPosition run through all four combinations every four draws,
        // since i & 1 alternates and i % 4 >= 2 changes every two.
        const nalimov::ClassPosition pos = nalimov::RandomPosition(name, side, i & 1, i % 4 >= 2, rng);
        // ASSERT stops at the first wrong byte instead of reporting thousands of them.
        ASSERT_EQ(reader.Byte(side, pos), nalimov::FingerprintByte(name, side, pos)) << name << " side " << side;
      }
    }
  }
}

}  // namespace
}  // namespace nativetablebases
