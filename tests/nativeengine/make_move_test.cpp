// Making moves: promotions, marks, castling rights and the rook's move, the incremental state
// against a recomputation, the move path kept per search context, and stale moves.

#include "nativeengine/make_move.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>

#include "core_fixture.h"
#include "nativeengine/attacks.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/root_setup.h"

namespace zeltomax {
namespace {

using test::Mv;
using test::Root;
using test::Sq;

// Plays the moves from the root, each into the next record; returns the last record.
PlyRecord* Play(PlyRecord* record, std::initializer_list<EngineMove> moves) {
  for (EngineMove move : moves) {
    EXPECT_NE(MakeAndTest(record, move), ILLEGAL_POSITION) << std::hex << move;
    ++record;
  }
  return record;
}

// The incremental fields of a record equal those computed from its board.
void ExpectConsistent(const PlyRecord* record) {
  PlyRecord copy;
  std::memcpy(static_cast<void*>(&copy), record, sizeof copy);
  BuildRootBitboards(&copy);
  ComputeKeys(&copy);
  ComputePstSums(&copy);
  EXPECT_EQ(copy.key, record->key);
  EXPECT_EQ(copy.pieceKey, record->pieceKey);
  EXPECT_EQ(copy.pawnKey, record->pawnKey);
  EXPECT_EQ(copy.pstPair, record->pstPair);
  EXPECT_EQ(ComputeMaterialSignature(record), record->signature);
  for (int i = 0; i < PIECE_CODES; ++i) EXPECT_EQ(copy.pieces[i], record->pieces[i]) << i;
  for (int form = 0; form < 4; ++form) EXPECT_EQ(copy.occupied[form], record->occupied[form]) << form;
}

TEST(MakeMove, PawnOnTheLastRankWithoutAKindBecomesAQueen) {
  PlyRecord* root = Root("8/4P3/8/8/8/8/k7/4K3 w - - 0 1");
  MakeMove(root, Mv("e7e8"));
  EXPECT_EQ(root[1].board[Sq("e8")], WHITE_QUEEN);
  EXPECT_EQ(MoveKind(root[1].move), KIND_PROMOTE_QUEEN);
  ExpectConsistent(root + 1);
  MakeMove(root, Mv("e7e8", KIND_PROMOTE_KNIGHT));
  EXPECT_EQ(root[1].board[Sq("e8")], WHITE_KNIGHT);
  EXPECT_EQ(SignaturePieceCounts(root[1].signature), 1u);
  EXPECT_EQ(SignatureWhitePawns(root[1].signature), 0);
  ExpectConsistent(root + 1);
}

TEST(MakeMove, EvenTradeMarkIsWithheldRightAfterAPromotion) {
  // The black queen takes a queen that has just been promoted: no even-trade mark.
  PlyRecord* root = Root("3q4/4P3/8/8/8/8/k7/4K3 w - - 0 1");
  PlyRecord* after = Play(root, {Mv("e7e8", KIND_PROMOTE_QUEEN)});
  MakeMove(after, Mv("d8e8"));
  EXPECT_EQ(after[1].move & (MARK_CAPTURE | MARK_EVEN_TRADE), MARK_CAPTURE);
  // The same capture after an ordinary queen move carries the mark.
  root = Root("3q4/8/8/4Q3/8/8/k7/4K3 w - - 0 1");
  after = Play(root, {Mv("e5e8")});
  MakeMove(after, Mv("d8e8"));
  EXPECT_EQ(after[1].move & (MARK_CAPTURE | MARK_EVEN_TRADE), MARK_CAPTURE | MARK_EVEN_TRADE);
  // Different value classes: no mark; en passant: pawn for pawn.
  root = Root("4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1");
  MakeMove(root, Mv("e4d5"));
  EXPECT_EQ(root[1].move & (MARK_CAPTURE | MARK_EVEN_TRADE), MARK_CAPTURE);
  root = Root("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
  MakeMove(root, Mv("e5d6", KIND_EN_PASSANT));
  EXPECT_EQ(root[1].move & (MARK_CAPTURE | MARK_EVEN_TRADE), MARK_CAPTURE | MARK_EVEN_TRADE);
  EXPECT_EQ(root[1].board[Sq("d5")], EMPTY);
  ExpectConsistent(root + 1);
}

TEST(MakeMove, ARookTakenOnItsCornerTakesTheRightAlong) {
  PlyRecord* root = Root("r3k2r/2r5/8/8/8/8/6B1/4K3 w kq - 0 1");
  PlyRecord* record = Play(root, {Mv("g2a8")});
  EXPECT_EQ(record->flags & CASTLING_RIGHTS, FLAG_BLACK_SHORT);
  // A second rook arriving on the corner later brings no right back.
  record = Play(record, {Mv("c7c8"), Mv("e1e2"), Mv("c8a8"), Mv("e2e1")});
  EXPECT_EQ(record->flags & CASTLING_RIGHTS, FLAG_BLACK_SHORT);
  EXPECT_EQ(TestPseudoLegal(record, CASTLE_BLACK_LONG), 0u);
  MoveListEntry* first = record->listEnd;
  GenerateQuiets(record);
  for (MoveListEntry* e = first; e < record->listEnd; ++e) EXPECT_NE(e->move, CASTLE_BLACK_LONG);
  record->listEnd = first;
  // A king move takes both rights, a rook leaving its corner its own.
  root = Root("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  EXPECT_EQ(Play(root, {Mv("e1f1")})->flags & CASTLING_RIGHTS, FLAG_BLACK_SHORT | FLAG_BLACK_LONG);
  EXPECT_EQ(Play(root, {Mv("h1h5")})->flags & CASTLING_RIGHTS, CASTLING_RIGHTS & ~FLAG_WHITE_SHORT);
}

TEST(MakeMove, CastlingMovesTheRook) {
  PlyRecord* root = Root("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  PlyRecord* record = Play(root, {CASTLE_WHITE_SHORT});
  EXPECT_EQ(record->board[Sq("f1")], WHITE_ROOK);
  EXPECT_EQ(record->board[Sq("h1")], EMPTY);
  EXPECT_EQ(record->whiteKing, Sq("g1"));
  ExpectConsistent(record);
  record = Play(record, {CASTLE_BLACK_LONG});
  EXPECT_EQ(record->board[Sq("d8")], BLACK_ROOK);
  EXPECT_EQ(record->board[Sq("c8")], BLACK_KING);
  EXPECT_EQ(record->flags & CASTLING_RIGHTS, 0u);
  ExpectConsistent(record);
}

TEST(MakeMove, PassedPawnOnTheSeventhAndTheEnPassantFlag) {
  PlyRecord* root = Root("4k3/8/4P3/8/8/8/8/4K3 w - - 0 1");
  root->volatility = 5;
  MakeMove(root, Mv("e6e7"));
  EXPECT_TRUE(root[1].move & MARK_PASSER_SEVENTH);
  EXPECT_EQ(root[1].volatility, 32);
  // Passed below the seventh: the counter resets without the mark; an enemy pawn ahead on an
  // adjacent file stops both.
  root = Root("4k3/8/8/8/4P3/8/8/4K3 w - - 0 1");
  root->volatility = 5;
  MakeMove(root, Mv("e4e5"));
  EXPECT_FALSE(root[1].move & MARK_PASSER_SEVENTH);
  EXPECT_EQ(root[1].volatility, 32);
  root = Root("4k3/5p2/8/8/4P3/8/8/4K3 w - - 0 1");
  root->volatility = 5;
  MakeMove(root, Mv("e4e5"));
  EXPECT_FALSE(root[1].move & MARK_PASSER_SEVENTH);
  EXPECT_EQ(root[1].volatility, 6);
  // A double push sets the en-passant flag only next to an enemy pawn.
  root = Root("4k3/8/8/8/3p4/8/4P1P1/4K3 w - - 0 1");
  MakeMove(root, Mv("e2e4", KIND_DOUBLE_PUSH));
  EXPECT_TRUE(root[1].flags & FLAG_EN_PASSANT);
  MakeMove(root, Mv("g2g4", KIND_DOUBLE_PUSH));
  EXPECT_FALSE(root[1].flags & FLAG_EN_PASSANT);
  ExpectConsistent(root + 1);
}

TEST(MakeMove, KeysOfAPlayedLineEqualTheKeysComputedFromItsBoard) {
  PlyRecord* root = Root("r3k2r/pppq1ppp/2n2n2/3pp3/3PP3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1");
  const EngineMove line[] = {Mv("e1d1"), Mv("e8f8"), Mv("d4e5"), Mv("d5e4"), Mv("e5f6"), Mv("e4f3"), Mv("f6g7"),
                             Mv("f8g8"), Mv("g7h8", KIND_PROMOTE_KNIGHT)};
  PlyRecord* record = root;
  for (EngineMove move : line) {
    record = Play(record, {move});
    ExpectConsistent(record);
    EXPECT_EQ(HistoryKey(MainSearchContext, record->ply), record->key);
    EXPECT_EQ(MainSearchContext.movePath[record->ply - 1] & 0xffff, move & 0xffff);
    EXPECT_EQ(MainSearchContext.movePath[record->ply], MOVE_PATH_END);
  }
  EXPECT_EQ(record->reversible, 0);
  EXPECT_EQ(record->ply, 9);
}

TEST(MakeMove, CountsNodesAndReportsTheAbortFlag) {
  PlyRecord* root = Root("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  const std::uint64_t before = MainSearchContext.nodes;
  EXPECT_EQ(MakeMove(root, Mv("e1e2")), 0);
  EXPECT_EQ(MainSearchContext.nodes, before + 1);
  EXPECT_EQ(root[1].nodeNumber, static_cast<std::uint32_t>(before + 1));
  MainAbortFlags[1] = 1;
  EXPECT_EQ(MakeMove(root, Mv("e1e2")), 1);
  MainAbortFlags[1] = 0;
  EXPECT_EQ(root[1].depth, root->depth - 2);
  root->depth = -128;
  MakeMove(root, Mv("e1e2"));
  EXPECT_EQ(root[1].depth, -128);  // saturates instead of wrapping to a large depth
}

// A private search (the service thread's) has its own context: its moves never overwrite the
// main search's move path or key history.
TEST(MakeMove, APrivateSearchKeepsItsOwnMovePath) {
  PlyRecord* root = Root("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  MakeMove(root, Mv("e1d1"));
  const EngineMove mainPath = MainSearchContext.movePath[0];
  const std::uint64_t mainKey = HistoryKey(MainSearchContext, 1);
  auto context = std::make_unique<SearchContext>();
  auto records = std::make_unique<PlyRecord[]>(4);
  std::memcpy(static_cast<void*>(&records[0]), root - 1, 2 * sizeof(PlyRecord));
  records[1].context = context.get();
  std::uint8_t abortPair[2] = {0, 0};
  records[1].abortFlag = abortPair;
  MakeMove(&records[1], Mv("e1f2"));
  EXPECT_EQ(context->movePath[0], Mv("e1f2"));
  EXPECT_EQ(context->nodes, 1u);
  EXPECT_EQ(MainSearchContext.movePath[0], mainPath);
  EXPECT_EQ(HistoryKey(MainSearchContext, 1), mainKey);
}

// A stale move can name an empty square or carry a kind that does not fit: making it stays
// inside every table (the sanitizer trees check), and the pseudo-legality test refuses it first.
TEST(MakeMove, StaleMovesStayInsideTheTables) {
  PlyRecord* root = Root("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  const EngineMove stale[] = {Mv("e4e5"), Mv("e4e5", KIND_SHORT_CASTLING), Mv("d4e6", KIND_EN_PASSANT),
                              Mv("c3c1", KIND_PROMOTE_KNIGHT), Mv("b2b4", KIND_DOUBLE_PUSH), 0xffffffffu};
  for (EngineMove move : stale) {
    EXPECT_EQ(TestPseudoLegal(root, move & 0xffff), 0u) << std::hex << move;
    MakeAndTest(root, move);
  }
}

}  // namespace
}  // namespace zeltomax
