// Order contracts of the picker and the fillers that a move count cannot see.

#include "chess/move_picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "chess/move_list.h"
#include "chess/move_text.h"
#include "chess_fen.h"
#include "chess_tables.h"
#include "test_positions.h"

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

// Every move a picker hands out, as UCI text with "*" for the ones marked as sound exchanges.
std::vector<std::string> drain(const Position& pos, MovePicker& picker) {
  std::vector<std::string> out;
  for (Move m; (m = picker.nextMove()) != MOVE_NONE;)
    out.push_back(move_to_text(pos, m, true) + ((m & MOVE_GOOD_SEE) ? "*" : ""));
  return out;
}

Move play(Position& pos, const char* text) {
  const Move m = parse_legal_move(pos, text);
  EXPECT_NE(m, MOVE_NONE) << text;
  pos.doMove(m, pos.givesCheck(m));
  pos.updateCheckInfo();
  return m;
}

// The normal list: the hash move, winning captures by victim and attacker, killers,
// counter-move and follow-up, the quiet moves by history, then what lost material.
TEST_F(MovePickerTest, NormalListStageOrder) {
  Position pos;
  ASSERT_TRUE(pos.setFen("6k1/p4ppp/2n5/1p6/8/5N2/6PP/7K w - - 0 1"));
  play(pos, "f3d4");
  play(pos, "a7a6");  // the pawn now guards b5
  HistoryTables history;
  auto index = [&](const char* text) {
    const Move m = parse_move(pos, text);
    return history_key(pos.pieceOn(move_from(m)), move_to(m));
  };
  const int previous = history_key(make_piece(BLACK, PAWN), make_square(0, 5));  // a7-a6
  const int earlier = history_key(make_piece(WHITE, KNIGHT), sq::D4);           // Nf3-d4
  (*history.mainHistory[0])[index("d4f3")] = 320;                               // key 20
  (*history.contHistory[0])[previous][index("g2g3")] = 240;                      // with the next: key 25
  (*history.contHistory[1])[earlier][index("g2g3")] = 160;
  (*history.mainHistory[0])[index("h2h4")] = -16;                                // key -1
  (*history.mainHistory[0])[index("h1g1")] = 2048;                               // key byte 0x80: negative
  (*history.counterMoves)[previous][0] = parse_move(pos, "d4e6");                // killer 1 already: skipped
  (*history.counterMoves)[previous][1] = parse_move(pos, "d4f5");
  (*history.followupMoves)[earlier] = parse_move(pos, "d4c2");
  const Move killers[3] = {parse_move(pos, "g2g4"), parse_move(pos, "d4e6"), MOVE_NONE};

  MovePicker picker(pos, LIST_NORMAL, parse_move(pos, "h2h3"), killers, history, 0);
  const std::vector<std::string> expected = {
      "h2h3",                                     // hash move
      "d4c6*",                                    // knight for knight; Nxb5 loses the knight to a6
      "g2g4*", "d4f5*", "d4c2*",                  // killer 0, counter-move 1, follow-up; e6 hangs to f7
      "g2g3*", "d4f3*", "d4e2*", "d4b3*", "h2h4*",  // keys 25, 20, 0, 0 (larger word first), -1
      "h1g1*",                                    // key 128 reads as negative
      "d4b5",  "d4e6",                            // deferred, in the order deferred
  };
  EXPECT_EQ(drain(pos, picker), expected);
}

