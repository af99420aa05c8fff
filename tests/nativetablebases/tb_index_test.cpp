// The index members: the published worked values and layouts, and a fixed random sample
// of every member against the generator's own reference index.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "class_positions.h"
#include "index_support.h"
#include "nativetablebases/tb_descriptors.h"
#include "nativetablebases/tb_index.h"
#include "reference_index.h"

namespace nativetablebases {
namespace {

using nalimov::ClassPosition;
using test::EngineIndex;

class TbIndexTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildIndexTables(); }
};

int Sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

ClassPosition Pos(int firstKing, std::vector<int> first, int secondKing, std::vector<int> second, int ep = -1) {
  ClassPosition p;
  p.king[0] = firstKing;
  p.king[1] = secondKing;
  p.men[0] = std::move(first);
  p.men[1] = std::move(second);
  p.ep = ep;
  return p;
}

TEST_F(TbIndexTest, PublishedWorkedValues) {
  struct Case {
    const char* cls;
    int side;
    ClassPosition pos;
    std::uint64_t index;
  };
  const Case cases[] = {
      {"kpk", 0, Pos(Sq("e1"), {Sq("e2")}, Sq("e8"), {}), 10487},
      {"kpk", 1, Pos(Sq("e1"), {Sq("e2")}, Sq("e8"), {}), 10854},
      {"knk", 1, Pos(Sq("a1"), {Sq("h8")}, Sq("d4"), {}), 26845},
      {"kpkp", 0, Pos(Sq("g1"), {Sq("e5")}, Sq("g8"), {Sq("d5")}, Sq("d6")), 3839772},
  };
  for (const Case& c : cases) {
    const int id = test::ClassId(c.cls);
    EXPECT_EQ(EngineIndex(id, c.side, c.pos), c.index) << c.cls << " side " << c.side;
    EXPECT_EQ(nalimov::ReferenceIndex(c.cls, c.side).Index(c.pos), c.index) << c.cls << " side " << c.side;
  }
}

// The last six indices of kqk side 0 belong to positions where the queen gives check.
TEST_F(TbIndexTest, KqkRangeEndsWithQueenCheckingAlongTheEighthRank) {
  nalimov::ReferenceIndex reference("kqk", 0);
  for (int f = 0; f < 6; ++f) {
    const ClassPosition pos = Pos(Sq("d4"), {56 + f}, Sq("h8"), {});
    EXPECT_EQ(EngineIndex(5, 0, pos), 25629u + f);
    EXPECT_EQ(reference.Index(pos), 25629u + f);
  }
  EXPECT_EQ(reference.Range(), 25635u);
  EXPECT_EQ(TbDescriptorTable[5].positions[0], 25629u);
}

TEST_F(TbIndexTest, EnPassantPositionsFollowTheNormalBlock) {
  const ClassPosition pos = Pos(Sq("b1"), {Sq("c5")}, Sq("b8"), {Sq("b5")}, Sq("b6"));
  EXPECT_GE(EngineIndex(6, 0, pos), 81664u * 47);
  const ClassPosition plain = Pos(Sq("b1"), {Sq("c5")}, Sq("b8"), {Sq("b5")});
  EXPECT_LT(EngineIndex(6, 0, plain), 81664u * 47);
}

// Radix digits as "b(62) n(61)" from the engine's compiled layout.
std::string LayoutDigits(const TbMemberLayout& L) {
  if (L.digitCount == 0) return "-";
  std::string text;
  for (int d = 0; d < L.digitCount; ++d) {
    const TbDigit& D = L.digit[d];
    if (!text.empty()) text += ' ';
    text += std::string(D.count, "kpnbrq"[L.man[D.slot[0]].type]) + "(" + std::to_string(D.radix) + ")";
  }
  return text;
}

