/*
 * Checks the solver's board against known perft counts, against the full attack tests, and for
 * exact make/unmake restoration, and pins down castling, promotion, en passant, repetition, stack
 * capacity, history and move-picking behaviour. Every helper and test works on the single global
 * solverBoard through the alias b. Moves are generated above b.top, and b.top is set back
 * afterwards so that entries below stay as they were. Moves are compared as text from MoveText,
 * and positions come from LoadFen.
 */
#include "problemsolver/solver_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "problemsolver/mate_search.h"
#include "process_harness.h"
#include "solver_fixture.h"

namespace kestrin::test {
namespace {

SolverBoard& b = solverBoard;

// Generates above the current top and keeps only legal moves from first onward, then drops them
// again by resetting top. The result is sorted so that comparisons do not depend on generation
// order.
std::vector<std::string> LegalMoves() {
  const int first = b.top;
  SolverGenerateMoves();
  SolverKeepLegalMoves(first);
  std::vector<std::string> moves;
  for (int i = first; i < b.top; ++i) moves.push_back(MoveText(b.stack[i]));
  b.top = first;
  std::sort(moves.begin(), moves.end());
  return moves;
}

bool HasMove(const std::string& text) {
  const std::vector<std::string> moves = LegalMoves();
  return std::find(moves.begin(), moves.end(), text) != moves.end();
}

// Generates the side to move's moves at the top and returns the entry of the one given as
// text, -1 when there is none; the moves stay on the stack.
int GenerateAndFind(const std::string& text) {
  // The returned index is an absolute stack entry that SolverMakeMove accepts. Nothing here runs
  // SolverKeepLegalMoves, so a match may still leave the mover's king capturable. The caller
  // restores b.top to its old value.
  const int first = b.top;
  SolverGenerateMoves();
  for (int i = first; i < b.top; ++i)
    if (MoveText(b.stack[i]) == text) return i;
  return -1;
}

// A position, a depth, and the number of leaf nodes expected at that depth.
struct PerftCase {
  const char* fen;
  int depth;
  std::uint64_t nodes;
};

// Published counts of the standard test positions.
const PerftCase STANDARD[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4, 197281},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1pP/PPPBBPPP/R3K2R w KQkq - 0 1", 3, 97862},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 5, 674624},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4, 422333},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 89890},
};

TEST(SolverBoardTest, PerftOfTheStandardPositions) {
  for (const PerftCase& c : STANDARD) {
    LoadFen(c.fen);
    EXPECT_EQ(SolverPerft(c.depth), c.nodes) << c.fen;
  }
}

// Random playouts rich in castling, en passant, promotions and checks, counted by an
// independent generator; each to the deepest depth that stays small.
TEST(SolverBoardTest, PerftOfRandomPositions) {
  // Each line holds a FEN, then ';'-separated fields of the form "D<depth> <count>".
  std::ifstream in(zelto::test::shared_dir() + "/perft/random-positions.epd");
  ASSERT_TRUE(in) << "missing shared perft data";
  std::string line;
  int positions = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string fen, part;
    std::getline(fields, fen, ';');
    int depth = 0;
    std::uint64_t nodes = 0;
    while (std::getline(fields, part, ';')) {
      std::istringstream d(part);
      std::string tag;
      std::uint64_t n = 0;
      d >> tag >> n;
      // Fields are read in order of depth, and reading stops at the first count above 200000. For
      // "D1 20;D2 400;D3 8902;D4 197281" this leaves depth 3 and 8902 nodes.
      if (n > 200000) break;
      depth = std::stoi(tag.substr(1)), nodes = n;
    }
    // Skips lines with no fields, and lines whose D1 count is already above the cap.
    if (depth == 0) continue;
    LoadFen(fen);
    ASSERT_EQ(SolverPerft(depth), nodes) << fen << " depth " << depth;
    ++positions;
  }
  // Fails if too few lines pass the cap, which also catches a short or truncated file.
  EXPECT_GT(positions, 250);
}

// Walks every legal line to a depth and checks the cheap tests against the full ones:
// the in-check shortcut must agree with the full attack test, and the check filter must
// never reject a move that checks.
void CheckCheapTests(int depth) {
  const int first = b.top;
  SolverGenerateMoves();
  const int end = b.top;
  for (int i = first; i < end; ++i) {
    // Evaluated before the move is made, because the check filter looks at the position the move
    // is played from.
    const bool mayCheck = SolverGivesCheck(b.stack[i]);
    SolverMakeMove(i);
    // Moves that leave the mover's king capturable are illegal and are neither checked nor
    // searched further.
    if (!SolverOpponentKingCapturable()) {
      // After the move, the side to move is the one that might be in check. The attacker is the
      // side that just moved.
      const int king = b.sideToMove == WHITE ? b.whiteKing : b.blackKing;
      const bool full = SolverIsAttacked(king, b.sideToMove ^ BLACK);
      ASSERT_EQ(SolverIsInCheck(king, b.sideToMove ^ BLACK), full) << MoveText(b.stack[i]);
      if (full) {
        // The filter may let through moves that do not check, but it must accept every move that
        // does.
        ASSERT_TRUE(mayCheck) << MoveText(b.stack[i]);
      }
      if (depth > 1) CheckCheapTests(depth - 1);
    }
    SolverUnmakeMove(i);
  }
  // Drops this level's moves so that the caller's own stack range stays valid.
  b.top = first;
}

