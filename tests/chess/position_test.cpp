#include "chess/position.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chess/move_list.h"
#include "chess/move_picker.h"
#include "chess/move_text.h"
#include "chess_fen.h"
#include "platform/aligned_memory.h"
#include "chess_snapshot.h"
#include "chess_tables.h"

namespace zelto {
namespace {

using test::Snapshot;

class PositionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::init_chess_tables(); }
};

const char* const ROUND_TRIPS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 1",
    "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "4k3/8/8/2Pp4/8/8/8/4K3 w - d6 0 1",
    "4k3/8/8/8/8/8/8/4K3 b - - 99 1",
};

TEST_F(PositionTest, FenRoundTrips) {
  for (const char* fen : ROUND_TRIPS) {
    Position pos;
    ASSERT_TRUE(pos.setFen(fen)) << fen;
    EXPECT_EQ(test::fen_of(pos), fen);
  }
}

struct FenCase {
  const char* fen;
  int castling;
  Square ep;
  int side;
  int rule50;
};

TEST_F(PositionTest, FenFieldsAreReadAsTheRulesSay) {
  const FenCase cases[] = {
      {START_FEN, 15, SQ_NONE, WHITE, 0},
      // The king has left e1: its castling letters are ignored.
      {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", 12, SQ_NONE, WHITE, 0},
      // A rook missing from its corner drops that right only.
      {"r3k3/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 1 | 2 | 8, SQ_NONE, WHITE, 0},
      // e3 with black to move names the pawn on e4; it counts only with a black pawn beside it.
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", 0, sq::E4, BLACK, 0},
      {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", 0, SQ_NONE, BLACK, 0},
      {"4k3/8/8/8/4P3/8/8/4K3 B - - 7 99", 0, SQ_NONE, BLACK, 7},
      {"4k3/8/8/8/4P3/8/8/4K3 W - - 3 whatever", 0, SQ_NONE, WHITE, 3},
      {"4k3/8/8/8/4P3/8/8/4K3 w - -", 0, SQ_NONE, WHITE, 0},  // missing clocks read as 0
      {"4k3/8/8/8/4P3/8/8/4K3 w - - +12 1", 0, SQ_NONE, WHITE, 12},
      // A sign without digits reads as 0.
      {"4k3/8/8/8/4P3/8/8/4K3 w - - - 1", 0, SQ_NONE, WHITE, 0},
      {"4k3/8/8/8/4P3/8/8/4K3 w - - -", 0, SQ_NONE, WHITE, 0},
      {"4k3/8/8/8/4P3/8/8/4K3 w - - + 1", 0, SQ_NONE, WHITE, 0},
      {"4k3/8/8/8/4P3/8/8/4K3 w - - -x 1", 0, SQ_NONE, WHITE, 0},
  };
  for (const FenCase& c : cases) {
    Position pos;
    ASSERT_TRUE(pos.setFen(c.fen)) << c.fen;
    EXPECT_EQ(pos.state->castlingRights, c.castling) << c.fen;
    EXPECT_EQ(pos.state->epSquare, c.ep) << c.fen;
    EXPECT_EQ(pos.sideToMove, c.side) << c.fen;
    EXPECT_EQ(pos.state->rule50, c.rule50) << c.fen;
  }
}

TEST_F(PositionTest, InvalidFenIsRejectedAndLeavesThePositionUntouched) {
  const char* const invalid[] = {
      "",
      "8/8/8/8/8/8/8/8 w - - 0 1",                                         // no kings
      "4k3/8/8/8/8/8/8/4K2K w - - 0 1",                                    // two white kings
      "4k3/8/8/8/8/8/8/5K2/8 w - - 0 1",                                   // nine ranks
      "4k3/8/8/8/8/8/8 w - - 0 1",                                         // seven ranks
      "4k3/8/8/8/8/8/8/4K3x w - - 0 1",                                    // junk after rank 1
      "4k4/8/8/8/8/8/8/4K3 w - - 0 1",                                     // rank of nine squares
      "4k3/8/8/8/8/8/8/4K2X w - - 0 1",                                    // unknown piece letter
      "4k2P/8/8/8/8/8/8/4K3 w - - 0 1",                                    // pawn on rank 8
      "4k3/8/8/8/8/8/8/p3K3 w - - 0 1",                                    // pawn on rank 1
      "4k3/8/8/8/8/8/8/4K3 x - - 0 1",                                     // side letter
      "4k3/8/8/8/4P3/8/8/4K3 b - e6 0 1",                                  // ep on the wrong rank
      "4k3/8/8/8/8/8/8/4K3 b - e3 0 1",                                    // ep without the pawn
      "4k3/8/8/8/3pP3/4P3/8/4K3 b - e3 0 1",                               // ep target occupied
      "4k3/8/8/8/3pP3/8/8/4K3 b - z3 0 1",                                 // ep file
      "4k3/8/8/8/8/8/8/4K3 w - - -5 1",                                    // negative clock
      "4k3/8/8/8/8/8/8/4K3 w - - -12",                                     // negative clock, last field
      "4k3/8/8/8/8/8/8/4K3 w - - 123456789012 1",                          // clock overflow
      "QQQQQQQQ/QQQQQQQQ/8/8/8/8/8/k3K3 w - - 0 1",                        // more men than possible
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq - 0 1",       // extra separator
  };
  Position pos;
  ASSERT_TRUE(pos.setFen(ROUND_TRIPS[1]));
  const Snapshot before(pos);
  for (const char* fen : invalid) {
    std::string error;
    EXPECT_FALSE(pos.setFen(fen, &error)) << fen;
    EXPECT_FALSE(error.empty()) << fen;
    EXPECT_TRUE(Snapshot(pos) == before) << fen;
  }
}

// A move's incremental keys, rights, clocks and checkers must equal what set-up
// computes for the resulting position; its undo must restore everything.
void play_and_verify(Position& pos, const std::vector<std::string>& moves) {
  std::vector<Snapshot> before;
  for (const std::string& text : moves) {
    before.emplace_back(pos);
    const Move m = parse_move(pos, text);
    ASSERT_NE(m, MOVE_NONE) << text;
    pos.doMove(m, true);  // "gives check" true is always safe: checkers are then recomputed
    pos.updateCheckInfo();
    Position fresh;
    ASSERT_TRUE(fresh.setFen(test::fen_of(pos))) << test::fen_of(pos);
    Snapshot expected(fresh), got(pos);
    expected.ply = got.ply;
    EXPECT_TRUE(got == expected) << "after " << text << ": " << test::fen_of(pos);
    EXPECT_EQ(pos.state->key, fresh.state->key) << text;
    EXPECT_EQ(pos.state->pawnKey, fresh.state->pawnKey) << text;
    EXPECT_EQ(pos.state->materialKey, fresh.state->materialKey) << text;
    EXPECT_EQ(pos.state->checkers, fresh.state->checkers) << text;
  }
  for (auto it = before.rbegin(); it != before.rend(); ++it) {
    pos.undoMove();
    EXPECT_TRUE(Snapshot(pos) == *it);
  }
}

TEST_F(PositionTest, MovesKeepIncrementalStateExactAndUndoRestoresIt) {
  struct Line {
    const char* fen;
    std::vector<std::string> moves;
  };
  const Line lines[] = {
      {START_FEN, {"e2e4", "d7d5", "e4d5", "d8d5", "b1c3", "d5a5", "g1f3", "c8g4", "f1e2", "b8c6", "e1g1", "e8c8"}},
      // En passant both ways, with the square set only when a capturer stands beside.
      {"4k3/5p2/8/3P4/1p6/8/P7/4K3 w - - 0 1", {"a2a4", "b4a3", "e1e2", "f7f5", "d5d6", "e8f7"}},
      {"4k3/5p2/8/4P3/8/8/8/4K3 b - - 0 1", {"f7f5", "e5f6", "e8f7"}},
      // Promotions of every kind, with and without capture, and checks they give.
      {"1n6/P1P5/8/7k/8/8/1p1p4/K7 w - - 0 1", {"a7b8q", "d2d1n", "c7c8r", "b2b1b", "a1b1", "h5g4"}},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", {"b7b8n"}},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 10", {"a1a8", "e8e7", "h1h8", "e7e6", "e1e2"}},
      // Discovered checks by a rook and a bishop moving off their lines.
      {"4k3/8/8/8/4R3/8/4R3/K7 w - - 0 1", {"e4d4"}},
      {"4k3/8/2B5/8/B7/8/8/K7 w - - 0 1", {"c6b7"}},
      {"k7/8/8/8/8/8/8/KR4R1 w - - 0 1", {"g1g8"}},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.fen);
    Position pos;
    ASSERT_TRUE(pos.setFen(line.fen));
    play_and_verify(pos, line.moves);
  }
}

TEST_F(PositionTest, EnPassantRecordsNoCaptureAndUndoRestoresThePawn) {
  Position pos;
  ASSERT_TRUE(pos.setFen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"));
  ASSERT_EQ(pos.state->epSquare, make_square(3, 4));
  const Snapshot before(pos);
  pos.doMove(parse_move(pos, "e5d6"), false);
  EXPECT_EQ((pos.state - 1)->captured, NO_PIECE);
  EXPECT_EQ(pos.board[make_square(3, 4)], NO_PIECE);
  pos.undoMove();
  EXPECT_TRUE(Snapshot(pos) == before);
  EXPECT_EQ(pos.board[make_square(3, 4)], make_piece(BLACK, PAWN));
}

TEST_F(PositionTest, DoubleStepSetsEnPassantOnlyWithACapturerBeside) {
  Position pos;
  pos.doMove(parse_move(pos, "e2e4"), false);
  EXPECT_EQ(pos.state->epSquare, SQ_NONE);
  ASSERT_TRUE(pos.setFen("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1"));
  pos.doMove(parse_move(pos, "e2e4"), false);
  EXPECT_EQ(pos.state->epSquare, sq::E4);
}

TEST_F(PositionTest, NullMoveAndUndo) {
  Position pos;
  ASSERT_TRUE(pos.setFen("4k3/8/8/8/3pP3/8/8/4K3 b - e3 4 1"));
  const Snapshot before(pos);
  pos.doNullMove();
  EXPECT_EQ(pos.sideToMove, WHITE);
  EXPECT_EQ(pos.state->epSquare, SQ_NONE);
  EXPECT_EQ(pos.state->rule50, 5);
  EXPECT_EQ(pos.state->afterNull, 1);
  EXPECT_EQ(pos.state->key, before.key ^ ZobristSide ^ ZobristEnPassant[sq::E4]);
  EXPECT_EQ((pos.state - 1)->move, MOVE_NULL);
  pos.updateCheckInfo();
  EXPECT_EQ(pos.state->pinned, (pos.state - 1)->pinned);
  pos.undoNullMove();
  EXPECT_TRUE(Snapshot(pos) == before);
  EXPECT_EQ((pos.state + 1)->afterNull, 0);
}

TEST_F(PositionTest, CheckInformation) {
  Position pos;
  // A lone man between a king and an enemy rook is pinned; between the enemy king and
  // its own rook it is a discovered checker.
  ASSERT_TRUE(pos.setFen("4k3/8/8/8/4n3/8/8/K3R3 b - - 0 1"));
  EXPECT_EQ(pos.state->pinned, square_bb(make_square(4, 3)));
  ASSERT_TRUE(pos.setFen("4k3/8/8/8/4B3/8/8/K3R3 w - - 0 1"));
  EXPECT_EQ(pos.state->discoveredCheckers, square_bb(make_square(4, 3)));
  EXPECT_EQ(pos.state->checkSquares[KNIGHT], KnightAttacks[sq::E8]);
  ASSERT_TRUE(pos.setFen("4k3/8/8/8/8/8/8/K3R3 b - - 0 1"));
  EXPECT_EQ(pos.state->checkers, square_bb(sq::E1));
  EXPECT_TRUE(pos.inCheck());
}

TEST_F(PositionTest, MaterialKeyAfterPromotionMatchesSetUp) {
  Position pos, fresh;
  ASSERT_TRUE(pos.setFen("4k3/1P6/8/8/8/8/8/4K1Q1 w - - 0 1"));
  pos.doMove(parse_move(pos, "b7b8q"), true);
  ASSERT_TRUE(fresh.setFen("1Q2k3/8/8/8/8/8/8/4K1Q1 b - - 0 1"));
  EXPECT_EQ(pos.state->materialKey, fresh.state->materialKey);
  EXPECT_EQ(pos.state->key, fresh.state->key);
}

const char* const SHUFFLE[] = {"g1f3", "g8f6", "f3g1", "f6g8"};

TEST_F(PositionTest, StateBlockGrowsForLongGames) {
  Position pos;
  const std::size_t moves = 3000;
  ASSERT_TRUE(pos.reserveStates(moves));
  ASSERT_GE(pos.stateCapacityLeft(), moves);
  const Snapshot start(pos);
  for (std::size_t i = 0; i < moves; ++i) pos.doMove(parse_move(pos, SHUFFLE[i % 4]), false);
  EXPECT_EQ(pos.state - pos.stateBase, static_cast<std::ptrdiff_t>(moves));
  ASSERT_TRUE(pos.reserveStates(5000));  // grows again with the history in place
  EXPECT_EQ(pos.state - pos.stateBase, static_cast<std::ptrdiff_t>(moves));
  EXPECT_EQ(pos.state->rule50, static_cast<int>(moves));
  for (std::size_t i = 0; i < moves; ++i) pos.undoMove();
  EXPECT_TRUE(Snapshot(pos) == start);
}

// Played one move at a time, a game reaches the longest game there can be and no further;
// above its last move there is always room for a search (a thousand plies and more).
TEST_F(PositionTest, StateBlockStopsGrowingAtTheLongestGame) {
  Position pos;
  EXPECT_FALSE(pos.reserveStates(MAX_GAME_PLIES + 1));
  for (std::size_t i = 0; i < MAX_GAME_PLIES; ++i) {
    ASSERT_TRUE(pos.reserveStates(1)) << i;
    ASSERT_GE(pos.stateCapacityLeft(), 1001u) << i;
    pos.doMove(parse_move(pos, SHUFFLE[i % 4]), false);
  }
  EXPECT_FALSE(pos.reserveStates(1));
  EXPECT_TRUE(pos.reserveStates(0));
  EXPECT_GE(pos.stateCapacityLeft(), 1000u);
}

void* failing_allocator(std::size_t) { return nullptr; }

// Memory that cannot be had is an answer, not an exception: the position stays as it was.
TEST_F(PositionTest, StateBlockThatCannotGrowLeavesThePositionWorking) {
  Position pos;
  ASSERT_TRUE(pos.setFen(ROUND_TRIPS[1]));
  const Snapshot before(pos);
  const std::size_t left = pos.stateCapacityLeft();
  const platform::RawAllocator previous = platform::set_raw_allocator(failing_allocator);
  const bool grown = pos.reserveStates(3000);
  platform::set_raw_allocator(previous);
  EXPECT_FALSE(grown);
  EXPECT_EQ(pos.stateCapacityLeft(), left);
  EXPECT_TRUE(Snapshot(pos) == before);
  play_and_verify(pos, {"e1g1", "h3g2", "g1g2"});
}

// The cheap forecast of a move's key agrees with doMove wherever it claims to, over two plies.
bool forecast_holds(Position& pos, Move m, int& checked) {
  const Key forecast = pos.keyAfter(m);
  const std::string text = move_to_text(pos, m, true);
  const bool underPromotion = (m & MOVE_PROMOTION) && move_promotion_type(m) != QUEEN;
  pos.doMove(m, pos.givesCheck(m));
  const bool claimed = !(m & MOVE_EN_PASSANT) && !underPromotion && pos.state->epSquare == SQ_NONE;
  checked += claimed;
  EXPECT_TRUE(!claimed || forecast == pos.state->key) << text;
  return claimed;
}

TEST_F(PositionTest, KeyAfterForecastsTheKeyOfDoMove) {
  const char* const fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
  };
  int checked = 0, exceptions = 0;
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    Position pos;
    ASSERT_TRUE(pos.setFen(fen));
    Move moves[MAX_MOVES], replies[MAX_MOVES];
    const Move* end = legal_moves(pos, empty_history(), DEFAULT_KILLERS, moves, moves + MAX_MOVES);
    for (const Move* m = moves; m < end; ++m) {
      exceptions += !forecast_holds(pos, *m, checked);
      const Move* replyEnd = legal_moves(pos, empty_history(), DEFAULT_KILLERS, replies, replies + MAX_MOVES);
      for (const Move* r = replies; r < replyEnd; ++r) {
        exceptions += !forecast_holds(pos, *r, checked);
        pos.undoMove();
      }
      pos.undoMove();
    }
  }
  EXPECT_GT(checked, 4000);
  EXPECT_GT(exceptions, 5);  // the exceptions occur in these positions, and only they are excused
}