TEST_F(TbIndexTest, EveryMemberHasThePublishedLayoutAndRange) {
  for (const test::PublishedMember& m : test::PUBLISHED_MEMBERS) {
    ASSERT_STREQ(TB_CLASS_NAMES[m.id], m.name);
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(std::string(m.name) + " side " + std::to_string(side));
      const TbMemberLayout& L = TB_MEMBER_LAYOUTS.member[m.id][side];
      EXPECT_EQ(LayoutDigits(L), m.digits[side]);
      nalimov::ReferenceIndex reference(m.name, side);
      EXPECT_EQ(reference.DigitText(), m.digits[side]);
      EXPECT_EQ(reference.Range(), m.range[side]);
      const std::uint64_t blocks = L.offsetTable == TB_NO_OFFSET_TABLE
                                       ? (L.pawnClass ? TB_PAWN_KING_PAIRS : TB_PAWNLESS_KING_PAIRS)
                                       : gTbIndexTables.total[L.offsetTable];
      EXPECT_EQ(blocks * L.radixProduct, reference.NormalRange());
    }
  }
}

// A fixed sample of every member, en-passant positions included, with both colourings.
TEST_F(TbIndexTest, EveryMemberAgreesWithTheReferenceOnASample) {
  std::mt19937_64 rng(20250325);
  for (int id = 1; id < TB_CLASS_COUNT; ++id) {
    const std::string name = TB_CLASS_NAMES[id];
    const TbDescriptor& d = TbDescriptorTable[id];
    for (int side = 0; side < 2; ++side) {
      nalimov::ReferenceIndex reference(name, side);
      const std::uint64_t stored = d.positions[(d.flags & TB_SYMMETRIC) ? 0 : side];
      const int epSamples = reference.HasEnPassant() ? 60 : 0;
      for (int i = 0; i < 150 + epSamples; ++i) {
        const bool swap = reference.Pawns() && (i & 1);
        const ClassPosition pos = nalimov::RandomPosition(name, side, swap, i >= 150, rng);
        const std::uint64_t index = EngineIndex(id, side, pos);
        ASSERT_EQ(index, reference.Index(pos)) << name << " side " << side << " sample " << i;
        ASSERT_LT(index, stored) << name << " side " << side << " sample " << i;
      }
    }
  }
}

// Images of a position under the class's symmetries share its index.
TEST_F(TbIndexTest, SymmetricImagesShareTheIndex) {
  std::mt19937_64 rng(7);
  for (int id = 1; id < TB_CLASS_COUNT; ++id) {
    const std::string name = TB_CLASS_NAMES[id];
    const bool pawns = name.find('p') != std::string::npos;
    const nalimov::ClassMen men = nalimov::SplitClassName(name);
    const bool bothPawns = men.side[0].find('p') != std::string::npos && men.side[1].find('p') != std::string::npos;
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 20; ++i) {
        const ClassPosition pos = nalimov::RandomPosition(name, side, false, bothPawns && i >= 15, rng);
        const std::uint64_t index = EngineIndex(id, side, pos);
        SCOPED_TRACE(name + " side " + std::to_string(side));
        if (pawns) {
          EXPECT_EQ(EngineIndex(id, side, test::MirrorFiles(pos)), index);
          EXPECT_EQ(EngineIndex(id, side, test::SwapColours(pos)), index);
          EXPECT_EQ(EngineIndex(id, side, test::SwapColours(test::MirrorFiles(pos))), index);
        } else if (!test::KingsOnOneDiagonal(pos)) {
          for (int symmetry = 1; symmetry < 8; ++symmetry)
            EXPECT_EQ(EngineIndex(id, side, test::Transform(pos, symmetry)), index);
        }
      }
  }
}

// Where both sides own the same men, the second member is the first with the lists exchanged.
TEST_F(TbIndexTest, SymmetricClassesSecondMemberExchangesTheLists) {
  std::mt19937_64 rng(11);
  for (const char* name : {"knkn", "kbkb", "krkr", "kqkq"}) {
    const int id = test::ClassId(name);
    for (int i = 0; i < 200; ++i) {
      ClassPosition pos = nalimov::RandomPosition(name, 1, false, false, rng);
      ClassPosition exchanged = pos;
      std::swap(exchanged.king[0], exchanged.king[1]);
      std::swap(exchanged.men[0], exchanged.men[1]);
      ASSERT_EQ(EngineIndex(id, 1, pos), EngineIndex(id, 0, exchanged)) << name;
    }
  }
}

