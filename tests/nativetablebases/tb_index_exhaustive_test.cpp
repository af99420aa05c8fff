// Every legal position of the three- and four-man classes, en-passant positions included:
// the engine's members equal the reference index, no two positions that are not images of
// each other share an index, and each file holds exactly up to the largest legal index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "class_positions.h"
#include "index_support.h"
#include "nativetablebases/tb_descriptors.h"
#include "reference_index.h"

namespace nativetablebases {
namespace {

class Exhaustive : public ::testing::TestWithParam<int> {};

TEST_P(Exhaustive, EveryLegalPosition) {
  BuildIndexTables();
  const int id = GetParam();
  const std::string name = TB_CLASS_NAMES[id];
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(name + " side " + std::to_string(side));
    nalimov::ReferenceIndex reference(name, side);
    std::vector<std::uint64_t> owner(reference.Range(), ~0ull);
    std::uint64_t largest = 0, positions = 0, mismatches = 0, collisions = 0, swapMismatches = 0;
    nalimov::ForEachPosition(name, side, false, [&](const nalimov::ClassPosition& pos, const nalimov::Board&) {
      const std::uint64_t index = test::EngineIndex(id, side, pos);
      ++positions;
      if (index != reference.Index(pos) && mismatches++ < 5)
        ADD_FAILURE() << "index " << index << " reference " << reference.Index(pos);
      if (reference.Pawns() && test::EngineIndex(id, side, test::SwapColours(pos)) != index) ++swapMismatches;
      if (index >= owner.size()) {
        ADD_FAILURE() << "index " << index << " beyond the range";
        return;
      }
      largest = std::max(largest, index);
      const std::uint64_t key = test::SymmetryKey(name, pos);
      if (owner[index] != ~0ull && owner[index] != key && collisions++ < 5) ADD_FAILURE() << "shared index " << index;
      owner[index] = key;
    });
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(collisions, 0u);
    EXPECT_EQ(swapMismatches, 0u);
    EXPECT_GT(positions, 0u);
    EXPECT_EQ(largest + 1, TbDescriptorTable[id].positions[side]);
  }
}

INSTANTIATE_TEST_SUITE_P(ThreeAndFourMen, Exhaustive, ::testing::Range(1, 36),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(TB_CLASS_NAMES[info.param]); });

}  // namespace
}  // namespace nativetablebases
