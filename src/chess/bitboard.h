#pragma once
// Attack tables, masks and distances over file-major square sets. Filled once by
// init_bitboards() at start-up, read without locks afterwards.

#include "chess/types.h"

namespace zelto {

constexpr Bitboard FILE_A = 0xffULL;
constexpr Bitboard RANK_1 = 0x0101010101010101ULL;
constexpr Bitboard RANK_8 = 0x8080808080808080ULL;
constexpr Bitboard FILE_H = 0xff00000000000000ULL;

inline constexpr Bitboard FileMask[8] = {FILE_A,       FILE_A << 8,  FILE_A << 16, FILE_A << 24,
                                         FILE_A << 32, FILE_A << 40, FILE_A << 48, FILE_A << 56};
inline constexpr Bitboard RelativeRankMask[2][8] = {
    {RANK_1, RANK_1 << 1, RANK_1 << 2, RANK_1 << 3, RANK_1 << 4, RANK_1 << 5, RANK_1 << 6, RANK_1 << 7},
    {RANK_8, RANK_8 >> 1, RANK_8 >> 2, RANK_8 >> 3, RANK_8 >> 4, RANK_8 >> 5, RANK_8 >> 6, RANK_8 >> 7}};
inline constexpr Bitboard RankMask(int rank) { return RANK_1 << rank; }

// One rank toward rank 8 / rank 1, without wrapping between files.
constexpr Bitboard shift_up(Bitboard b) { return (b & ~RANK_8) << 1; }
constexpr Bitboard shift_down(Bitboard b) { return (b >> 1) & ~RANK_8; }

// Multipliers, sub-table offsets and the size of the shared slider attack table.
#include "chess/magics.inc"

struct MagicEntry {
  Bitboard magic;
  Bitboard mask;
  const Bitboard* attacks;
};

extern Bitboard PawnAttacks[2][64];
extern Bitboard KnightAttacks[64];
extern Bitboard KingAttacks[64];
extern Bitboard KingNeighbourhood[64];
extern Bitboard KingRingMask[2][64];
extern Bitboard KnightTwoStep[64];
extern Bitboard BishopPseudoAttacks[64];
extern Bitboard RookPseudoAttacks[64];
extern Bitboard QueenPseudoAttacks[64];
extern const Bitboard* PseudoAttacksByPiece[PIECE_CODE_COUNT];
extern MagicEntry BishopMagics[64];
extern MagicEntry RookMagics[64];
// All 128 slider sub-tables in one array, overlapping where their entries agree
// or go unused, so the lookups stay within well under 1 MB of cache.
extern Bitboard SliderAttackTable[SLIDER_ATTACK_TABLE_SIZE];
extern Bitboard BetweenMask[64][64];
extern Bitboard LineMask[64][64];
extern Bitboard AdjacentFilesMask[8];
extern Bitboard ThreeFilesMask[8];
extern Bitboard ForwardRanksMask[2][8];
extern Bitboard ForwardFileMask[2][64];
extern Bitboard PassedPawnMask[2][64];
extern int DistanceTable[64][64];
extern Bitboard KingApproach[64][64];

void init_bitboards();

inline Bitboard bishop_attacks(Square s, Bitboard occupancy) {
  const MagicEntry& m = BishopMagics[s];
  return m.attacks[((occupancy & m.mask) * m.magic) >> 55];
}
inline Bitboard rook_attacks(Square s, Bitboard occupancy) {
  const MagicEntry& m = RookMagics[s];
  return m.attacks[((occupancy & m.mask) * m.magic) >> 52];
}
inline Bitboard queen_attacks(Square s, Bitboard occupancy) {
  return bishop_attacks(s, occupancy) | rook_attacks(s, occupancy);
}

// Slow ray walks, used to fill the magic tables (and by tests as the reference).
Bitboard bishop_ray_attacks(Square s, Bitboard occupancy);
Bitboard rook_ray_attacks(Square s, Bitboard occupancy);

inline int distance(Square a, Square b) { return DistanceTable[a][b]; }

}  // namespace zelto
