/*
 * Checks the endgame classification from three sides: the contents of EndgameMap keyed by material
 * signature, classification as reached through Evaluator::probeMaterial on FEN positions, and the
 * direct helpers classify_material and match_special_signature. The suite initialises the chess
 * tables once, before any case runs.
 */
#include "chess/endgame.h"

#include <gtest/gtest.h>

#include "chess/evaluator.h"
#include "chess/position.h"
#include "chess_tables.h"

namespace zelto {
namespace {

class EndgameTest : public ::testing::Test {
 protected:
  // Runs once per suite, before the first test constructs a Position.
  static void SetUpTestSuite() { test::init_chess_tables(); }
};

TEST_F(EndgameTest, MapHoldsEverySignatureWithItsClass) {
  // The same count as the distinct EndgameStats signatures that the table test expects.
  EXPECT_EQ(EndgameMap.size(), 146u);
  struct Case {
    const char* signature;
    int endgameClass;
  };
  const Case cases[] = {
      {"KK", EG_DEAD_DRAW},
      {"KBK", EG_DEAD_DRAW},
      {"KNK", EG_DEAD_DRAW},
      {"KBKB", EG_DEAD_DRAW},
      {"KBKN", EG_DEAD_DRAW},
      {"KNKN", EG_DEAD_DRAW},
      {"KNNK", EG_DEAD_DRAW},
      {"KNNKB", EG_DEAD_DRAW},
      {"KNNKN", EG_DEAD_DRAW},
      {"KQK", EG_KXK},
      {"KRK", EG_KXK},
      {"KBBK", EG_KXK},
      {"KBNK", EG_KXK},
      {"KRKR", EG_GENERIC},
      {"KBKP", EG_LONE_MINOR},
      {"KBPK", EG_WRONG_BISHOP},
      {"KNPKN", EG_NONE},
      {"KBPKR", EG_GENERIC},
      {"KPK", EG_KPK},
      {"KRKP", EG_KRKP},
      {"KPPPK", EG_KPPK},
      {"KRPKR", EG_KRPKR},
      {"KBPKP", EG_WRONG_BISHOP},
      {"KPKP", EG_KPKP},
  };
  for (const Case& c : cases) {
    const auto it = EndgameMap.find(c.signature);
    // ASSERT ends this test on a missing key, so the next line never dereferences end().
    ASSERT_NE(it, EndgameMap.end()) << c.signature;
    EXPECT_EQ(it->second.endgameClass, c.endgameClass) << c.signature;
  }
}

TEST_F(EndgameTest, ScaleFactorsFollowTheDrawRates) {
  struct Case {
    const char* signature;
    int strongToMove, weakToMove;
  };
  // Each pair is the scale with the strong side to move and with the weak side to move; KQK gives
  // 76 and 61, while KK gives 0 for both.
  const Case cases[] = {{"KRKR", 6, 6}, {"KQKQ", 13, 13}, {"KBBKN", 46, 22}, {"KQK", 76, 61}, {"KK", 0, 0}};
  for (const Case& c : cases) {
    // at() throws std::out_of_range for an absent signature, which gtest reports as a failure.
    const EndgameInfo& info = EndgameMap.at(c.signature);
    EXPECT_EQ(info.scaleStrongToMove, c.strongToMove) << c.signature;
    EXPECT_EQ(info.scaleWeakToMove, c.weakToMove) << c.signature;
  }
}

struct ClassifyCase {
  const char* fen;
  int endgameClass;
  int strongSide;
  int scaleStrong, scaleWeak;
};

TEST_F(EndgameTest, ClassifiesPositions) {
  const ClassifyCase cases[] = {
      // Six men, equal counts: the side ahead in the endgame is strong; its key is KRBKR.
      {"8/8/4k3/3b4/4r3/8/3PK3/3R4 w - - 0 1", EG_GENERIC, BLACK, 12, 0},
      // KQRKN with a pawn more for the weak side: won class 26 becomes generic.
      {"8/8/4kn2/4p3/8/8/3QK3/3R4 w - - 0 1", EG_GENERIC, WHITE, 75, 64},
      // Colour-flipped KRKP: black is the rook side.
      {"8/8/8/8/4K3/8/2P5/k6r w - - 0 1", EG_KRKP, BLACK, 63, 51},
      {"8/8/8/8/4K3/8/2P5/k7 w - - 0 1", EG_KPK, WHITE, 44, 25},
      // Special pairs, seven men included.
      {"4k3/8/8/8/8/ppp5/r7/3QK3 w - - 0 1", EG_QUEEN_FORTRESS, WHITE, 64, 64},
      {"3qk3/8/8/8/8/PP6/R7/4K3 w - - 0 1", EG_QUEEN_FORTRESS, BLACK, 64, 64},
      {"4k3/8/8/8/3p4/PP6/R7/r3K3 w - - 0 1", EG_KRPP_KRP, WHITE, 64, 64},
      {"4k3/8/8/8/8/1b6/r7/r2RK2R b - - 0 1", EG_KRRB_KRR, BLACK, 64, 64},
      // Six men whose endgame material is exactly level: nothing.
      {"4k3/8/8/3rp3/8/3RP3/8/4K3 w - - 0 1", EG_NONE, STRONG_SIDE_NONE, 64, 64},
      // Not in the statistics.
      {"4k3/8/8/8/8/8/8/QQQQK3 w - - 0 1", EG_NONE, STRONG_SIDE_NONE, 64, 64},
  };
  // One evaluator bound to pos serves every case: each setFen changes the position it reads, and
  // probeMaterial returns the entry for the new material.
  Position pos;
  Evaluator evaluator(pos);
  for (const ClassifyCase& c : cases) {
    ASSERT_TRUE(pos.setFen(c.fen)) << c.fen;
    const MaterialEntry& entry = *evaluator.probeMaterial();
    EXPECT_EQ(entry.endgameClass, c.endgameClass) << c.fen;
    EXPECT_EQ(entry.strongSide, c.strongSide) << c.fen;
    EXPECT_EQ(entry.scaleStrongToMove, c.scaleStrong) << c.fen;
    EXPECT_EQ(entry.scaleWeakToMove, c.scaleWeak) << c.fen;
  }
}

// Starts from sentinel values so the checks show which fields classify_material writes for an
// eight-man position: only endgameClass, which is reset to EG_NONE.
TEST_F(EndgameTest, EightMenLeaveTheClassificationFieldsAlone) {
  Position pos;
  ASSERT_TRUE(pos.setFen("4k3/pp6/8/8/8/8/PP6/2RBK3 w - - 0 1"));
  MaterialEntry entry{};
  entry.endgameClass = 99;
  entry.scaleStrongToMove = entry.scaleWeakToMove = entry.strongSide = 7;
  classify_material(pos, entry);
  EXPECT_EQ(entry.endgameClass, EG_NONE);
  EXPECT_EQ(entry.scaleStrongToMove, 7);
  EXPECT_EQ(entry.scaleWeakToMove, 7);
  EXPECT_EQ(entry.strongSide, 7);
}

// The second signature matches the pattern's first, so the strong side comes out BLACK; an extra
// pawn, or the same signature on both sides, gives no match.
TEST_F(EndgameTest, SpecialSignatureMatchesEitherOrientation) {
  MaterialEntry entry{};
  EXPECT_TRUE(match_special_signature("KRB", "KRBP", "KRBP", "KRB", EG_KRBP_KRB, entry));
  EXPECT_EQ(entry.strongSide, BLACK);
  EXPECT_EQ(entry.endgameClass, EG_KRBP_KRB);
  EXPECT_FALSE(match_special_signature("KRB", "KRBPP", "KRBP", "KRB", EG_KRBP_KRB, entry));
  EXPECT_FALSE(match_special_signature("KRBP", "KRBP", "KRBP", "KRB", EG_KRBP_KRB, entry));
}

}  // namespace
}  // namespace zelto