// Quiet moves come in history order when they keep their man and after everything else when
// the exchange on their square loses it, as the static exchange says, over many positions.
TEST_F(MovePickerTest, QuietMovesWaitExactlyWhenTheyLoseTheMan) {
  HistoryTables history;
  int sound = 0, losing = 0;
  auto check = [&](Position& pos) {
    pos.updateCheckInfo();
    if (pos.inCheck()) return;
    MovePicker picker(pos, LIST_NORMAL, MOVE_NONE, DEFAULT_KILLERS, history, 0);
    for (Move m; (m = picker.nextMove()) != MOVE_NONE;) {
      if (m & (MOVE_CAPTURE | MOVE_PROMOTION | MOVE_EN_PASSANT)) continue;
      const bool deferred = picker.genStage == 10;
      EXPECT_EQ(pos.seeNonNegative(m & ~MOVE_GOOD_SEE), !deferred) << test::fen_of(pos) << " " << move_to_text(pos, m, true);
      EXPECT_EQ((m & MOVE_GOOD_SEE) != 0, !deferred) << test::fen_of(pos) << " " << move_to_text(pos, m, true);
      (deferred ? losing : sound) += 1;
    }
  };
  std::vector<std::string> fens = {
      // The queen steps back along the rook's file (or the bishop's diagonal) into its line.
      "4r1k1/8/8/4Q3/8/8/8/6K1 w - - 0 1",
      "6k1/1b6/8/8/4B3/8/8/6K1 w - - 0 1",
  };
  for (const std::string& fen : test::perft_position_fens()) fens.push_back(fen);
  for (const std::string& fen : fens) {
    Position pos;
    ASSERT_TRUE(pos.setFen(fen));
    check(pos);
    // One ply deeper, where more men hang and more lines open.
    Move moves[MAX_MOVES];
    const Move* end = legal_moves(pos, empty_history(), DEFAULT_KILLERS, moves, moves + MAX_MOVES);
    for (const Move* m = moves; m < end; ++m) {
      pos.doMove(*m, pos.givesCheck(*m));
      check(pos);
      pos.undoMove();
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(sound, 10000);
  EXPECT_GT(losing, 1000);
}

// The shallow list keeps a quiet check only when it uncovers a slider or does not lose the checker.
TEST_F(MovePickerTest, ShallowListDropsLosingChecksUnlessDiscovered) {
  Position pos;
  // The knight on d5 screens the bishop's diagonal to g8; the knight on b6 covers a8.
  ASSERT_TRUE(pos.setFen("6k1/6pp/1n6/3N4/8/1B6/6PP/R3R2K w - - 0 1"));
  MovePicker picker(pos, LIST_SHALLOW, MOVE_NONE, DEFAULT_KILLERS, empty_history(), 0);
  // Nxb6 first; then the checks by word, every knight move a discovered check (unmarked, even
  // Nf6 where a pawn takes it); Re8+ is safe and marked; Ra8+ loses the rook and is left out.
  const std::vector<std::string> expected = {"d5b6", "d5f6", "d5f4", "e1e8*", "d5e7",
                                             "d5e3", "d5c7", "d5c3", "d5b4"};
  EXPECT_EQ(drain(pos, picker), expected);
}

// The shallow list hands out every move once, though its quiet checks and its few quiet moves
// can both produce one move, and the quiet moves can meet one move by two of their paths.
TEST_F(MovePickerTest, ShallowListHandsOutEachMoveOnce) {
  struct Case {
    const char* fen;
    const char* twice;  // a move that two stages or two paths produce
  };
  const Case cases[] = {
      {"8/8/8/R2P3k/8/8/8/4K3 w - - 0 1", "d5d6"},        // a push uncovering the rook, to the sixth
      {"7k/2r1r3/8/8/8/2N5/8/B6K w - - 0 1", "c3d5"},     // the knight uncovers the bishop and forks
      {"7k/2r1r3/5q2/8/8/2N5/8/7K w - - 0 1", "c3d5"},    // a fork of three pairs of heavy pieces
      {"4k3/8/8/1N6/8/8/8/K4Q2 w - - 0 1", "b5d6"},       // a knight check that covers the queen's f7
      {"8/3B4/3PK3/8/8/7k/8/8 w - - 0 1", "e6e7"},        // the king uncovers the bishop beside its pawn
      {"4k3/2n1b3/8/3P4/8/8/8/4K3 w - - 0 1", "d5d6"},    // a push to the sixth that forks two pieces
  };
  auto handed_out = [](Position& pos) {
    MovePicker picker(pos, LIST_SHALLOW, MOVE_NONE, DEFAULT_KILLERS, empty_history(), 0);
    std::vector<std::string> out;
    for (Move m; (m = picker.nextMove()) != MOVE_NONE;) out.push_back(move_to_text(pos, m, true));
    return out;
  };
  auto expect_once_each = [](const std::vector<std::string>& moves, const std::string& fen) {
    std::vector<std::string> sorted = moves;
    std::sort(sorted.begin(), sorted.end());
    if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end())
      ADD_FAILURE() << fen << ": " << *twice << " handed out twice";
  };
  for (const Case& c : cases) {
    Position pos;
    ASSERT_TRUE(pos.setFen(c.fen)) << c.fen;
    const std::vector<std::string> moves = handed_out(pos);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), c.twice), 1) << c.fen << " " << c.twice;
    expect_once_each(moves, c.fen);
  }
  // And over the shared positions and every position one move from them.
  for (const std::string& fen : test::perft_position_fens()) {
    Position pos;
    ASSERT_TRUE(pos.setFen(fen));
    auto check = [&] {
      pos.updateCheckInfo();
      if (!pos.inCheck()) expect_once_each(handed_out(pos), test::fen_of(pos));
    };
    check();
    Move moves[MAX_MOVES];
    const Move* end = legal_moves(pos, empty_history(), DEFAULT_KILLERS, moves, moves + MAX_MOVES);
    for (const Move* m = moves; m < end; ++m) {
      pos.doMove(*m, pos.givesCheck(*m));
      check();
      pos.undoMove();
    }
    if (HasFailure()) return;
  }
}

// The captures-only list sorts by victim and attacker, then puts a capturing hash move first.
TEST_F(MovePickerTest, CapturesListPutsHashMoveFirst) {
  Position pos;
  ASSERT_TRUE(pos.setFen("1r2k2r/P7/8/8/8/8/8/4K2R w - - 0 1"));
  // a7xb8=Q and Rxh8 both key 4 + 10 (a rook-line check square) - 7; the push to a8 keys -2 - 7.
  MovePicker plain(pos, LIST_CAPTURES, MOVE_NONE, DEFAULT_KILLERS, empty_history(), 0);
  EXPECT_EQ(drain(pos, plain), (std::vector<std::string>{"a7b8q", "h1h8", "a7a8q"}));
  MovePicker withHashMove(pos, LIST_CAPTURES, parse_move(pos, "h1h8"), DEFAULT_KILLERS, empty_history(), 0);
  EXPECT_EQ(drain(pos, withHashMove), (std::vector<std::string>{"h1h8", "a7b8q", "a7a8q"}));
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