// The forecast is also asked of stored moves before they are checked: the bits above a to-square
// must not reach the tables (a sanitizer build would see the read outside them).
TEST_F(PositionTest, KeyAfterIgnoresBitsAboveTheToSquare) {
  Position pos;
  ASSERT_TRUE(pos.setFen("r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1"));
  for (Move flags : {Move{0}, MOVE_CASTLING, MOVE_PROMOTION})
    for (Square from : {0, 6, 31, 63})
      for (Square to : {0, 17, 63}) {
        const Move plain = make_move(from, to, flags);
        EXPECT_EQ(pos.keyAfter(plain | (0xc0u << 8)), pos.keyAfter(plain)) << from << " " << to;
      }
}

TEST_F(PositionTest, AttackersTo) {
  Position pos;
  ASSERT_TRUE(pos.setFen("4k3/8/8/3p4/4N3/5K2/8/4R3 w - - 0 1"));
  const Square e4 = make_square(4, 3), d5 = make_square(3, 4), f3 = make_square(5, 2);
  EXPECT_EQ(pos.attackersTo(BLACK, e4), square_bb(d5));
  EXPECT_EQ(pos.attackersTo(WHITE, e4), square_bb(f3) | square_bb(sq::E1));
  EXPECT_EQ(pos.attackersToNoKing(WHITE, e4), square_bb(sq::E1));
}

}  // namespace
}  // namespace zelto
