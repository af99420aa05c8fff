// The start-up tables against the rules they come from: line attacks against a plain ray walk
// in all four rotated forms, piece-square values worked out from the source tables by hand,
// and the small evaluation tables.

#include "nativeengine/engine_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "core_fixture.h"
#include "nativeengine/position_keys.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/root_setup.h"

namespace zeltomax {
namespace {

using test::Sq;

// Squares are file·8 + rank, so each byte of a bitboard is one file; Bit(4, 3) is e4, bit 35.
Bitboard Bit(int file, int rank) { return Bitboard{1} << (file * 8 + rank); }

// The rotated occupancies by their definitions: transposed bit r*8+f, diagonal ((f-r) mod 8)*8+r,
// anti-diagonal ((f+r) mod 8)*8+r.
Bitboard Rotate(Bitboard occupied, LineForm form) {
  // The file form is the board itself and the rank form its transpose. The diagonal forms place
  // each square in byte (f−r) mod 8 or (f+r) mod 8, with the rank as its bit, so one byte holds a
  // diagonal together with the wrapped squares that share its residue.
  Bitboard rotated = 0;
  for (int f = 0; f < 8; ++f) {
    for (int r = 0; r < 8; ++r) {
      if (!(occupied & Bit(f, r))) continue;
      int bit = 0;
      switch (form) {
        case LINE_FILE: bit = f * 8 + r; break;
        case LINE_RANK: bit = r * 8 + f; break;
        // Adding 8 keeps the remainder non-negative when r exceeds f.
        case LINE_DIAGONAL: bit = ((f - r + 8) % 8) * 8 + r; break;
        case LINE_ANTI_DIAGONAL: bit = ((f + r) % 8) * 8 + r; break;
      }
      rotated |= Bitboard{1} << bit;
    }
  }
  return rotated;
}

// Walks both directions of the square's line on the board until the first occupied square.
Bitboard WalkLine(Bitboard occupied, int square, LineForm form) {
  // Rows follow LineForm order. Within a file the rank steps ±1, along a rank the file steps ±1,
  // and the last two rows are the diagonal directions.
  static constexpr int STEPS[4][2][2] = {{{0, 1}, {0, -1}}, {{1, 0}, {-1, 0}}, {{1, 1}, {-1, -1}}, {{1, -1}, {-1, 1}}};
  Bitboard attacks = 0;
  for (const auto& step : STEPS[form]) {
    int f = square / 8 + step[0], r = square % 8 + step[1];
    for (; f >= 0 && f < 8 && r >= 0 && r < 8; f += step[0], r += step[1]) {
      attacks |= Bit(f, r);
      // The square holding a piece is included before the walk stops, as a blocker or capture
      // target.
      if (occupied & Bit(f, r)) break;
    }
  }
  return attacks;
}

// The byte of a square's line in a rotated form, by the same definitions.
int LineByteOf(int square, LineForm form) {
  const int f = square / 8, r = square % 8;
  switch (form) {
    case LINE_FILE: return f;
    case LINE_RANK: return r;
    case LINE_DIAGONAL: return (f - r + 8) % 8;
    case LINE_ANTI_DIAGONAL: return (f + r) % 8;
  }
  return 0;
}

class EngineTables : public ::testing::Test {
 protected:
  // StartCore builds the tables once for the suite.
  static void SetUpTestSuite() { test::StartCore(); }
};

TEST_F(EngineTables, LineAttacksMatchARayWalkInEveryForm) {
  // The fixed seed makes any failure repeatable. ANDing two draws sets each bit with chance 1/4,
  // and every third round ORs in a full draw, raising that to 5/8, so both sparse and crowded
  // boards are tried.
  std::mt19937_64 random(2024);
  for (int round = 0; round < 300; ++round) {
    Bitboard occupied = random() & random();
    if (round % 3 == 0) occupied |= random();
    for (int form = 0; form < 4; ++form) {
      const auto f = static_cast<LineForm>(form);
      const Bitboard rotated = Rotate(occupied, f);
      for (int s = 0; s < 64; ++s) {
        // Skipping the first bit of the line's byte and keeping six bits gives the inner squares,
        // since the two end squares never change what a slider reaches. For example, square 12
        // (file 1, rank 4) in the file form uses byte 1 and shift 9, so bits 9–14 cover rank
        // indices 1 to 6.
        const int inner = static_cast<int>(rotated >> (LineByteOf(s, f) * 8 + 1)) & 63;
        ASSERT_EQ(LineAttacks[form][s][inner], WalkLine(occupied, s, f)) << "form " << form << " square " << s;
      }
    }
  }
}

TEST_F(EngineTables, SingleSquaresInEveryFormAndTheLookupShifts) {
  for (int s = 0; s < 64; ++s) {
    for (int form = 0; form < 4; ++form) {
      const auto f = static_cast<LineForm>(form);
      // SquareBit must put the square where Rotate does, and LineShift must equal the shift used
      // by the attack test above.
      EXPECT_EQ(SquareBit[form][s], Rotate(Bitboard{1} << s, f)) << s;
      EXPECT_EQ(LineShift[form][s], LineByteOf(s, f) * 8 + 1) << s;
    }
    EXPECT_EQ(SquareClear[s], ~(Bitboard{1} << s));
  }
}

TEST_F(EngineTables, StepTargetsRaysAndLines) {
  // b3 and c2 are the only knight moves from the corner.
  EXPECT_EQ(KnightTargets[Sq("a1")], Bit(1, 2) | Bit(2, 1));
  EXPECT_EQ(std::popcount(KnightTargets[Sq("e4")]), 8);
  EXPECT_EQ(std::popcount(KnightTargets[Sq("h8")]), 2);
  EXPECT_EQ(KingTargets[Sq("h1")], Bit(6, 0) | Bit(6, 1) | Bit(7, 1));
  // These are the squares from which a pawn of that side hits the target: d3 and f3 for white, d5
  // and f5 for black, and on the a-file only b4.
  EXPECT_EQ(PawnAttackers[WHITE][Sq("e4")], Bit(3, 2) | Bit(5, 2));
  EXPECT_EQ(PawnAttackers[BLACK][Sq("e4")], Bit(3, 4) | Bit(5, 4));
  EXPECT_EQ(PawnAttackers[WHITE][Sq("a5")], Bit(1, 3));
  // From d4 a rook sees seven squares on its file and seven on its rank.
  EXPECT_EQ(std::popcount(RookRays[Sq("d4")]), 14);
  EXPECT_EQ(std::popcount(BishopRays[Sq("d4")]), 13);
  // Both end squares are excluded, and the set is empty for squares that share no line.
  EXPECT_EQ(BetweenSquares[Sq("a1")][Sq("h8")], Bit(1, 1) | Bit(2, 2) | Bit(3, 3) | Bit(4, 4) | Bit(5, 5) | Bit(6, 6));
  EXPECT_EQ(BetweenSquares[Sq("e1")][Sq("e3")], Bit(4, 1));
  EXPECT_EQ(BetweenSquares[Sq("a1")][Sq("b3")], 0u);
  EXPECT_EQ(DirectionTable[Sq("a1")][Sq("a8")], DIRECTION_FILE);
  EXPECT_EQ(DirectionTable[Sq("a1")][Sq("h1")], DIRECTION_RANK);
  EXPECT_EQ(DirectionTable[Sq("c1")][Sq("h6")], DIRECTION_DIAGONAL);
  EXPECT_EQ(DirectionTable[Sq("h1")][Sq("a8")], DIRECTION_ANTI_DIAGONAL);
  EXPECT_EQ(DirectionTable[Sq("a1")][Sq("b3")], 0);
  // With file-major squares, one step up a file is +1 and one diagonal step toward a1 is −8 − 1 =
  // −9; unaligned pairs get index −1.
  EXPECT_EQ(DIRECTION_STEPS[DirectionIndex[Sq("e1")][Sq("e5")]], 1);
  EXPECT_EQ(DIRECTION_STEPS[DirectionIndex[Sq("h8")][Sq("a1")]], -9);
  EXPECT_EQ(DirectionIndex[Sq("a1")][Sq("b3")], -1);
  // The span covers the pawn's file and both neighbouring files on every rank ahead. For black,
  // ahead means downward, so a3 yields files a and b on ranks 1–2.
  EXPECT_EQ(FrontSpan[WHITE][Sq("e4")], (FileMask(3) | FileMask(4) | FileMask(5)) & (RankMask(4) | RankMask(5) | RankMask(6) | RankMask(7)));
  EXPECT_EQ(FrontSpan[BLACK][Sq("a3")], (FileMask(0) | FileMask(1)) & (RankMask(0) | RankMask(1)));
  EXPECT_EQ(RanksAbove[3], RankMask(4) | RankMask(5) | RankMask(6) | RankMask(7));
  EXPECT_EQ(RanksBelow[1], RankMask(0));
  // The corner a1 carries every edge bit, while g7 has only the two-wide ones.
  EXPECT_EQ(SquareAttributes[Sq("a1")], EDGE_RANK_1 | EDGE_FILE_A | EDGE_RANKS_1_2 | EDGE_FILES_A_B);
  EXPECT_EQ(SquareAttributes[Sq("g7")], EDGE_RANKS_7_8 | EDGE_FILES_G_H);
}

// The cases fit the larger of twice the file distance and the rank distance, with the rank
// distance doubled when the king stands behind the pawn for its side. For example, d1 to e4 gives
// max(2, 6) = 6.
TEST_F(EngineTables, KingToPawnDistances) {
  EXPECT_EQ(KingDistance[WHITE][Sq("e6")][Sq("e4")], 2);  // in front: the rank distance
  EXPECT_EQ(KingDistance[WHITE][Sq("e2")][Sq("e4")], 4);  // behind: counted double
  EXPECT_EQ(KingDistance[BLACK][Sq("e2")][Sq("e4")], 2);
  EXPECT_EQ(KingDistance[WHITE][Sq("a4")][Sq("e4")], 8);  // twice the file distance
  EXPECT_EQ(KingDistance[WHITE][Sq("d1")][Sq("e4")], 6);
}

// Values worked out from the source tables: material plus the square's entry; black reads the
// rank-mirrored square and negates.
TEST_F(EngineTables, PieceSquareSpotValues) {
  struct Case {
    PieceCode code;
    const char* square;
    int opening, endgame;
  } cases[] = {
      {WHITE_PAWN, "e4", 268 + 14 + 16, 268 - 7 + 16}, {WHITE_PAWN, "a2", 268 - 42, 268 + 21},
      {BLACK_PAWN, "d5", -(268 + 14 + 16), -(268 - 7 + 16)},
      {WHITE_KNIGHT, "g6", 813 + 30, 813 - 24},  // the one exception to the mirror
      {WHITE_KNIGHT, "b6", 813 + 30, 813 - 16},  {BLACK_KNIGHT, "g3", -(813 + 30), -(813 - 24)},
      {WHITE_KNIGHT, "e4", 813 + 84, 813 + 16},  {WHITE_KNIGHT, "a1", 813 - 279, 813 - 80},
      {WHITE_BISHOP, "b2", 813 + 6, 813 - 7},    {WHITE_BISHOP, "f1", 813 - 55, 813 - 11},
      {WHITE_ROOK, "a1", 1355 - 16, 1355},       {WHITE_ROOK, "d7", 1355 + 8, 1355},
      {WHITE_QUEEN, "a1", 2710 - 63, 2710 - 51}, {BLACK_QUEEN, "d8", -(2710 - 31), -(2710 - 17)},
      {WHITE_KING, "g1", 150, 32 * (0 - 2)},     {WHITE_KING, "e1", 0, 0},
      {WHITE_KING, "d4", 0 - 6, 32 * 4},         {BLACK_KING, "g8", -150, -(32 * (0 - 2))},
  };
  // Each case checks both the unpacked pair and the packed word, so packing loses nothing for
  // these values, negatives included.
  for (const Case& c : cases) {
    const PieceSquarePair pair = PieceSquareTable[c.code][Sq(c.square)];
    EXPECT_EQ(pair.opening, c.opening) << int(c.code) << " " << c.square;
    EXPECT_EQ(pair.endgame, c.endgame) << int(c.code) << " " << c.square;
    const std::uint32_t packed = PieceSquarePacked[c.code][Sq(c.square)];
    EXPECT_EQ(UnpackOpening(packed), c.opening) << c.square;
    EXPECT_EQ(UnpackEndgame(packed), c.endgame) << c.square;
  }
  // The rows for EMPTY and code 1 stay zero, so codes that are not pieces add nothing.
  for (int s = 0; s < 64; ++s) {
    EXPECT_EQ(PieceSquarePacked[EMPTY][s], 0u);
    EXPECT_EQ(PieceSquarePacked[1][s], 0u);
  }
}

TEST_F(EngineTables, StartPositionSignaturePhaseAndPieceSquareSums) {
  const PlyRecord* root = test::Root("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(SignatureMaterialIndex(root->signature), 2915);
  EXPECT_EQ(SignaturePhase(root->signature), 24);
  EXPECT_EQ(SignatureWhitePawns(root->signature), 8);
  EXPECT_EQ(SignatureBlackPawns(root->signature), 8);
  EXPECT_EQ(SignaturePieceCounts(root->signature), 0x11222222u);
  // The start position is its own colour mirror and black's entries are negated mirrors, so every
  // sum cancels to 0.
  EXPECT_EQ(root->pstPair, 0u);
  EXPECT_EQ(root->openingSum, 0);
  EXPECT_EQ(root->endgameSum, 0);
  EXPECT_EQ(root->flags, CASTLING_RIGHTS);
  EXPECT_EQ(root->checker, NOT_IN_CHECK);
  EXPECT_EQ(root->whiteKing, Sq("e1"));
  EXPECT_EQ(root->blackKing, Sq("e8"));
}

// A phase count above 31 (promotions) reads as 31 instead of wrapping to a small phase.
TEST_F(EngineTables, PhaseSaturatesAfterPromotions) {
  const PlyRecord* root = test::Root("qqqqkqqq/pppppppp/8/8/8/8/PPPPPPPP/QQQQKQQQ w - - 0 1");
  // Bits 16–23 hold the raw count, which is 56 here; SignaturePhase caps it at 31.
  EXPECT_EQ((root->signature >> 16) & 0xff, 56u);
  EXPECT_EQ(SignaturePhase(root->signature), 31);
}

TEST_F(EngineTables, PhaseWeightsPawnPhaseAndMargins) {
  // Below 24 the rows fit opening = round(12.48·i) and endgame = 300 − opening; from 24 on they
  // stay at 300 and 0.
  EXPECT_EQ(PhaseWeights[0].opening, 0);
  EXPECT_EQ(PhaseWeights[0].endgame, 300);
  EXPECT_EQ(PhaseWeights[1].opening, 12);  // 12.48
  EXPECT_EQ(PhaseWeights[2].opening, 25);  // 24.96
  EXPECT_EQ(PhaseWeights[23].opening, 287);  // 287.04
  EXPECT_EQ(PhaseWeights[23].endgame, 13);
  for (int i = 24; i < 32; ++i) {
    EXPECT_EQ(PhaseWeights[i].opening, 300);
    EXPECT_EQ(PhaseWeights[i].endgame, 0);
  }
  EXPECT_EQ(PawnPhaseTable[8][0], 48);
  EXPECT_EQ(PawnPhaseTable[3][11], 3 * 61);
  EXPECT_EQ(PawnPhaseTable[8][12], 528);
  EXPECT_EQ(PawnPhaseTable[0][20], 0);
  // From 1 upward the lazy margin is 256 + 80·i, so 1 gives 336 and 95 gives 7856; index 0 is 0.
  EXPECT_EQ(LazyMarginTable[0], 0);
  EXPECT_EQ(LazyMarginTable[1], 336);
  EXPECT_EQ(LazyMarginTable[95], 256 + 80 * 95);
  // The delta margins rise from 336 by 32 and then by 48 per step, fall to 2304 at 57, and hold
  // 4096 from 64 through 95.
  const int delta[][2] = {{0, 336}, {1, 368}, {2, 416}, {3, 464}, {56, 3008}, {57, 2304}, {63, 2304}, {64, 4096}, {95, 4096}};
  for (const auto& d : delta) EXPECT_EQ(DeltaMarginTable[d[0]], d[1]) << d[0];
  EXPECT_EQ(MarginIndex(95), 95);
  // Any index above 95 is clamped to 95.
  EXPECT_EQ(MarginIndex(200), 95);
}

TEST_F(EngineTables, EvaluationParameterRows) {
  // By the PieceCode - 2 of the man in between.
  EXPECT_EQ(UnpackOpening(PinParams[0][WHITE_KNIGHT - 2]), -32);
  EXPECT_EQ(UnpackEndgame(PinParams[0][WHITE_KNIGHT - 2]), -32);
  EXPECT_EQ(UnpackEndgame(PinParams[0][BLACK_ROOK - 2]), -120);
  EXPECT_EQ(PinParams[0][BLACK_QUEEN - 2], 0);
  EXPECT_EQ(UnpackOpening(PinParams[1][BLACK_ROOK - 2]), 48);
  EXPECT_EQ(UnpackEndgame(PinParams[2][WHITE_KNIGHT - 2]), -24);
  EXPECT_EQ(UnpackOpening(PinParams[3][BLACK_QUEEN - 2]), 64);
  // Free-path bonuses: endgame half only, forward for white and mirrored for black.
  EXPECT_EQ(UnpackEndgame(static_cast<std::uint32_t>(FreePathBonus[0][WHITE][6])), 21);
  EXPECT_EQ(UnpackEndgame(static_cast<std::uint32_t>(FreePathBonus[1][WHITE][6])), 105);
  // Black at rank 1 matches white at rank 6, the mirror 7 − r.
  EXPECT_EQ(UnpackEndgame(static_cast<std::uint32_t>(FreePathBonus[1][BLACK][1])), 105);
  EXPECT_EQ(UnpackEndgame(static_cast<std::uint32_t>(FreePathBonus[2][BLACK][3])), 24);
  EXPECT_EQ(UnpackOpening(static_cast<std::uint32_t>(FreePathBonus[2][WHITE][5])), 0);
  // In row 0, white's ranks 2 and 7 carry no bonus at all.
  EXPECT_EQ(FreePathBonus[0][WHITE][2], 0);
  EXPECT_EQ(FreePathBonus[0][WHITE][7], 0);
}

TEST_F(EngineTables, KeysAndSignatureIncrements) {
  for (int s = 0; s < 64; ++s) {
    // Zero keys for EMPTY and code 1 let a key be XORed over every square without skipping empty
    // ones.
    EXPECT_EQ(KeyTable.piece[EMPTY][s], 0u);
    EXPECT_EQ(KeyTable.piece[1][s], 0u);
    EXPECT_NE(KeyTable.piece[WHITE_PAWN][s], 0u);
  }
  // White to move adds nothing, so only black's turn toggles the key.
  EXPECT_EQ(KeyTable.side[WHITE], 0u);
  EXPECT_NE(KeyTable.side[BLACK], 0u);
  EXPECT_NE(KeyTable.piece[WHITE_PAWN][0], KeyTable.piece[BLACK_PAWN][0]);
  // Kings and empty squares leave the signature unchanged.
  EXPECT_EQ(SignatureIncrements[WHITE_KING], 0u);
  EXPECT_EQ(SignatureIncrements[EMPTY], 0u);
  EXPECT_EQ(SignatureIncrements[BLACK_KNIGHT] & 0xfff, 972u);
}

}  // namespace
}  // namespace zeltomax
