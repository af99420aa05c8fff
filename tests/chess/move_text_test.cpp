/*
 * Tests the conversion between moves and text. parse_move reads coordinate text, in either case
 * and including "0000" for the null move, into a move whose flags come from the position;
 * move_to_text prints it back as lower-case UCI text or in a long form. parse_legal_move also
 * refuses moves that the position does not allow. Each case builds its own Position from FEN, so
 * cases share nothing but the tables set up for the suite.
 */
#include "chess/move_text.h"

#include <gtest/gtest.h>

#include "chess/move_picker.h"
#include "chess/position.h"
#include "chess_tables.h"

namespace zelto {
namespace {

class MoveTextTest : public ::testing::Test {
 protected:
  // The tables are filled once, before the suite's first test, and before any Position is set from
  // FEN or any text is parsed.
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
  // Each row parses the text and prints the move both ways. Upper-case input such as "E1G1" prints
  // back as "e1g1". The long form adds the piece letter, "x" for a capture, "ep" for en passant
  // and an upper-case promotion letter, as in "Pe7xd8N".
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", make_move(e1, g1, MOVE_CASTLING), "e1g1", "Ke1-g1"},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "E1G1", make_move(e1, g1, MOVE_CASTLING), "e1g1", "Ke1-g1"},
      {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8Q", make_promotion(e7, e8, QUEEN), "e7e8q", "Pe7-e8Q"},
      {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8n", make_promotion(e7, make_square(3, 7), KNIGHT, MOVE_CAPTURE),
       "e7d8n", "Pe7xd8N"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", make_move(e5, d6, MOVE_EN_PASSANT | MOVE_CAPTURE), "e5d6",
       "Pe5xd6ep"},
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
  // Wrong lengths ("000", "00000", "e2e4qq"), files or ranks off the board, promotion to king,
  // pawn or an unknown letter, a move to its own square, and a separator all give MOVE_NONE.
  for (const char* text : {"", "e2", "e2e", "00000", "e2e4qq", "i2i4", "e0e4", "e2e9", "e7e8k", "e7e8p", "e7e8x",
                           "e2e2", "e2-e4", "000"}) {
    EXPECT_EQ(parse_move(pos, text), MOVE_NONE) << text;
  }
  // MOVE_NONE prints the same text as the null move.
  EXPECT_EQ(move_to_text(pos, MOVE_NONE, true), "0000");
  EXPECT_EQ(square_to_text(SQ_NONE), "NS");
}

// The legal form answers a move only when the position allows it, with the flags the
// generators give it.
TEST_F(MoveTextTest, LegalFormAcceptsOnlyLegalMoves) {
  struct Case {
    const char* fen;
    const char* text;
    Move expected;
  };
  const Square e1 = sq::E1, c1 = sq::C1, e5 = sq::E5, d6 = make_square(3, 5);
  const Square e7 = make_square(4, 6), e8 = sq::E8, e2 = make_square(4, 1), e4 = sq::E4, f2 = make_square(5, 1);
  const char* const castling = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
  const char* const promotion = "7k/4P3/8/8/8/8/8/4K3 w - - 0 1";
  const char* const rookCheck = "4k3/8/8/8/8/8/3PP3/r3K3 w - - 0 1";
  // Refused here: moves through men or attacked squares, an en passant that bares the king's rank,
  // a promotion with no piece letter, a pinned knight, and moves that ignore the check. Kingside
  // castling is expected as the generator's entry masked by MOVE_ID_MASK.
  const Case cases[] = {
      {START_FEN, "e2e4", make_move(e2, e4)},
      {START_FEN, "e2e5", MOVE_NONE},
      {START_FEN, "e7e5", MOVE_NONE},              // the other side's pawn
      {START_FEN, "e1g1", MOVE_NONE},              // castling through men
      {START_FEN, "0000", MOVE_NONE},              // passing is no move
      {START_FEN, "e2e4x", MOVE_NONE},
      {castling, "e1g1", CASTLING_MOVES[WHITE][0] & MOVE_ID_MASK},
      {castling, "e1c1", make_move(e1, c1, MOVE_CASTLING)},
      {"4kr2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", MOVE_NONE},  // through an attacked square
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", make_move(e5, d6, MOVE_EN_PASSANT | MOVE_CAPTURE)},
      {"8/8/8/K2pP2q/8/8/8/7k w - d6 0 1", "e5d6", MOVE_NONE},  // both pawns leave the king's rank
      {promotion, "e7e8q", make_promotion(e7, e8, QUEEN)},
      {promotion, "e7e8n", make_promotion(e7, e8, KNIGHT)},
      {promotion, "e7e8", MOVE_NONE},
      {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3", MOVE_NONE},  // pinned knight
      {rookCheck, "d2d3", MOVE_NONE},                              // ignores the check
      {rookCheck, "e1f1", MOVE_NONE},                              // stays on the checking rank
      {rookCheck, "e1f2", make_move(e1, f2)},
  };
  for (const Case& c : cases) {
    Position pos;
    ASSERT_TRUE(pos.setFen(c.fen)) << c.fen;
    EXPECT_EQ(parse_legal_move(pos, c.text), c.expected) << c.fen << " " << c.text;
  }
}

}  // namespace
}  // namespace zelto
