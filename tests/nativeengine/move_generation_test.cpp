// The generators' exact orders, promotions by depth, evasions, discovered checks, the room
// check of the move buffer, the pseudo-legality test and the check codes.

#include "nativeengine/move_generation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core_fixture.h"
#include "nativeengine/attacks.h"
#include "nativeengine/make_move.h"
#include "nativeengine/ply_stack.h"

namespace zeltomax {
namespace {

using test::Mv;
using test::Root;
using test::Sq;

using Generator = void (*)(PlyRecord*);
using Moves = std::vector<EngineMove>;

constexpr EngineMove Q = KIND_PROMOTE_QUEEN, R = KIND_PROMOTE_ROOK, B = KIND_PROMOTE_BISHOP, N = KIND_PROMOTE_KNIGHT;
constexpr EngineMove D = KIND_DOUBLE_PUSH, EP = KIND_EN_PASSANT;

// The moves a generator appends, in order; the list is dropped again.
Moves Generated(PlyRecord* record, Generator generate) {
  MoveListEntry* first = record->listEnd;
  generate(record);
  Moves moves;
  for (MoveListEntry* e = first; e < record->listEnd; ++e) moves.push_back(e->move);
  record->listEnd = first;
  return moves;
}

TEST(MoveGeneration, QuietsComeInTheirOrder) {
  PlyRecord* root = Root("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(Generated(root, GenerateQuiets),
            Moves({Mv("a2a3"), Mv("b2b3"), Mv("c2c3"), Mv("d2d3"), Mv("a2a4", D), Mv("b2b4", D), Mv("c2c4", D),
                   Mv("d2d4", D), Mv("e2e3"), Mv("f2f3"), Mv("g2g3"), Mv("h2h3"), Mv("e2e4", D), Mv("f2f4", D),
                   Mv("g2g4", D), Mv("h2h4", D), Mv("b1a3"), Mv("b1c3"), Mv("g1f3"), Mv("g1h3")}));
  // Knights, diagonal sliders, line sliders (a queen in both groups), the king, castling short then long.
  root = Root("4k3/8/8/8/8/8/1B1Q4/R3K2R w KQ - 0 1");
  const Moves moves = Generated(root, GenerateQuiets);
  ASSERT_GE(moves.size(), 3u);
  EXPECT_EQ(MoveFrom(moves.front()), Sq("b2"));
  EXPECT_EQ(moves[moves.size() - 2], CASTLE_WHITE_SHORT);
  EXPECT_EQ(moves.back(), CASTLE_WHITE_LONG);
  Moves kinds;
  for (EngineMove move : moves) kinds.push_back(root->board[MoveFrom(move)]);
  // Bishop and queen on diagonals, rooks and queen on lines, then the king.
  const auto firstRook = std::find(kinds.begin(), kinds.end(), WHITE_ROOK) - kinds.begin();
  const auto firstKing = std::find(kinds.begin(), kinds.end(), WHITE_KING) - kinds.begin();
  for (long i = 0; i < static_cast<long>(kinds.size()) - 2; ++i) {
    if (i < firstRook) EXPECT_TRUE(kinds[i] == WHITE_BISHOP || kinds[i] == WHITE_QUEEN) << i;
    else if (i < firstKing) EXPECT_TRUE(kinds[i] == WHITE_ROOK || kinds[i] == WHITE_QUEEN) << i;
    else EXPECT_EQ(kinds[i], WHITE_KING) << i;
  }
}

TEST(MoveGeneration, CapturesComeInTheirOrderWithUnderPromotionsOnlyDeepEnough) {
  PlyRecord* root = Root("r3k3/1P6/8/2n1r3/3P4/1N6/8/7K w - - 0 1");
  root->depth = 9;
  EXPECT_EQ(Generated(root, GenerateCaptures),
            Moves({Mv("b7a8", Q), Mv("b7a8", R), Mv("b7a8", B), Mv("b7a8", N), Mv("d4c5"), Mv("d4e5"), Mv("b3c5"),
                   Mv("b7b8", Q), Mv("b7b8", R), Mv("b7b8", B), Mv("b7b8", N)}));
  root->depth = 8;
  EXPECT_EQ(Generated(root, GenerateCaptures),
            Moves({Mv("b7a8", Q), Mv("d4c5"), Mv("d4e5"), Mv("b3c5"), Mv("b7b8", Q)}));
  // Black: pawn captures toward the lower file, pieces, promotions, then en passant last.
  root = Root("4k3/8/8/8/3pP1b1/2P4Q/1p6/R3K3 b - e3 0 1");
  root->depth = 8;
  EXPECT_EQ(Generated(root, GenerateCaptures),
            Moves({Mv("b2a1", Q), Mv("d4c3"), Mv("g4h3"), Mv("b2b1", Q), Mv("d4e3", EP)}));
  EXPECT_EQ(GenerateMoves(root), 5 + static_cast<int>(Generated(root, GenerateQuiets).size()));
  root->listEnd = root[-1].listEnd;
}

TEST(MoveGeneration, EvasionsInterposeCaptureAndStepOffTheLine) {
  // Bishop check from a5: interpositions walking from the king, pawn pushes and a double push,
  // then king steps (d2 is attacked).
  PlyRecord* root = Root("6k1/8/8/b7/8/8/1PP5/1N2K3 w - - 0 1");
  EXPECT_EQ(Generated(root, GenerateEvasions),
            Moves({Mv("b1d2"), Mv("b1c3"), Mv("c2c3"), Mv("b2b4", D), Mv("e1d1"), Mv("e1e2"), Mv("e1f1"), Mv("e1f2")}));
  // A rook along the first rank: the king may not step back along its line.
  root = Root("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
  EXPECT_EQ(Generated(root, GenerateEvasions), Moves({Mv("e1d2"), Mv("e1e2"), Mv("e1f2")}));
  // An adjacent rook may be taken; the square behind the king stays closed.
  root = Root("4k3/8/8/8/8/8/8/3rK3 w - - 0 1");
  EXPECT_EQ(Generated(root, GenerateEvasions), Moves({Mv("e1d1"), Mv("e1e2"), Mv("e1f2")}));
  // A double push that checks may be taken en passant.
  root = Root("7k/8/8/3Pp3/3K4/8/8/8 w - e6 0 1");
  const Moves evasions = Generated(root, GenerateEvasions);
  ASSERT_FALSE(evasions.empty());
  EXPECT_EQ(evasions.back(), Mv("d5e6", EP));
  // Double check: king moves only.
  root = Root("4k3/8/8/8/8/8/2n5/r3K1R1 w - - 0 1");
  EXPECT_EQ(root->checker, DOUBLE_CHECK);
  for (EngineMove move : Generated(root, GenerateEvasions)) EXPECT_EQ(MoveFrom(move), Sq("e1"));
  // A stale "not in check" position gets every move instead of none.
  root = Root("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(Generated(root, GenerateEvasions).size(), 5u);
}

TEST(MoveGeneration, QuietChecksDirectAndDiscovered) {
  // The knight uncovers the rook: all its quiet moves; the rook's own checks are blocked.
  PlyRecord* root = Root("4k3/8/8/8/8/8/4N3/4R1K1 w - - 0 1");
  EXPECT_EQ(Generated(root, GenerateQuietChecks),
            Moves({Mv("e2c1"), Mv("e2c3"), Mv("e2d4"), Mv("e2f4"), Mv("e2g3")}));
  // Direct checks: pawn pushes (and a double push onto the fourth rank against a king on the
  // fifth), knight, bishop, rook and queen moves onto checking squares.
  root = Root("8/8/8/4k3/8/8/3P1P2/6K1 w - - 0 1");
  EXPECT_EQ(Generated(root, GenerateQuietChecks), Moves({Mv("d2d4", D), Mv("f2f4", D)}));
  root = Root("3k4/8/8/8/8/8/4K3/1N5R w - - 0 1");
  const Moves checks = Generated(root, GenerateQuietChecks);
  EXPECT_NE(std::find(checks.begin(), checks.end(), Mv("h1h8")), checks.end());
  EXPECT_NE(std::find(checks.begin(), checks.end(), Mv("h1d1")), checks.end());
  for (EngineMove move : checks) {
    EXPECT_NE(MoveFrom(move), Sq("b1"));  // the knight reaches no checking square
    EXPECT_NE(MakeAndTest(root, move), NOT_IN_CHECK) << std::hex << move;
  }
}

TEST(MoveGeneration, AFullBufferGeneratesNothing) {
  PlyRecord* root = Root("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  MoveListEntry* const saved = root->listEnd;
  // Fewer entries left than one call may write: nothing is written past the end.
  root->listEnd = MainSearchContext.moveBufferEnd - GeneratedMovesBound(16) + 1;
  root[-1].listEnd = root->listEnd;
  EXPECT_EQ(GenerateMoves(root), 0);
  GenerateEvasions(root);
  GenerateQuietChecks(root);
  EXPECT_EQ(root->listEnd, MainSearchContext.moveBufferEnd - GeneratedMovesBound(16) + 1);
  root->listEnd = MainSearchContext.moveBufferEnd - GeneratedMovesBound(16);
  EXPECT_EQ(GenerateMoves(root), 20);
  root->listEnd = root[-1].listEnd = saved;
}

TEST(MoveGeneration, PseudoLegalityRebuildsTheKindFromTheBoard) {
  struct Case {
    const char* fen;
    EngineMove stored;
    EngineMove expected;  // 0: refused
  } cases[] = {
      // Kinds come from the board, not from the stored move.
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", Mv("e2e4"), Mv("e2e4", D)},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", Mv("e2e3", D), Mv("e2e3")},
      {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", Mv("e2e4", D), 0},  // the square between is occupied
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", Mv("e1g1"), CASTLE_WHITE_SHORT},
      {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", Mv("e1g1"), 0},  // no right
      {"4k3/8/8/8/8/8/8/4K1NR w K - 0 1", CASTLE_WHITE_SHORT, 0},
      {"4k3/8/8/8/8/8/5r2/4K2R w K - 0 1", CASTLE_WHITE_SHORT, 0},  // the crossed square is attacked
      {"4k3/8/8/8/8/8/4r3/4K2R w K - 0 1", CASTLE_WHITE_SHORT, 0},  // in check
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", Mv("h1g1", KIND_SHORT_CASTLING), Mv("h1g1")},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", Mv("e5d6"), Mv("e5d6", EP)},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", Mv("e5d6", EP), 0},  // no double push just before
      {"k7/4P3/8/8/8/8/8/K7 w - - 0 1", Mv("e7e8", R), Mv("e7e8", R)},
      {"k7/4P3/8/8/8/8/8/K7 w - - 0 1", Mv("e7e8"), Mv("e7e8", Q)},
      {"3qk3/4P3/8/8/8/8/8/K7 w - - 0 1", Mv("e7d8", D), Mv("e7d8", Q)},
      // Refusals: empty or enemy from-square, own piece on the target, blocked or wrong lines.
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", Mv("d4d5"), 0},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", Mv("e8e7"), 0},
      {"4k3/8/8/8/8/8/3P4/2B1K3 w - - 0 1", Mv("c1d2"), 0},
      {"4k3/8/8/8/8/8/3P4/2B1K3 w - - 0 1", Mv("c1e3"), 0},
      {"4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", Mv("c1e3"), Mv("c1e3")},
      {"4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", Mv("c1c3"), 0},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", Mv("a1a8"), Mv("a1a8")},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", Mv("a1b2"), 0},
      {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", Mv("b1c3"), Mv("b1c3")},
      {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", Mv("b1b3"), 0},
      {"4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1", Mv("e2d3"), 0},  // a pawn's diagonal onto an empty square
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", Mv("e1e1"), 0},
  };
  for (const Case& c : cases) {
    const PlyRecord* root = Root(c.fen);
    EXPECT_EQ(TestPseudoLegal(root, c.stored & 0xffff), c.expected) << c.fen << " " << std::hex << c.stored;
  }
}

TEST(MoveGeneration, CheckerCodes) {
  // The knight's move uncovers the rook: double check.
  PlyRecord* root = Root("4k3/8/8/4N3/8/8/8/4R1K1 w - - 0 1");
  EXPECT_EQ(MakeAndTest(root, Mv("e5d6")), DOUBLE_CHECK);
  EXPECT_EQ(root[1].checker, DOUBLE_CHECK);
  EXPECT_EQ(MakeAndTest(root, Mv("e5f7")), Sq("e1"));
  EXPECT_EQ(MakeAndTest(root, Mv("g1h1")), NOT_IN_CHECK);
  // A pinned bishop that leaves the line leaves its own king attacked; the code is not stored.
  root = Root("4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1");
  MakeMove(root, Mv("e2d3"));
  root[1].checker = 0x33;
  EXPECT_EQ(KingAttackers(root + 1), ILLEGAL_POSITION);
  EXPECT_EQ(root[1].checker, 0x33);
  EXPECT_EQ(OpponentKingAttacked(root + 1), 1);
  EXPECT_EQ(MakeAndTest(root, Mv("e1d1")), NOT_IN_CHECK);
  EXPECT_EQ(OpponentKingAttacked(root + 1), 0);
  // Every kind of checker.
  const struct {
    const char* fen;
    const char* checker;
  } cases[] = {{"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "d2"}, {"4k3/8/8/8/8/3n4/8/4K3 w - - 0 1", "d3"},
               {"4k3/8/8/8/8/8/8/q3K3 w - - 0 1", "a1"},   {"4k3/8/8/b7/8/8/8/4K3 w - - 0 1", "a5"},
               {"4k3/4r3/8/8/8/8/8/4K3 w - - 0 1", "e7"},   {"4k3/8/8/8/8/8/5P2/4K3 b - - 0 1", ""}};
  for (const auto& c : cases) {
    const PlyRecord* r = Root(c.fen);
    EXPECT_EQ(r->checker, *c.checker ? Sq(c.checker) : NOT_IN_CHECK) << c.fen;
  }
}

TEST(MoveGeneration, StalematePreTestAndAttackMaps) {
  // Black king a8 boxed in by the queen, no pawn move: the pre-test holds.
  PlyRecord* root = Root("k7/8/1Q6/8/8/8/8/4K3 b - - 0 1");
  EXPECT_TRUE(NoPawnMoveNoKingFlight(root));
  root = Root("k7/8/1Q6/8/8/8/7p/4K3 b - - 0 1");
  EXPECT_FALSE(NoPawnMoveNoKingFlight(root));  // the pawn can advance
  root = Root("k7/8/2Q5/8/8/8/8/4K3 b - - 0 1");
  EXPECT_FALSE(NoPawnMoveNoKingFlight(root));  // a7 is free
  root = Root("4k3/8/8/8/8/8/2P1P3/4K3 w - - 0 1");
  AttackMaps maps;
  ComputeAttackMaps(root, &maps);
  EXPECT_EQ(maps.pawnAttacks[WHITE], SquareBit[LINE_FILE][Sq("b3")] | SquareBit[LINE_FILE][Sq("d3")] |
                                         SquareBit[LINE_FILE][Sq("f3")]);
  EXPECT_EQ(maps.pawnDoubleAttacks[WHITE], SquareBit[LINE_FILE][Sq("d3")]);
  EXPECT_EQ(maps.pawnAttacks[BLACK], 0u);
  EXPECT_EQ(maps.attacks[BLACK], KingTargets[Sq("e8")]);
  EXPECT_TRUE(maps.attacks[WHITE] & SquareBit[LINE_FILE][Sq("d1")]);
  EXPECT_EQ(BitScanForward64(0, 0), -1);
  EXPECT_EQ(BitScanReverse64(0, 0), -1);
  EXPECT_EQ(BitScanForward64(0x10, 1), 4);
  EXPECT_EQ(BitScanReverse64(0x10, 1), 32);
  EXPECT_EQ(BitScanForward64(0, 0x80000000u), 63);
}

}  // namespace
}  // namespace zeltomax
