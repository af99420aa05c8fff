// Tables made by nalimov_gen: their sizes against the descriptor table, the local
// consistency check, the engine's members reading what the reference index wrote, and
// the values against the real Syzygy tables.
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

class GeneratedThreeMan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new zelto::test::TempDir;
    nalimov::Solver solver;
    solver.threads = 4;
    test::GenerateTables({"kqk", "krk", "kbk", "knk", "kpk"}, dir_->path(), false, solver);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static const std::string& Dir() { return dir_->path(); }

 private:
  static zelto::test::TempDir* dir_;
};
zelto::test::TempDir* GeneratedThreeMan::dir_ = nullptr;

TEST_F(GeneratedThreeMan, FilesHoldTheDescriptorsPositionCounts) {
  for (int id = 1; id <= 5; ++id) {
    test::EngineReader reader(Dir(), TB_CLASS_NAMES[id]);
    for (int side = 0; side < 2; ++side) EXPECT_EQ(reader.FileSize(side), TbDescriptorTable[id].positions[side]) << id;
  }
}

TEST_F(GeneratedThreeMan, PassTheLocalConsistencyCheck) {
  for (const char* name : {"krk", "kpk"}) {
    const nalimov::CheckReport r = nalimov::CheckClass(name, Dir(), 4);
    EXPECT_TRUE(r.Passed()) << name << ": " << r.faults << " faults, first: " << (r.examples.empty() ? "" : r.examples[0]);
    EXPECT_GT(r.positions, 300000u) << name;
  }
}

// The check is only worth something if it finds a wrong byte.
TEST_F(GeneratedThreeMan, ConsistencyCheckFindsAChangedByte) {
  zelto::test::TempDir copy;
  for (const char* file : {"krk.nbw", "krk.nbb"}) {
    std::vector<std::int8_t> bytes = nalimov::ReadTableFile(Dir() + "/" + file);
    if (std::string(file) == "krk.nbw") {
      // One mate in 5 becomes a mate in 6.
      const auto it = std::find(bytes.begin(), bytes.end(), static_cast<std::int8_t>(127 - 5));
      ASSERT_NE(it, bytes.end());
      *it = 127 - 6;
    }
    nalimov::WriteTableFile(copy.path() + "/" + file, bytes);
  }
  const nalimov::CheckReport r = nalimov::CheckClass("krk", copy.path(), 4);
  EXPECT_FALSE(r.Passed());
}

TEST_F(GeneratedThreeMan, PublishedLongestWins) {
  EXPECT_EQ(test::LongestMate(nalimov::ReadTableFile(Dir() + "/kqk.nbw")), 10);
  EXPECT_EQ(test::LongestMate(nalimov::ReadTableFile(Dir() + "/krk.nbw")), 16);
}

// A sample of positions of both colourings against the Syzygy tables; the distance to
// zeroing of kqk and krk is the distance to mate, since nothing but mate helps the winner.
TEST_F(GeneratedThreeMan, AgreeWithSyzygyOnASample) {
  for (const char* name : {"kqk", "krk", "kbk", "knk", "kpk"}) {
    const bool distance = std::string(name) == "kqk" || std::string(name) == "krk";
    const test::SyzygyComparison c = test::CompareWithSyzygy(Dir(), name, 61, distance);
    EXPECT_GT(c.positions, 10000u) << name;
    EXPECT_EQ(c.wdlFaults, 0u) << name << ": " << (c.examples.empty() ? "" : c.examples[0]);
    EXPECT_EQ(c.dtmFaults, 0u) << name << ": " << (c.examples.empty() ? "" : c.examples[0]);
  }
}

// Fingerprint tables: the engine's member finds each position's own byte, for both
// colourings and mirror images.
TEST(GeneratedFingerprint, EngineReadsEachPositionsOwnByte) {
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