TEST(SolverBoardTest, CheapCheckTestsAgreeWithTheFullOnes) {
  for (const PerftCase& c : STANDARD) {
    LoadFen(c.fen);
    CheckCheapTests(3);
  }
}

TEST(SolverBoardTest, MakeAndUnmakeRestoreEverything) {
  LoadFen("r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1");
  SolverBoard before;
  // A byte copy of the whole board, taken before any moves are generated.
  std::memcpy(&before, &b, sizeof before);
  const int first = b.top;
  SolverGenerateMoves();
  for (int i = first; i < b.top; ++i) {
    SolverMakeMove(i);
    const int childFirst = b.top;
    SolverGenerateMoves();
    for (int k = childFirst; k < b.top; ++k) {
      SolverMakeMove(k);
      SolverUnmakeMove(k);
    }
    // The grandchild moves must be dropped before unmaking i, so that the stack matches what make
    // put there.
    b.top = childFirst;
    SolverUnmakeMove(i);
    // The fields are compared one by one rather than as one block, because the stack and top
    // legitimately differ: the root moves are still on the stack.
    ASSERT_EQ(std::memcmp(b.board, before.board, sizeof b.board), 0) << MoveText(b.stack[i]);
    ASSERT_EQ(std::memcmp(b.pieceCount, before.pieceCount, sizeof b.pieceCount), 0);
    ASSERT_EQ(b.whiteCount, before.whiteCount);
    ASSERT_EQ(b.blackCount, before.blackCount);
    ASSERT_EQ(b.whiteKing, before.whiteKing);
    ASSERT_EQ(b.blackKing, before.blackKing);
    ASSERT_EQ(b.castling, before.castling);
    ASSERT_EQ(b.epFile, before.epFile);
    ASSERT_EQ(b.sideToMove, before.sideToMove);
    ASSERT_EQ(b.ply, before.ply);
  }
}

