#include "chess/move_text.h"

#include <gtest/gtest.h>

#include "chess/position.h"
#include "chess_tables.h"

namespace zelto {
namespace {

class MoveTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::init_chess_tables(); }
};

TEST_F(MoveTextTest, ParseAndPrint) {
  struct Case {
    const char* fen;
    const char* text;
    Move expected;
    const char* uci;
    const char* longForm;
  };
  const Square e1 = sq::E1, g1 = sq::G1, e7 = make_square(4, 6), e8 = sq::E8;
  const Square e5 = sq::E5, d6 = make_square(3, 5), b1 = sq::B1, c3 = make_square(2, 2);
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", make_move(e1, g1, MOVE_CASTLING), "e1g1", "Ke1-g1"},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "E1G1", make_move(e1, g1, MOVE_CASTLING), "e1g1", "Ke1-g1"},
      {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8Q", make_promotion(e7, e8, QUEEN), "e7e8q", "Pe7-e8Q"},
      {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8n", make_promotion(e7, make_square(3, 7), KNIGHT, MOVE_CAPTURE),
       "e7d8n", "Pe7xd8N"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", make_move(e5, d6, MOVE_EN_PASSANT), "e5d6", "Pe5-d6ep"},
      {"4k3/8/8/8/8/2p5/8/1N2K3 w - - 0 1", "b1c3", make_move(b1, c3, MOVE_CAPTURE), "b1c3", "Nb1xc3"},
      {START_FEN, "0000", MOVE_NULL, "0000", "0000"},
  };
  for (const Case& c : cases) {
    Position pos;
    ASSERT_TRUE(pos.setFen(c.fen));
    const Move m = parse_move(pos, c.text);
    EXPECT_EQ(m, c.expected) << c.text;
    EXPECT_EQ(move_to_text(pos, m, true), c.uci) << c.text;
    EXPECT_EQ(move_to_text(pos, m, false), c.longForm) << c.text;
  }
}

TEST_F(MoveTextTest, MalformedTextGivesNoMove) {
  Position pos;
  for (const char* text : {"", "e2", "e2e", "00000", "e2e4qq", "i2i4", "e0e4", "e2e9", "e7e8k", "e7e8p", "e7e8x",
                           "e2e2", "e2-e4", "000"}) {
    EXPECT_EQ(parse_move(pos, text), MOVE_NONE) << text;
  }
  EXPECT_EQ(move_to_text(pos, MOVE_NONE, true), "0000");
  EXPECT_EQ(square_to_text(SQ_NONE), "NS");
}

}  // namespace
}  // namespace zelto
