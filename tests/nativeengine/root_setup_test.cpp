// The root set-up: castling rights cut to the board, the en-passant square as the root's own
// double push, the king search, the root move list and its stable sort, and a second start-up.

#include "nativeengine/root_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "nativeengine/engine_setup.h"
#include "nativeengine/engine_tables.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/ply_stack.h"
#include "perft_walk.h"

namespace zeltomax {
namespace {

using test::Mv;
using test::Root;
using test::Sq;

std::vector<EngineMove> RootMoves() {
  const PlyRecord* root = MainSearchContext.root;
  std::vector<EngineMove> moves;
  for (const MoveListEntry* e = root[-1].listEnd; e < root->listEnd; ++e) moves.push_back(e->move);
  return moves;
}

TEST(RootSetup, CastlingRightsFollowTheBoard) {
  PlyRecord* root = Root("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  EXPECT_EQ(root->flags, CASTLING_RIGHTS);
  // Whatever the request says, a right needs its king and rook at home.
  const struct {
    const char* square;
    std::uint32_t lost;
  } cases[] = {{"h1", FLAG_WHITE_SHORT}, {"a1", FLAG_WHITE_LONG}, {"e1", FLAG_WHITE_SHORT | FLAG_WHITE_LONG},
               {"h8", FLAG_BLACK_SHORT}, {"a8", FLAG_BLACK_LONG}, {"e8", FLAG_BLACK_SHORT | FLAG_BLACK_LONG}};
  for (const auto& c : cases) {
    Root("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    root->board[Sq(c.square)] = EMPTY;
    if (c.square[0] == 'e') root->board[Sq(c.square[1] == '1' ? "d1" : "d8")] = c.square[1] == '1' ? WHITE_KING : BLACK_KING;
    root->flags = CASTLING_RIGHTS | FLAG_EN_PASSANT | 0x1400;  // search bits go, the en-passant bit stays
    BuildRootPly();
    EXPECT_EQ(root->flags, (CASTLING_RIGHTS & ~c.lost) | FLAG_EN_PASSANT) << c.square;
  }
}

TEST(RootSetup, EnPassantSquareBecomesTheRootsOwnDoublePush) {
  PlyRecord* root = Root("4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1");
  EXPECT_EQ(root->move, Mv("e2e4", KIND_DOUBLE_PUSH));
  EXPECT_TRUE(root->flags & FLAG_EN_PASSANT);
  EXPECT_EQ(root[-1].move, 0u);
  GenerateCaptures(root);
  EXPECT_EQ(root->listEnd[-1].move, Mv("d4e3", KIND_EN_PASSANT));
  root->listEnd = root[-1].listEnd;
  EXPECT_EQ(zeltomax_tool::PerftRoot(1, zeltomax_tool::PerftMoves::Generated), 7u);  // 5 king moves, d3, dxe3

  root = Root("4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1");
  EXPECT_EQ(root->move, Mv("e7e5", KIND_DOUBLE_PUSH));
  EXPECT_TRUE(root->flags & FLAG_EN_PASSANT);

  // Without a pawn of the side to move beside the pushed pawn the square is dropped.
  root = Root("4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1");
  EXPECT_EQ(root->move, 0u);
  EXPECT_FALSE(root->flags & FLAG_EN_PASSANT);
}

TEST(RootSetup, FindKingsWantsOneKingOfEachColour) {
  PlyRecord* root = Root("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(FindKings(root), 1);
  root->board[Sq("a1")] = WHITE_KING;
  BuildRootBitboards(root);
  EXPECT_EQ(FindKings(root), 0);
  EXPECT_EQ(root->whiteKing, Sq("a1"));  // the lowest of them
  root->board[Sq("a1")] = EMPTY;
  root->board[Sq("e8")] = EMPTY;
  BuildRootBitboards(root);
  EXPECT_EQ(FindKings(root), 0);
  // Codes that are no piece are cleared from the board.
  root->board[Sq("c3")] = 1;
  root->board[Sq("c4")] = 200;
  BuildRootBitboards(root);
  EXPECT_EQ(root->board[Sq("c3")], EMPTY);
  EXPECT_EQ(root->board[Sq("c4")], EMPTY);
  EXPECT_EQ(root->occupied[LINE_FILE], root->pieces[WHITE] | root->pieces[BLACK]);
}

TEST(RootSetup, RootMovesAreTheLegalMovesAndDropCastlingInCheck) {
  // Black is in check from the rook: castling would be generated (the crossed squares are free).
  Root("r3k2r/8/8/8/4R3/8/8/4K3 b kq - 0 1");
  BuildRootMoves();
  const std::vector<EngineMove> moves = RootMoves();
  EXPECT_EQ(RootMoveCount, static_cast<int>(moves.size()));
  for (EngineMove move : moves) EXPECT_FALSE(IsCastlingKind(MoveKind(move))) << std::hex << move;
  Root("r3k2r/8/8/8/4R3/8/8/4K3 b kq - 0 1");
  EXPECT_EQ(RootMoveCount, static_cast<int>(zeltomax_tool::PerftRoot(1, zeltomax_tool::PerftMoves::Generated)));

  Root("r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1");
  BuildRootMoves();
  const std::vector<EngineMove> quiet = RootMoves();
  EXPECT_EQ(std::count(quiet.begin(), quiet.end(), CASTLE_BLACK_SHORT), 1);
  EXPECT_EQ(std::count(quiet.begin(), quiet.end(), CASTLE_BLACK_LONG), 1);
}

TEST(RootSetup, SortKeepsTheOrderOfEqualScoresAndMovesTheParallelWords) {
  PlyRecord* root = Root("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  MoveListEntry* first = root[-1].listEnd;
  const std::int32_t scores[] = {5, -3, 7, 5, -3, 7};
  for (int i = 0; i < 6; ++i) first[i] = {static_cast<EngineMove>(100 + i), static_cast<std::uint32_t>(scores[i])};
  root->listEnd = first + 6;
  std::uint32_t parallel[6] = {0, 1, 2, 3, 4, 5};
  SortRootMoves(parallel, 0);
  const EngineMove expected[] = {102, 105, 100, 103, 101, 104};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(first[i].move, expected[i]) << i;
    EXPECT_EQ(parallel[i], expected[i] - 100) << i;
  }
}

TEST(RootSetup, MarginLevelCountsThresholdsAboveTheTaperedSum) {
  // White is a queen up: the tapered sum is large, so only a larger best score reaches a level.
  PlyRecord* root = Root("4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
  const int phase = SignaturePhase(root->signature);
  const int tapered = (PhaseWeights[phase].opening * root->openingSum + PhaseWeights[phase].endgame * root->endgameSum) >> 8;
  EXPECT_GT(tapered, 2000);
  root->listEnd = root[-1].listEnd;
  EXPECT_EQ(SortRootMoves(nullptr, tapered + 384), 0);
  EXPECT_EQ(SortRootMoves(nullptr, tapered + 385), 1);
  EXPECT_EQ(SortRootMoves(nullptr, tapered + 769), 2);
  EXPECT_EQ(SortRootMoves(nullptr, tapered + 1537), 3);
  // With black to move the sum is seen from black's side.
  root = Root("4k3/8/8/8/8/8/8/3QK3 b - - 0 1");
  root->listEnd = root[-1].listEnd;
  EXPECT_EQ(SortRootMoves(nullptr, -tapered + 385), 1);
}

// The root starts on a 16-byte boundary one record into the block, and the last record after it
// lies inside the block (the sanitizer trees check the writes).
TEST(RootSetup, PlyStackHoldsEveryRecordAfterTheRoot) {
  PlyRecord* root = Root("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(root) % 16, 0u);
  EXPECT_EQ(sizeof(PlyRecord) % 16, 0u);
  for (int i = -1; i <= PLIES_AFTER_ROOT; ++i) {
    PlyRecord saved;
    std::memcpy(static_cast<void*>(&saved), root + i, sizeof saved);
    std::memset(static_cast<void*>(root + i), 0x5a, sizeof saved);
    std::memcpy(static_cast<void*>(root + i), &saved, sizeof saved);
  }
  EXPECT_EQ(MainSearchContext.moveBufferEnd - MainSearchContext.moveBuffer, MOVE_BUFFER_ENTRIES);
  MainSearchContext.moveBufferEnd[-1] = {1, 2};  // the last entry is inside the buffer
}

TEST(RootSetup, SecondStartUpReallocatesButKeepsTheStartUpTables) {
  test::StartCore();
  const std::int32_t saved = LazyMarginTable[5];
  LazyMarginTable[5] = 12345;  // a rebuild would restore it
  EXPECT_TRUE(FreeEngineTables());
  EXPECT_EQ(MainSearchContext.root, nullptr);
  EXPECT_TRUE(InitEngineTables());
  EXPECT_NE(MainSearchContext.root, nullptr);
  EXPECT_EQ(LazyMarginTable[5], 12345);
  LazyMarginTable[5] = saved;
  EXPECT_EQ(ProbeHash(0x12345678ULL).lowerDepth, NO_DEPTH);  // allocated and cleared again: a cleared entry
}

}  // namespace
}  // namespace zeltomax
