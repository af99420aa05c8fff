/*
 * Checks the precomputed bitboard tables against independent rules. Sliding-piece lookups are
 * compared with a slow ray walk for every occupancy subset. The fixed magic multipliers, their
 * offsets into one shared attack table and that table's exact size are pinned. The step, line,
 * distance and mask tables are checked at chosen squares. The last test fixes the hashing keys and
 * the key change of a promotion and a castling move.
 */
#include "chess/bitboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "chess/zobrist.h"
#include "chess_tables.h"

namespace zelto {
namespace {

class BitboardTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once for the whole suite, before its first test, so every test reads
  // tables that are already built.
  static void SetUpTestSuite() { test::init_chess_tables(); }
};

// Every occupancy subset of every square's mask, against the slow ray walk.
TEST_F(BitboardTest, SliderLookupsMatchRayWalksForEveryOccupancy) {
  for (Square s = 0; s < 64; ++s) {
    for (int rook = 0; rook < 2; ++rook) {
      const Bitboard mask = rook ? RookMagics[s].mask : BishopMagics[s].mask;
      // Enumeration starts at the empty occupancy and ends when the subset wraps back to zero
      // after the full mask.
      Bitboard subset = 0;
      do {
        // Squares outside the mask must not change the answer.
        const Bitboard noise = ~mask & 0x5a5a5a5a5a5a5a5aULL & ~square_bb(s);
        const Bitboard expected = rook ? rook_ray_attacks(s, subset) : bishop_ray_attacks(s, subset);
        const Bitboard got = rook ? rook_attacks(s, subset | noise) : bishop_attacks(s, subset | noise);
        // ASSERT stops at the first mismatch, so a broken table reports one occupancy instead of
        // thousands.
        ASSERT_EQ(got, expected) << "square " << s << (rook ? " rook" : " bishop") << " occupancy " << subset;
        // Steps to the next subset of the mask. For mask 0b1010 the subset runs 0, 2, 8, 10, then
        // back to 0, which ends the loop.
        subset = (subset - mask) & mask;
      } while (subset);
    }
  }
}

// The five squares whose multipliers and places in the shared table were fixed
// when the engine was designed.
TEST_F(BitboardTest, DesignedMagicsSitAtTheirDesignedOffsets) {
  struct Row {
    Square s;
    Bitboard bishopMagic;
    std::ptrdiff_t bishopOffset;
    Bitboard rookMagic;
    std::ptrdiff_t rookOffset;
  };
  const Row rows[] = {
      {sq::A1, 0x007bfeffbfeffbffULL, 16530, 0x00a801f7fbfeffffULL, 85487},
      {sq::A2, 0x003effbfeffbfe08ULL, 9162, 0x00180012000bffffULL, 43101},
      {sq::D4, 0x0000404004010200ULL, 11814, 0x0000020020040020ULL, 95216},
      {sq::E5, 0x0000404040040100ULL, 33767, 0x0000200100200200ULL, 41670},
      {sq::H8, 0x007ffdff7fdff7fdULL, 6166, 0x0001ffff99ffab2fULL, 21479},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(BishopMagics[row.s].magic, row.bishopMagic) << "square " << row.s;
    // The pointer difference is the sub-table's start in entries of the shared table.
    EXPECT_EQ(BishopMagics[row.s].attacks - SliderAttackTable, row.bishopOffset) << "square " << row.s;
    EXPECT_EQ(RookMagics[row.s].magic, row.rookMagic) << "square " << row.s;
    EXPECT_EQ(RookMagics[row.s].attacks - SliderAttackTable, row.rookOffset) << "square " << row.s;
  }
}

// Every index any occupancy reaches lies inside the shared table, and the last
// entry is used: the declared size is exactly what the sub-tables need.
TEST_F(BitboardTest, SharedSliderTableHoldsEveryIndexAndNoMore) {
  // Starting below any index means the first index reached always raises it.
  std::ptrdiff_t highest = -1;
  for (Square s = 0; s < 64; ++s)
    for (int rook = 0; rook < 2; ++rook) {
      const MagicEntry& m = rook ? RookMagics[s] : BishopMagics[s];
      const std::ptrdiff_t offset = m.attacks - SliderAttackTable;
      // A negative offset would mean the sub-table begins before the shared table.
      ASSERT_GE(offset, 0) << "square " << s;
      Bitboard subset = 0;
      do {
        // Recomputes the index with fixed shifts. 64 - 52 leaves 12 bits, at most 4096 slots, for
        // a rook; 64 - 55 leaves 9 bits, 512 slots, for a bishop.
        const std::ptrdiff_t at = offset + static_cast<std::ptrdiff_t>((subset * m.magic) >> (rook ? 52 : 55));
        ASSERT_LT(at, SLIDER_ATTACK_TABLE_SIZE) << "square " << s << (rook ? " rook" : " bishop");
        highest = std::max(highest, at);
        subset = (subset - m.mask) & m.mask;
      } while (subset);
    }
  // The highest index reached must be the last entry, so the table has no unused tail.
  EXPECT_EQ(highest + 1, SLIDER_ATTACK_TABLE_SIZE);
  EXPECT_EQ(sizeof(SliderAttackTable), SLIDER_ATTACK_TABLE_SIZE * sizeof(Bitboard));
  // 1 << 20 bytes is one mebibyte.
  EXPECT_LE(sizeof(SliderAttackTable), std::size_t{1} << 20);  // the lookups' cache budget
}

TEST_F(BitboardTest, MaskSizesAndEmptyBoardLookups) {
  for (Square s = 0; s < 64; ++s) {
    EXPECT_GE(popcount(BishopMagics[s].mask), 5);
    EXPECT_LE(popcount(BishopMagics[s].mask), 9);
    EXPECT_GE(popcount(RookMagics[s].mask), 10);
    EXPECT_LE(popcount(RookMagics[s].mask), 12);
    EXPECT_EQ(bishop_attacks(s, 0), BishopPseudoAttacks[s]);
    EXPECT_EQ(rook_attacks(s, 0), RookPseudoAttacks[s]);
    // On an empty board a rook always reaches 14 squares: seven along its file and seven along its
    // rank.
    EXPECT_EQ(popcount(RookPseudoAttacks[s]), 14);
  }
}

TEST_F(BitboardTest, StepAttacks) {
  EXPECT_EQ(PawnAttacks[WHITE][sq::E4], square_bb(make_square(3, 4)) | square_bb(make_square(5, 4)));
  EXPECT_EQ(PawnAttacks[WHITE][sq::A8], 0u);  // no attacks from the last rank
  EXPECT_EQ(PawnAttacks[BLACK][sq::A1], 0u);
  EXPECT_EQ(PawnAttacks[BLACK][sq::A2], square_bb(sq::B1));
  EXPECT_EQ(popcount(KnightAttacks[sq::A1]), 2);
  EXPECT_EQ(popcount(KnightAttacks[sq::D4]), 8);
  EXPECT_EQ(popcount(KingAttacks[sq::A1]), 3);
  EXPECT_EQ(popcount(KingAttacks[sq::E4]), 8);
  EXPECT_EQ(KingNeighbourhood[sq::E4], KingAttacks[sq::E4] | square_bb(sq::E4));
  // Two knight steps can return to the start, so the two-step set includes the square itself.
  EXPECT_TRUE(KnightTwoStep[sq::D4] & square_bb(sq::D4));
  EXPECT_EQ(KingRingMask[WHITE][sq::E1], KingAttacks[sq::E1] | shift_up(KingAttacks[sq::E1]));
  EXPECT_EQ(PseudoAttacksByPiece[make_piece(BLACK, PAWN)], PawnAttacks[BLACK]);
  // These piece codes have no pseudo-attack table; their entries stay null.
  EXPECT_EQ(PseudoAttacksByPiece[0], nullptr);
  EXPECT_EQ(PseudoAttacksByPiece[7], nullptr);
  EXPECT_EQ(PseudoAttacksByPiece[8], nullptr);
}

TEST_F(BitboardTest, LinesBetweenAndApproach) {
  // Squares count along a file first, so a2 to a7 are bits 1 to 6, which is 0x7e.
  EXPECT_EQ(BetweenMask[sq::A1][sq::A8], 0x7eULL);
  EXPECT_EQ(BetweenMask[sq::A1][sq::H8], square_bb(make_square(1, 1)) | square_bb(make_square(2, 2)) |
                                             square_bb(make_square(3, 3)) | square_bb(make_square(4, 4)) |
                                             square_bb(make_square(5, 5)) | square_bb(make_square(6, 6)));
  EXPECT_EQ(BetweenMask[sq::E4][sq::E5], 0u);           // neighbours
  // Two squares on no common line have nothing between them and no line through both.
  EXPECT_EQ(BetweenMask[sq::A1][make_square(1, 2)], 0u);  // a1-b3: not on a line
  EXPECT_EQ(LineMask[sq::A1][make_square(1, 2)], 0u);
  EXPECT_EQ(LineMask[sq::A1][sq::A2], FILE_A);
  EXPECT_EQ(KingApproach[sq::E4][sq::E4], 0u);
  EXPECT_EQ(KingApproach[sq::E4][sq::E5], 0u);
  EXPECT_EQ(KingApproach[sq::A1][sq::A8], square_bb(sq::A2) | square_bb(make_square(1, 1)));
  EXPECT_EQ(DistanceTable[sq::A1][sq::H8], 7);
  // Clearing bit 0 of every byte removes the first rank of each file.
  EXPECT_EQ(ForwardRanksMask[WHITE][0], 0xfefefefefefefefeULL);
  EXPECT_EQ(ForwardRanksMask[BLACK][7], 0x7f7f7f7f7f7f7f7fULL);
  EXPECT_EQ(PassedPawnMask[WHITE][sq::A2], (FILE_A | FileMask[1]) & ForwardRanksMask[WHITE][1]);
  EXPECT_EQ(AdjacentFilesMask[0], FileMask[1]);
}

TEST_F(BitboardTest, ZobristKeysFromTheFixedGenerator) {
  EXPECT_EQ(ZobristPiece[0][0], 0x30ed45a28af31f06ULL);
  EXPECT_EQ(ZobristSide, 0x36d7b03f38546722ULL);
  EXPECT_EQ(ZobristEnPassant[SQ_NONE], 0u);
  EXPECT_EQ(ZobristCastling[0], 0u);
  const Piece wp = make_piece(WHITE, PAWN), wq = make_piece(WHITE, QUEEN);
  // A white pawn moving g7 to g8 hashes as a queen arriving, so the promotion piece is part of the
  // key.
  EXPECT_EQ(move_key(wp, sq::G8 - 1, sq::G8), ZobristPiece[wp][sq::G8 - 1] ^ ZobristPiece[wq][sq::G8] ^ ZobristSide);
  const Piece wk = make_piece(WHITE, KING), wr = make_piece(WHITE, ROOK);
  // The king's two-square move also moves the rook from h1 to f1 in the key.
  EXPECT_EQ(move_key(wk, sq::E1, sq::G1), ZobristPiece[wk][sq::E1] ^ ZobristPiece[wk][sq::G1] ^ ZobristSide ^
                                              ZobristPiece[wr][sq::H1] ^ ZobristPiece[wr][sq::F1]);
}

}  // namespace
}  // namespace zelto