TEST_F(TbIndexTest, PublishedEdgeCases) {
  // kqk with the queen side's king on a2 is transposed to b1: the image with the king on b1.
  const ClassPosition a2 = Pos(Sq("a2"), {Sq("h7")}, Sq("e5"), {});
  EXPECT_EQ(EngineIndex(5, 0, a2), EngineIndex(5, 0, test::Transform(a2, 4)));
  // knk with both kings on the diagonal keeps its squares; b2 against b5 is transposed.
  // (Nothing breaks the tie, so the two images of such a position have two indices.)
  const ClassPosition diagonal = Pos(Sq("a1"), {Sq("b6")}, Sq("c3"), {});
  EXPECT_NE(EngineIndex(2, 0, diagonal), EngineIndex(2, 0, test::Transform(diagonal, 4)));
  const ClassPosition above = Pos(Sq("b2"), {Sq("g7")}, Sq("b5"), {});
  EXPECT_EQ(EngineIndex(2, 0, above), nalimov::ReferenceIndex("knk", 0).Index(test::Transform(above, 4)));
  // kpk with the pawn side's king on the e-file equals its mirror image on the d-file.
  const ClassPosition e = Pos(Sq("e3"), {Sq("f4")}, Sq("a7"), {});
  EXPECT_EQ(EngineIndex(1, 0, e), EngineIndex(1, 0, test::MirrorFiles(e)));
}

// kbbnk, kbnnk and krbnk: which pieces come first among the digits and the offset men.
TEST_F(TbIndexTest, PieceOrderOfMixedMembers) {
  std::mt19937_64 rng(3);
  for (const char* name : {"kbbnk", "kbnnk", "krbnk", "kppkn"})
    for (int side = 0; side < 2; ++side) {
      const int id = test::ClassId(name);
      nalimov::ReferenceIndex reference(name, side);
      for (int i = 0; i < 300; ++i) {
        const ClassPosition pos = nalimov::RandomPosition(name, side, i & 1 && name[1] == 'p', false, rng);
        ASSERT_EQ(EngineIndex(id, side, pos), reference.Index(pos)) << name << " side " << side;
      }
    }
}

// The seven kppkp side-1 indices that the probe answers without reading decode to legal
// positions of the class.
TEST_F(TbIndexTest, SpecialKppkpIndicesAreLegalPositions) {
  nalimov::ReferenceIndex reference("kppkp", 1);
  for (std::uint64_t index : {56802428ull, 56811076ull, 56849992ull, 56858640ull, 59592489ull, 67775659ull, 71071628ull}) {
    const std::vector<ClassPosition> found = reference.Decode(index);
    ASSERT_FALSE(found.empty()) << index;
    for (const ClassPosition& pos : found) {
      nalimov::Board board;
      ASSERT_TRUE(nalimov::ToBoard("kppkp", pos, 1, board)) << index;
      EXPECT_TRUE(nalimov::Legal(board)) << index;
      EXPECT_EQ(EngineIndex(36, 1, pos), index);
    }
  }
}

// The class's men on squares clear of the kings and of each other, pawns on ranks 2-7.
ClassPosition WithMenApart(const std::string& name, int firstKing, int secondKing) {
  const nalimov::ClassMen men = nalimov::SplitClassName(name);
  ClassPosition pos = Pos(firstKing, {}, secondKing, {});
  bool used[64] = {};
  used[firstKing] = used[secondKing] = true;
  int next = 0;
  for (int owner = 0; owner < 2; ++owner)
    for (char letter : men.side[owner])
      for (;; ++next) {
        const int s = (next * 37 + 11) % 64;
        if (used[s] || (letter == 'p' && (s < 8 || s >= 56))) continue;
        used[s] = true;
        pos.men[owner].push_back(s);
        break;
      }
  return pos;
}

