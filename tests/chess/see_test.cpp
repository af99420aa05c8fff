// Static exchange of hand-picked exchanges; each value follows from playing the captures out.

#include <gtest/gtest.h>

#include "chess/move_text.h"
#include "chess/position.h"
#include "chess_tables.h"

namespace zelto {
namespace {

// The tables are set up once, before the first test of the suite.
class SeeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::init_chess_tables(); }
};

// Chooses which function a case calls: Plain calls see, WithPromotions calls seeWithPromotions,
// and ByRule calls exchangeValue.
enum class Exchange { Plain, WithPromotions, ByRule };

// These bounds are wide enough that no expected value below is cut off. With the window −1 to 0,
// the knight-for-pawn capture worth 235 comes back as 0, the upper bound.
constexpr int FULL_LOW = -32000, FULL_HIGH = 31999;

TEST_F(SeeTest, ExchangeValues) {
  struct Case {
    const char* fen;
    const char* move;
    Exchange kind;
    int alpha, beta;
    int expected;
    const char* why;
  };
  // The expected values fit pawn 90, knight 325 and rook 510. Knight for pawn gives 325 − 90 =
  // 235, and rook for pawn gives 90 − 510 = −420. The promotion case gives 510 + 920 = 1430, where
  // 920 is the gain of a queen over the pawn it replaces.
  const Case cases[] = {
      {"4k3/8/8/b7/8/8/3n4/4K3 w - - 0 1", "e1d2", Exchange::Plain, FULL_LOW, FULL_HIGH, 325,
       "a king capture is worth what it takes"},
      {"4k3/8/4p3/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", Exchange::Plain, -1, 0, 0, "fail-hard at the upper bound"},
      {"4k3/8/4p3/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", Exchange::Plain, FULL_LOW, FULL_HIGH, 235,
       "knight for pawn"},
      {"4k3/8/2p5/3p4/8/8/8/3RK3 w - - 0 1", "d1d5", Exchange::Plain, FULL_LOW, FULL_HIGH, -420,
       "rook for pawn"},
      {"3rk3/8/8/3p4/8/8/3R4/3RK3 w - - 0 1", "d2d5", Exchange::Plain, FULL_LOW, FULL_HIGH, 90,
       "the rook behind the mover joins"},
      {"3qk3/3r4/8/3p4/8/8/3R4/3RK3 w - - 0 1", "d2d5", Exchange::Plain, FULL_LOW, FULL_HIGH, -420,
       "the queen behind the defending rook joins"},
      {"4k3/3n4/8/1B2p3/8/5N2/8/4K3 w - - 0 1", "f3e5", Exchange::Plain, FULL_LOW, FULL_HIGH, 90,
       "a pinned defender cannot leave its line"},
      {"7k/8/R7/8/3b4/8/8/B3K3 w - - 0 1", "a6f6", Exchange::Plain, FULL_LOW, FULL_HIGH, -185,
       "a pinned defender takes along its own line"},
      {"4k3/2p5/3p4/8/4N3/8/8/K3R3 w - - 0 1", "e4d6", Exchange::Plain, FULL_LOW, FULL_HIGH, 90,
       "a discovered check leaves no time to take back"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", Exchange::Plain, FULL_LOW, FULL_HIGH, 90,
       "en passant takes a pawn"},
      {"8/4k3/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", Exchange::Plain, FULL_LOW, FULL_HIGH, 0,
       "en passant, taken back by the king"},
      {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8q", Exchange::Plain, FULL_LOW, FULL_HIGH, 510,
       "without promotions only the rook counts"},
      {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8q", Exchange::WithPromotions, FULL_LOW, FULL_HIGH, 1430,
       "rook and a new queen for the pawn"},
      {"4k3/8/8/8/8/8/1p3K2/2n4R w - - 0 1", "h1c1", Exchange::Plain, FULL_LOW, FULL_HIGH, -185,
       "without promotions the pawn takes back as a pawn"},
      {"4k3/8/8/8/8/8/1p3K2/2n4R w - - 0 1", "h1c1", Exchange::ByRule, FULL_LOW, FULL_HIGH, -1105,
       "the pawn takes back and becomes a queen"},
      {"4k3/8/8/8/8/8/1p1K4/2n4R w - - 0 1", "h1c1", Exchange::ByRule, FULL_LOW, FULL_HIGH, -95,
       "the new queen is taken back by the king"},
  };
  // Each case sets up its own position, and the move must parse before any value is asked for.
  for (const Case& c : cases) {
    Position pos;
    ASSERT_TRUE(pos.setFen(c.fen)) << c.fen;
    const Move m = parse_move(pos, c.move);
    ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.move;
    int value = 0;
    // All three enumerators are handled, so value always comes from one of the exchange functions.
    switch (c.kind) {
      case Exchange::Plain: value = pos.see(m, c.alpha, c.beta); break;
      case Exchange::WithPromotions: value = pos.seeWithPromotions(m, c.alpha, c.beta); break;
      case Exchange::ByRule: value = pos.exchangeValue(m, c.alpha, c.beta); break;
    }
    // The failure message leads with the case's reason, so the report names the rule that broke.
    EXPECT_EQ(value, c.expected) << c.why << ": " << c.fen << " " << c.move;
  }
}

// seeNonNegative gives only a yes or no, and each expected answer follows from playing the
// exchange out.
TEST_F(SeeTest, NonNegativeExchanges) {
  struct Case {
    const char* fen;
    const char* move;
    bool expected;
    const char* why;
  };
  const Case cases[] = {
      {"4k3/8/2p5/3r4/8/4N3/8/4K3 w - - 0 1", "e3d5", false, "a piece never goes where a pawn takes it"},
      {"4k3/8/2p5/8/3PP3/8/8/4K3 w - - 0 1", "d4d5", true, "a pawn push traded pawn for pawn"},
      {"4k3/8/8/8/2n5/8/8/R3K3 w - - 0 1", "a1a3", false, "a rook where a knight takes it"},
      {"4k3/8/1p6/8/4N3/8/8/K3R3 w - - 0 1", "e4c5", true, "a discovered check"},
      {"4k3/8/8/8/8/3q4/8/4K3 w - - 0 1", "e1f2", true, "a legal king move never loses the king"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", true, "en passant"},
  };
  for (const Case& c : cases) {
    Position pos;
    ASSERT_TRUE(pos.setFen(c.fen)) << c.fen;
    const Move m = parse_move(pos, c.move);
    ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.move;
    // The failure message names the reason, the position and the move.
    EXPECT_EQ(pos.seeNonNegative(m), c.expected) << c.why << ": " << c.fen << " " << c.move;
  }
}

}  // namespace
}  // namespace zelto
