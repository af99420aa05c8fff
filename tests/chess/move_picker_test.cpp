// Order contracts of the picker and the fillers that a move count cannot see.

#include "chess/move_picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "chess/move_list.h"
#include "chess/move_text.h"
#include "chess_fen.h"
#include "chess_tables.h"

namespace zelto {
namespace {

class MovePickerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::init_chess_tables(); }
};

std::vector<std::string> texts(const Position& pos, const Move* first, const Move* last) {
  std::vector<std::string> out;
  for (const Move* p = first; p < last; ++p) out.push_back(move_to_text(pos, *p, true));
  return out;
}

// A capture that promotes comes as a queen among the captures; its other pieces follow all captures.
TEST_F(MovePickerTest, CapturesListPromotesToQueenFirst) {
  Position pos;
  ASSERT_TRUE(pos.setFen("1r2k2r/P7/8/8/8/8/8/4K2R w - - 0 1"));
  Move list[MAX_MOVES];
  const Move* last = gen_captures(pos, empty_history(), list, list + MAX_MOVES);
  const std::vector<std::string> expected = {"a7b8q", "h1h8", "a7b8n", "a7b8b", "a7b8r"};
  EXPECT_EQ(texts(pos, list, last), expected);
}

// Called in the wrong state, a filler says so on standard output and still writes legal moves only.
TEST_F(MovePickerTest, FillersOutOfTheirStateStayLegal) {
  Move list[MAX_MOVES];
  Position pos;
  ASSERT_TRUE(pos.setFen("4k3/8/8/8/8/2N5/3P4/r3K3 w - - 0 1"));  // in check from the rook
  ::testing::internal::CaptureStdout();
  const Move* last = gen_quiets(pos, empty_history(), list, list + MAX_MOVES);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR in gen_quiets: pos.inCheck() is true\n");
  std::vector<std::string> quiets = texts(pos, list, last);
  std::sort(quiets.begin(), quiets.end());
  const std::vector<std::string> expectedQuiets = {"c3b1", "c3d1", "e1e2", "e1f2"};
  EXPECT_EQ(quiets, expectedQuiets);

  ASSERT_TRUE(pos.setFen(START_FEN));
  ::testing::internal::CaptureStdout();
  last = gen_legal_evasions(pos, empty_history(), list, list + MAX_MOVES);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR in gen_legal_evasions: not in check\n");
  EXPECT_EQ(last - list, 20);
}

// In check the sound evasions come first in key order, then those that lose material.
TEST_F(MovePickerTest, EvasionsThatLoseMaterialComeLast) {
  const char* const fens[] = {
      "4k3/8/8/8/8/2N5/8/r3K3 w - - 0 1",          // blocks on b1 and d1, and king moves
      "4k3/8/8/8/1b6/5N2/8/3QK3 w - - 0 1",        // bishop check: blocks by queen and knight
      "4k3/4q3/8/8/8/8/1B1N1P2/2R1K1R1 w - - 0 1",  // queen check on the file
  };
  for (const char* fen : fens) {
    Position pos;
    ASSERT_TRUE(pos.setFen(fen)) << fen;
    ASSERT_TRUE(pos.inCheck()) << fen;
    MovePicker picker(pos, LIST_EVASIONS, DEFAULT_TT_MOVE, DEFAULT_KILLERS, empty_history(), 1);
    std::vector<Move> moves;
    for (Move m; (m = picker.nextMove()) != MOVE_NONE;) moves.push_back(m);
    std::size_t sound = 0;
    while (sound < moves.size() && (moves[sound] & (MOVE_GOOD_SEE | MOVE_EN_PASSANT))) ++sound;
    EXPECT_GT(sound, 0u) << fen;
    EXPECT_LT(sound, moves.size()) << "expected a losing evasion in " << fen;
    for (std::size_t i = sound; i < moves.size(); ++i)
      EXPECT_FALSE(moves[i] & (MOVE_GOOD_SEE | MOVE_EN_PASSANT)) << fen;
    for (std::size_t i = 1; i < sound; ++i)
      EXPECT_GE(static_cast<std::int32_t>(moves[i - 1]), static_cast<std::int32_t>(moves[i])) << fen;
    // Deferred in key order, so they come back in key order too.
    for (std::size_t i = sound + 1; i < moves.size(); ++i)
      EXPECT_GE(static_cast<std::int32_t>(moves[i - 1]), static_cast<std::int32_t>(moves[i])) << fen;
  }
}

// A threatened man's moves jump the queue, for at most two squares per picker.
TEST_F(MovePickerTest, MoveToFrontServesTwoSquares) {
  Position pos;
  auto from_of = [&](Move m) { return square_to_text(move_from(m)); };
  MovePicker picker(pos, LIST_NORMAL, DEFAULT_TT_MOVE, DEFAULT_KILLERS, empty_history(), 0);
  Move m = picker.nextMove();
  ASSERT_EQ(picker.genStage, 8);  // the start position has no captures: the quiet stage runs

  const Square g1 = sq::G1, b1 = sq::B1, e2 = make_square(4, 1);
  move_to_front(picker, make_move(sq::A1, g1));
  EXPECT_EQ(from_of(picker.nextMove()), "g1");
  EXPECT_EQ(from_of(picker.nextMove()), "g1");
  move_to_front(picker, make_move(sq::A1, b1));
  EXPECT_EQ(from_of(picker.nextMove()), "b1");
  EXPECT_EQ(from_of(picker.nextMove()), "b1");
  const Move before = *picker.cur;
  move_to_front(picker, make_move(sq::A1, e2));
  EXPECT_EQ(*picker.cur, before) << "a third square is left alone";
  int count = 5;
  while ((m = picker.nextMove()) != MOVE_NONE) ++count;
  EXPECT_EQ(count, 20);
}

}  // namespace
}  // namespace zelto