// Kings on one square or side by side lie in no table: every member answers TB_NO_INDEX,
// whichever king moves, however the board is reflected, with or without an en-passant square.
TEST_F(TbIndexTest, KingsOnOneSquareOrSideBySideHaveNoIndex) {
  const char* const centres[] = {"a1", "b2", "d1", "d4", "e5", "h1", "a8", "g7", "h8", "c6"};
  const int EP_SQUARES[] = {-1, Sq("d6"), Sq("e3")};
  for (int id = 1; id < TB_CLASS_COUNT; ++id) {
    const std::string name = TB_CLASS_NAMES[id];
    const nalimov::ClassMen men = nalimov::SplitClassName(name);
    const bool enPassant = men.side[0].find('p') != std::string::npos && men.side[1].find('p') != std::string::npos;
    for (int side = 0; side < 2; ++side) {
      int placements = 0;
      for (const char* centre : centres)
        for (int df = -1; df <= 1; ++df)
          for (int dr = -1; dr <= 1; ++dr) {
            const int k = Sq(centre), f = (k & 7) + df, r = (k >> 3) + dr;
            if (f < 0 || f > 7 || r < 0 || r > 7) continue;
            for (const bool firstAtCentre : {true, false})
              for (const int ep : EP_SQUARES) {
                if (ep >= 0 && !enPassant) continue;
                for (const bool swap : {false, true}) {
                  ClassPosition pos = firstAtCentre ? WithMenApart(name, k, r * 8 + f) : WithMenApart(name, r * 8 + f, k);
                  pos.ep = ep;
                  pos.swap = swap;
                  ++placements;
                  ASSERT_EQ(EngineIndex(id, side, pos), TB_NO_INDEX)
                      << name << " side " << side << ": kings " << pos.king[0] << " and " << pos.king[1] << ", en passant "
                      << ep << ", swap " << swap;
                }
              }
          }
      ASSERT_GT(placements, 100) << name;
    }
  }
}

// Whatever stands where, a member's index lies below its published range or is TB_NO_INDEX:
// men on the kings' squares or on each other, pawns on the first or last rank, any
// en-passant square of the third or sixth rank.
TEST_F(TbIndexTest, AnyBoardGivesAnIndexInRangeOrNone) {
  std::mt19937_64 rng(2718);
  std::uniform_int_distribution<int> square(0, 63), epSquare(0, 15);
  for (const test::PublishedMember& m : test::PUBLISHED_MEMBERS) {
    const nalimov::ClassMen men = nalimov::SplitClassName(m.name);
    const bool enPassant = men.side[0].find('p') != std::string::npos && men.side[1].find('p') != std::string::npos;
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 400; ++i) {
        ClassPosition pos = Pos(square(rng), {}, square(rng), {});
        for (int owner = 0; owner < 2; ++owner)
          for (std::size_t j = 0; j < men.side[owner].size(); ++j) pos.men[owner].push_back(square(rng));
        if (enPassant && i % 2) {
          const int e = epSquare(rng);
          pos.ep = e < 8 ? 16 + e : 40 + e - 8;
        }
        pos.swap = (i & 2) != 0;
        const std::uint64_t index = EngineIndex(m.id, side, pos);
        if (index == TB_NO_INDEX) continue;
        ASSERT_LT(index, m.range[side]) << m.name << " side " << side << " board " << i;
      }
  }
}

TEST_F(TbIndexTest, TablesAreBuiltOnceAndFreed) {
  EXPECT_TRUE(IndexTablesBuilt());
  const std::uint32_t total = gTbIndexTables.total[0];
  BuildIndexTables();
  EXPECT_EQ(gTbIndexTables.total[0], total);
  FreeIndexTables();
  EXPECT_FALSE(IndexTablesBuilt());
  BuildIndexTables();
  EXPECT_TRUE(IndexTablesBuilt());
  EXPECT_EQ(gTbIndexTables.total[0], total);
}

}  // namespace
}  // namespace nativetablebases
