// The descriptor table: ids, names, symmetry, members and the position counts of the files.
#include <gtest/gtest.h>

#include <string>

#include "class_positions.h"
#include "index_support.h"
#include "nativetablebases/tb_descriptors.h"

namespace nativetablebases {
namespace {

TEST(TbDescriptors, IdsNamesAndSymmetry) {
  EXPECT_STREQ(TbDescriptorTable[0].name, "kk");
  EXPECT_EQ(TbDescriptorTable[0].index[0], nullptr);
  for (int id = 0; id < TB_CLASS_COUNT; ++id) {
    const TbDescriptor& d = TbDescriptorTable[id];
    EXPECT_EQ(d.classId, static_cast<std::uint32_t>(id));
    EXPECT_EQ(d.name[sizeof d.name - 1], '\0');
    const std::string name = d.name;
    const bool symmetric = name == "kk" || name == "knkn" || name == "kbkb" || name == "krkr" || name == "kqkq";
    EXPECT_EQ(d.flags, symmetric ? TB_SYMMETRIC : 0u) << name;
    if (id == 0) continue;
    EXPECT_EQ(d.index[0], TbIndexMember(id, 0)) << name;
    EXPECT_EQ(d.index[1], TbIndexMember(id, 1)) << name;
    EXPECT_NE(d.index[0], d.index[1]) << name;
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(d.fileName[side][0], nullptr);
      EXPECT_EQ(d.buckets[side], nullptr);
      EXPECT_EQ(d.fileLock[side].load(), 0);
    }
  }
  // The id order: three men, then kXkY, kXYk, kXYkZ and kXYZk.
  EXPECT_STREQ(TbDescriptorTable[5].name, "kqk");
  EXPECT_STREQ(TbDescriptorTable[6].name, "kpkp");
  EXPECT_STREQ(TbDescriptorTable[20].name, "kqkq");
  EXPECT_STREQ(TbDescriptorTable[21].name, "kppk");
  EXPECT_STREQ(TbDescriptorTable[36].name, "kppkp");
  EXPECT_STREQ(TbDescriptorTable[111].name, "kpppk");
  EXPECT_STREQ(TbDescriptorTable[145].name, "kqqqk");
}

TEST(TbDescriptors, PositionCountsArePublishedOnesWithinTheRange) {
  for (const test::PublishedMember& m : test::PUBLISHED_MEMBERS)
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(TbDescriptorTable[m.id].positions[side], m.positions[side]) << m.name << " side " << side;
      EXPECT_LE(m.positions[side], m.range[side]) << m.name;
    }
}

// A file holds exactly up to the largest index of a legal position: here the two members
// whose range ends in positions where the side to move gives check, every member of the
// three- and four-man classes in the long tests.
TEST(TbDescriptors, CountsAreOnePastTheLargestLegalIndex) {
  BuildIndexTables();
  for (int id : {4, 5})
    for (int side = 0; side < 1; ++side) {
      std::uint64_t largest = 0;
      nalimov::ForEachPosition(TB_CLASS_NAMES[id], side, false, [&](const nalimov::ClassPosition& pos, const nalimov::Board&) {
        largest = std::max(largest, test::EngineIndex(id, side, pos));
      });
      EXPECT_EQ(largest + 1, TbDescriptorTable[id].positions[side]) << TB_CLASS_NAMES[id] << " side " << side;
    }
}

}  // namespace
}  // namespace nativetablebases