TEST(SolverBoardTest, CastlingNeedsRookEmptySquaresAndUnattackedPath) {
  struct Case {
    const char* fen;
    const char* move;
    bool allowed;
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1-g1", true},
      {"4k3/8/8/8/8/8/8/4K1NR w K - 0 1", "e1-g1", false},     // g1 occupied
      {"4k3/8/8/8/8/8/8/4KR2 w K - 0 1", "e1-g1", false},      // no rook on h1
      {"4k3/8/8/8/8/8/5r2/4K2R w K - 0 1", "e1-g1", false},    // f1 attacked
      {"4k3/8/8/8/8/8/4r3/4K2R w K - 0 1", "e1-g1", false},    // in check
      {"4k3/8/8/8/8/8/7r/4K2R w K - 0 1", "e1-g1", true},      // only the rook is attacked
      {"4k3/8/8/8/8/8/1r6/R3K3 w Q - 0 1", "e1-c1", true},     // b1 attacked but empty
      {"4k3/8/8/8/8/8/8/RN2K3 w Q - 0 1", "e1-c1", false},     // b1 occupied
      {"4k3/8/8/8/8/8/3r4/R3K3 w Q - 0 1", "e1-c1", false},    // d1 attacked
      {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", "e8-c8", true},
      {"r3k3/8/8/8/8/8/8/2R1K3 b q - 0 1", "e8-c8", false},   // c8 attacked
      {"4k2r/8/8/8/8/8/8/4K3 b k - 0 1", "e8-g8", true},
      {"4k2r/8/8/8/8/8/8/4K3 b q - 0 1", "e8-g8", false},     // no right
  };
  for (const Case& c : cases) {
    LoadFen(c.fen);
    EXPECT_EQ(HasMove(c.move), c.allowed) << c.fen << " " << c.move;
  }
}

TEST(SolverBoardTest, CastlingMovesTheRookAndSpendsTheRights) {
  LoadFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  const int first = b.top;
  const int castle = GenerateAndFind("e1-g1");
  ASSERT_GE(castle, 0);
  SolverMakeMove(castle);
  // Squares are numbered file * 8 + rank, so f1 = 5 * 8 + 0 = 40, h1 = 56 and g1 = 48.
  EXPECT_EQ(b.board[40], ROOK);  // f1
  EXPECT_EQ(b.board[56], 0);     // h1
  EXPECT_EQ(b.whiteKing, 48);
  // The rights bits are K = 2, Q = 1, k = 8, q = 4. White castling leaves only black's 4 | 8, and
  // unmaking restores all four (15).
  EXPECT_EQ(b.castling, 4 | 8);
  SolverUnmakeMove(castle);
  EXPECT_EQ(b.board[56], ROOK);
  EXPECT_EQ(b.castling, 15);
  b.top = first;
}

TEST(SolverBoardTest, CaptureOntoTheLastRankGivesFourPromotions) {
  LoadFen("k6r/6P1/8/8/8/8/8/K7 w - - 0 1");
  const int first = b.top;
  // g7 is 6 * 8 + 6 = 54. Only that pawn's moves are generated.
  SolverGenerateMovesFrom(6 * 8 + 6);  // g7
  std::vector<std::string> captures;
  for (int i = first; i < b.top; ++i)
    if (b.stack[i].flags == (MOVE_PROMOTION | MOVE_CAPTURE)) captures.push_back(MoveText(b.stack[i]));
  EXPECT_EQ(captures, (std::vector<std::string>{"g7-h8=Q", "g7-h8=R", "g7-h8=B", "g7-h8=N"}));
  EXPECT_EQ(b.top - first, 8);  // and four quiet ones on g8
  b.top = first;
}

TEST(SolverBoardTest, EnPassantTakesThePawnBesideAndComesBack) {
  LoadFen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
  const int first = b.top;
  const int ep = GenerateAndFind("e5-d6");
  ASSERT_GE(ep, 0);
  EXPECT_EQ(b.stack[ep].flags, MOVE_EN_PASSANT);
  SolverMakeMove(ep);
  // d5 is 3 * 8 + 4 = 28, which holds the black pawn taken beside e5.
  EXPECT_EQ(b.board[3 * 8 + 4], 0);  // d5 emptied
  EXPECT_EQ(b.pieceCount[PAWN | BLACK], 0);
  // Only the black king is left.
  EXPECT_EQ(b.blackCount, 1);
  SolverUnmakeMove(ep);
  EXPECT_EQ(b.board[3 * 8 + 4], PAWN | BLACK);
  EXPECT_EQ(b.pieceCount[PAWN | BLACK], 1);
  b.top = first;
}

// Plays moves given as text from the current position.
void Play(const std::vector<std::string>& moves) {
  for (const std::string& text : moves) {
    const int found = GenerateAndFind(text);
    ASSERT_GE(found, 0) << text;
    // The generated moves stay on the stack: the ply records point into it.
    SolverMakeMove(found);
  }
}

TEST(SolverBoardTest, RepetitionNeedsTwoBackAndForthPairsWithoutCaptures) {
  LoadFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  b.top = 1;
  // After three plies the black knight still stands on f6, so no earlier position has recurred.
  Play({"g1-f3", "g8-f6", "f3-g1"});
  EXPECT_FALSE(SolverIsRepetition());
  Play({"f6-g8"});
  EXPECT_TRUE(SolverIsRepetition());

  LoadFen("4k3/8/8/3p4/8/2N5/8/4K3 w - - 0 1");
  b.top = 1;
  // The knight takes the pawn on d5, so the final position differs from the start even though the
  // kings are back.
  Play({"c3-d5", "e8-d7", "d5-c3", "d7-e8"});
  EXPECT_FALSE(SolverIsRepetition());  // the knight took on its way out
}

TEST(SolverBoardTest, TheStackDropsMovesBeyondItsCapacity) {
  LoadFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  // Only five slots remain, while the start position has twenty moves, so generation stops at the
  // capacity.
  b.top = SOLVER_STACK_CAPACITY - 5;
  SolverGenerateMoves();
  EXPECT_EQ(b.top, SOLVER_STACK_CAPACITY);
  b.top = 1;
}

TEST(SolverBoardTest, HistoryWrapsByHalvingEveryEntry) {
  SolverResetTables();
  std::memset(b.history, 0, sizeof b.history);
  // This entry is never bumped, so it only shows the halving: 9 becomes 4.
  b.history[3][5] = 9;
  SolverMove m{12, 20, 0, 0, 0};
  b.history[12][20] = 255;
  // Bumping past 255 halves the whole table. The bumped entry ends at 128.
  SolverBumpHistory(m);
  EXPECT_EQ(b.history[12][20], 128);
  EXPECT_EQ(b.history[3][5], 4);
  // Each bump also records the move as the first killer at the current ply.
  EXPECT_EQ(b.killers[b.ply].first.from, 12);
  SolverMove other{1, 2, 0, 0, 0};
  SolverBumpHistory(other);
  // The first bump of `other` pushes the previous first killer into second place. The repeated
  // bump leaves the pair unchanged.
  SolverBumpHistory(other);  // already first: the pair stays
  EXPECT_EQ(b.killers[b.ply].first.from, 1);
  EXPECT_EQ(b.killers[b.ply].second.from, 12);
  std::memset(b.history, 0, sizeof b.history);
}

TEST(SolverBoardTest, PickMoveTakesKingMovesFirstBeforeTheLastAttack) {
  LoadFen("4k3/8/8/8/8/8/3Q4/4K3 w - - 0 1");
  const int first = b.top;
  SolverGenerateMoves();
  const int end = b.top;
  // White has queen and king moves here, and the first pick must be a king move.
  const int pick = SolverPickMove(first, end, 2);
  EXPECT_EQ(b.board[b.stack[pick].from], KING);
  int picked = 1;
  while (SolverPickMove(first, end, 2) >= 0) ++picked;
  EXPECT_EQ(picked, end - first);  // every move exactly once
  b.top = first;
}

}  // namespace
}  // namespace kestrin::test
