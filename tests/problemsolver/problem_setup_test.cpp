/*
 * Tests the checks that turn a raw solver setup into the shared solver board: piece codes, pawn
 * ranks, king count, number of men, en passant square, castling flags and replayed moves. Each
 * case builds a setup, mostly from a FEN, optionally corrupts one field, and compares the error
 * returned by SetupSolverPosition. On success the tests read the resulting position through the
 * alias b.
 */
#include "problemsolver/problem_setup.h"

#include <gtest/gtest.h>

#include "problemsolver/solver_board.h"
#include "solver_fixture.h"

namespace kestrin::test {
namespace {

// SetupSolverPosition fills this global board, so each check on b must run right after the call it
// concerns.
SolverBoard& b = solverBoard;

// Square indices here run file times eight plus rank minus one: 20 is c5, 16 is c1, 23 is c8 and
// 32 is e1, the white king's square.
TEST(ProblemSetupTest, RefusesBoardsThatAreNoChessPosition) {
  struct Case {
    const char* what;
    int square;
    std::uint8_t code;
    SetupError error;
  };
  const Case cases[] = {
      {"unknown code 7", 20, 7, SetupError::PieceCode},
      {"unknown code 8", 20, 8, SetupError::PieceCode},
      {"unknown code 15", 20, 15, SetupError::PieceCode},
      {"code above 15", 20, 0x46, SetupError::PieceCode},
      {"white pawn on rank 1", 16, PAWN, SetupError::PawnRank},
      {"black pawn on rank 8", 23, PAWN | BLACK, SetupError::PawnRank},
      {"second white king", 20, KING, SetupError::KingCount},
      {"white king taken off", 32, 0, SetupError::KingCount},
  };
  for (const Case& c : cases) {
    SolverSetup setup = SetupFromFen("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    setup.board[c.square] = c.code;
    EXPECT_EQ(SetupSolverPosition(setup), c.error) << c.what;
  }
  // A default setup holds no kings, so it fails the king count before any other check.
  SolverSetup none;
  EXPECT_EQ(SetupSolverPosition(none), SetupError::KingCount) << "no position at all";
  // Seventeen white men cannot come from a game, and would outgrow the move stack.
  EXPECT_EQ(SetupSolverPosition(SetupFromFen("QQQQQQQQ/QQQQQQQQ/8/8/8/8/8/K6k w - - 0 1")), SetupError::TooManyMen);
  // Fifteen queens and a king, sixteen white men, are still accepted.
  EXPECT_EQ(SetupSolverPosition(SetupFromFen("QQQQQQQQ/QQQQQQQ1/8/8/8/8/8/K6k w - - 0 1")), SetupError::None);
}

TEST(ProblemSetupTest, EnPassantSquareMustLieBehindAPawnThatJustDoubleStepped) {
  struct Case {
    const char* fen;
    SetupError error;
    int file;
  };
  const Case cases[] = {
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", SetupError::None, 3},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", SetupError::None, 3},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - e6 0 1", SetupError::EnPassant, -1},  // no black pawn on e5
      {"4k3/8/8/3pP3/8/8/8/4K3 b - d6 0 1", SetupError::EnPassant, -1},  // wrong side to move
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d3 0 1", SetupError::EnPassant, -1},  // wrong rank
      {"4k3/3n4/8/3pP3/8/8/8/4K3 w - d6 0 1", SetupError::EnPassant, -1},  // d7 occupied
  };
  // The reported file counts from zero, so 3 is the d-file.
  for (const Case& c : cases) {
    EXPECT_EQ(SetupSolverPosition(SetupFromFen(c.fen)), c.error) << c.fen;
    if (c.error == SetupError::None) {
      EXPECT_EQ(b.epFile, c.file) << c.fen;
    }
  }
  // An en passant square outside 0 to 63 is refused even where a legal one could exist.
  SolverSetup setup = SetupFromFen("4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1");
  setup.epSquare = 64;
  EXPECT_EQ(SetupSolverPosition(setup), SetupError::EnPassant);
  setup.epSquare = -5;
  EXPECT_EQ(SetupSolverPosition(setup), SetupError::EnPassant);
}

TEST(ProblemSetupTest, CastlingFlagsWithoutKingAndRookAtHomeAreDropped) {
  // With only the white king and h1 rook and the black king and a8 rook at home, two of the four
  // requested flags survive as 2|4.
  ASSERT_EQ(SetupSolverPosition(SetupFromFen("r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1")), SetupError::None);
  EXPECT_EQ(b.castling, 2 | 4);
  SolverSetup setup = SetupFromFen("r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1");
  // Bits beyond the four castling flags are masked off, leaving 15.
  setup.castling = 0x7fffffff;
  ASSERT_EQ(SetupSolverPosition(setup), SetupError::None);
  EXPECT_EQ(b.castling, 15);
}

TEST(ProblemSetupTest, ReplaysTheMovesAndRefusesAnIllegalOne) {
  const std::uint32_t e4 = InterfaceMoveOf("e2-e4");
  const std::uint32_t e5 = InterfaceMoveOf("e7-e5");
  SolverSetup setup = SetupFromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  setup.moves = &e4;
  setup.moveCount = 1;
  // After replay the position with black to move becomes the root, ply restarts at zero and the
  // double step leaves the e-file (4) for en passant.
  ASSERT_EQ(SetupSolverPosition(setup), SetupError::None);
  EXPECT_EQ(b.epFile, 4);
  EXPECT_EQ(b.sideToMove, BLACK);
  EXPECT_EQ(b.rootSide, BLACK);
  EXPECT_EQ(b.ply, 0);
  EXPECT_EQ(b.board[4 * 8 + 3], PAWN);

  // The second e2-e4 finds e2 empty, so replay stops with an illegal move.
  const std::uint32_t twice[2] = {e4, e4};
  setup.moves = twice;
  setup.moveCount = 2;
  EXPECT_EQ(SetupSolverPosition(setup), SetupError::IllegalMove);
  const std::uint32_t both[2] = {e4, e5};
  setup.moves = both;
  EXPECT_EQ(SetupSolverPosition(setup), SetupError::None);
  EXPECT_EQ(b.sideToMove, WHITE);

  // A king walking into check and a square off the board are refused alike.
  SolverSetup kings = SetupFromFen("4k3/8/8/8/8/8/4r3/K7 w - - 0 1");
  const std::uint32_t intoCheck = InterfaceMoveOf("a1-a2");  // the rook holds the second rank
  kings.moves = &intoCheck;
  kings.moveCount = 1;
  EXPECT_EQ(SetupSolverPosition(kings), SetupError::IllegalMove);
  const std::uint32_t offBoard = 0x0000c800;  // a1 to square 200
  kings.moves = &offBoard;
  EXPECT_EQ(SetupSolverPosition(kings), SetupError::IllegalMove);
}

TEST(ProblemSetupTest, PromotionsMustNameTheirPiece) {
  SolverSetup setup = SetupFromFen("7k/P7/8/8/8/8/8/K7 w - - 0 1");
  const std::uint32_t toKnight = InterfaceMoveOf("a7-a8=N");
  setup.moves = &toKnight;
  setup.moveCount = 1;
  ASSERT_EQ(SetupSolverPosition(setup), SetupError::None);
  EXPECT_EQ(b.board[7], KNIGHT);
  // A move to the last rank that names no piece is refused rather than defaulting to any
  // promotion.
  const std::uint32_t toNothing = InterfaceMoveOf("a7-a8");
  setup.moves = &toNothing;
  EXPECT_EQ(SetupSolverPosition(setup), SetupError::IllegalMove);
}

}  // namespace
}  // namespace kestrin::test
