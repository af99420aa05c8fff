/*
 * Builds, once at start-up, the attack, mask and distance tables declared in bitboard.h.
 * init_bitboards fills them in dependency order. It first sets the empty-board slider sets and
 * occupancy masks, then the step attacks, then the magic sub-tables inside SliderAttackTable,
 * which are filled through slow ray walks. Only after that does it build the between and line
 * masks, which already call bishop_attacks and rook_attacks. Later loops read tables filled by
 * earlier ones, so the order of the loops must be kept, and no table is usable before
 * init_bitboards returns.
 */
#include "chess/bitboard.h"

#include <algorithm>
#include <cstdlib>

namespace zelto {

namespace {
// A ray walk stops after the first occupied square or at the board edge.
Bitboard ray_walk(Square s, Bitboard occupancy, const int (*dirs)[2]) {
  Bitboard attacks = 0;
  for (int d = 0; d < 4; ++d) {
    // Each walk starts one step away from s, so s itself is never in the result.
    int f = file_of(s) + dirs[d][0], r = rank_of(s) + dirs[d][1];
    while (f >= 0 && f < 8 && r >= 0 && r < 8) {
      Square t = make_square(f, r);
      attacks |= square_bb(t);
      if (occupancy & square_bb(t)) break;
      f += dirs[d][0];
      r += dirs[d][1];
    }
  }
  return attacks;
}

constexpr int BISHOP_DIRS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
constexpr int ROOK_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Adds each single step that stays on the board and drops the rest, so a knight in a corner keeps
// 2 of its 8 steps.
Bitboard step_set(Square s, const int (*steps)[2], int count) {
  Bitboard b = 0;
  for (int i = 0; i < count; ++i) {
    int f = file_of(s) + steps[i][0], r = rank_of(s) + steps[i][1];
    if (f >= 0 && f < 8 && r >= 0 && r < 8) b |= square_bb(make_square(f, r));
  }
  return b;
}

// Sub-tables of different squares share entries; the generator placed them so
// that every shared entry receives the same attack set from each of them.
void fill_magic_table(MagicEntry& entry, int offset, int shift, Square s, bool rook) {
  Bitboard* table = SliderAttackTable + offset;
  entry.attacks = table;
  Bitboard subset = 0;
  // Visits every subset of entry.mask, starting and ending at the empty set: subtracting the mask
  // and masking again gives the next subset in increasing order.
  do {
    // The index uses the same multiply and shift as bishop_attacks and rook_attacks, so any
    // occupancy, once masked to these bits, finds the set written here. A shift of 55 leaves 9
    // index bits, and 52 leaves 12.
    table[(subset * entry.magic) >> shift] = rook ? rook_ray_attacks(s, subset) : bishop_ray_attacks(s, subset);
    subset = (subset - entry.mask) & entry.mask;
  } while (subset);
}
}  // namespace

Bitboard PawnAttacks[2][64];
Bitboard KnightAttacks[64];
Bitboard KingAttacks[64];
Bitboard KingNeighbourhood[64];
Bitboard KingRingMask[2][64];
Bitboard KnightTwoStep[64];
Bitboard BishopPseudoAttacks[64];
Bitboard RookPseudoAttacks[64];
Bitboard QueenPseudoAttacks[64];
const Bitboard* PseudoAttacksByPiece[PIECE_CODE_COUNT];
MagicEntry BishopMagics[64];
MagicEntry RookMagics[64];
Bitboard SliderAttackTable[SLIDER_ATTACK_TABLE_SIZE];
Bitboard BetweenMask[64][64];
Bitboard LineMask[64][64];
Bitboard AdjacentFilesMask[8];
Bitboard ThreeFilesMask[8];
Bitboard ForwardRanksMask[2][8];
Bitboard ForwardFileMask[2][64];
Bitboard PassedPawnMask[2][64];
int DistanceTable[64][64];
Bitboard KingApproach[64][64];

Bitboard bishop_ray_attacks(Square s, Bitboard occupancy) { return ray_walk(s, occupancy, BISHOP_DIRS); }
Bitboard rook_ray_attacks(Square s, Bitboard occupancy) { return ray_walk(s, occupancy, ROOK_DIRS); }

void init_bitboards() {
  // Empty-board slider sets and the relevant-occupancy masks (ray ends removed).
  for (Square s = 0; s < 64; ++s) {
    BishopPseudoAttacks[s] = bishop_ray_attacks(s, 0);
    RookPseudoAttacks[s] = (FileMask[file_of(s)] | RankMask(rank_of(s))) & ~square_bb(s);
    QueenPseudoAttacks[s] = BishopPseudoAttacks[s] | RookPseudoAttacks[s];

    // A square at the end of a ray never changes the attack set, because the walk includes it and
    // stops there anyway, so dropping it saves index bits. An edge is kept only when s stands on
    // it. Example: a rook on file 0, rank 3 keeps 5 file squares and 6 rank squares, 11 bits in
    // all.
    Bitboard rookMask = RookPseudoAttacks[s];
    if (file_of(s) != 0) rookMask &= ~FileMask[0];
    if (file_of(s) != 7) rookMask &= ~FileMask[7];
    if (rank_of(s) != 0) rookMask &= ~RANK_1;
    if (rank_of(s) != 7) rookMask &= ~RANK_8;
    BishopMagics[s] = {BISHOP_MAGICS[s], BishopPseudoAttacks[s] & 0x007e7e7e7e7e7e00ULL, nullptr};
    RookMagics[s] = {ROOK_MAGICS[s], rookMask, nullptr};
  }

  // Step attacks.
  constexpr int KNIGHT_STEPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
  constexpr int KING_STEPS[8][2] = {{1, 1}, {1, 0}, {1, -1}, {0, 1}, {0, -1}, {-1, 1}, {-1, 0}, {-1, -1}};
  constexpr int WHITE_PAWN_STEPS[2][2] = {{-1, 1}, {1, 1}};
  constexpr int BLACK_PAWN_STEPS[2][2] = {{-1, -1}, {1, -1}};
  for (Square s = 0; s < 64; ++s) {
    PawnAttacks[WHITE][s] = step_set(s, WHITE_PAWN_STEPS, 2);
    PawnAttacks[BLACK][s] = step_set(s, BLACK_PAWN_STEPS, 2);
    KnightAttacks[s] = step_set(s, KNIGHT_STEPS, 8);
    KingAttacks[s] = step_set(s, KING_STEPS, 8);
    KingNeighbourhood[s] = KingAttacks[s] | square_bb(s);
    // The ring adds one more rank toward rank 8 for white and toward rank 1 for black, using the
    // shifts that do not wrap between files.
    KingRingMask[WHITE][s] = KingAttacks[s] | shift_up(KingAttacks[s]);
    KingRingMask[BLACK][s] = KingAttacks[s] | shift_down(KingAttacks[s]);
  }
  for (Square s = 0; s < 64; ++s) {
    // Union of the knight attacks from each square one jump away, so it always contains s, because
    // a knight can jump back.
    Bitboard jumps = KnightAttacks[s], twoStep = 0;
    while (jumps) twoStep |= KnightAttacks[pop_lsb(jumps)];
    KnightTwoStep[s] = twoStep;
  }
  // Piece codes with no piece stay null; each pawn code points at its own colour's row.
  for (Piece p = 0; p < PIECE_CODE_COUNT; ++p) PseudoAttacksByPiece[p] = nullptr;
  for (int c = WHITE; c <= BLACK; ++c) {
    PseudoAttacksByPiece[make_piece(c, PAWN)] = PawnAttacks[c];
    PseudoAttacksByPiece[make_piece(c, KNIGHT)] = KnightAttacks;
    PseudoAttacksByPiece[make_piece(c, BISHOP)] = BishopPseudoAttacks;
    PseudoAttacksByPiece[make_piece(c, ROOK)] = RookPseudoAttacks;
    PseudoAttacksByPiece[make_piece(c, QUEEN)] = QueenPseudoAttacks;
    PseudoAttacksByPiece[make_piece(c, KING)] = KingAttacks;
  }

  // Magic sub-tables, packed into the one shared table.
  for (Square s = 0; s < 64; ++s) {
    // Needs the magics and masks from the first loop, and must finish before the between masks,
    // which call bishop_attacks and rook_attacks.
    fill_magic_table(BishopMagics[s], BISHOP_OFFSETS[s], 55, s, false);
    fill_magic_table(RookMagics[s], ROOK_OFFSETS[s], 52, s, true);
  }

  // Between and line masks of aligned pairs.
  for (Square s = 0; s < 64; ++s)
    for (Square t = 0; t < 64; ++t) {
      BetweenMask[s][t] = 0;
      LineMask[s][t] = 0;
      if (s == t) continue;
      if (BishopPseudoAttacks[s] & square_bb(t)) {
        // Attacks from t with only s as blocker, intersected with attacks from s with only t as
        // blocker, leave just the squares strictly between; adjacent pairs get 0, and unaligned
        // pairs keep 0.
        BetweenMask[s][t] = bishop_attacks(t, square_bb(s)) & bishop_attacks(s, square_bb(t));
        // On a shared diagonal the other diagonals of s and t are parallel, so the intersection is
        // the rest of that diagonal, and adding both ends gives the whole line.
        LineMask[s][t] = (BishopPseudoAttacks[s] & BishopPseudoAttacks[t]) | square_bb(s) | square_bb(t);
      } else if (RookPseudoAttacks[s] & square_bb(t)) {
        BetweenMask[s][t] = rook_attacks(t, square_bb(s)) & rook_attacks(s, square_bb(t));
        LineMask[s][t] = (RookPseudoAttacks[s] & RookPseudoAttacks[t]) | square_bb(s) | square_bb(t);
      }
    }

  // File and region masks.
  for (int f = 0; f < 8; ++f) {
    // Edge files have only one neighbour.
    AdjacentFilesMask[f] = (f > 0 ? FileMask[f - 1] : 0) | (f < 7 ? FileMask[f + 1] : 0);
    ThreeFilesMask[f] = AdjacentFilesMask[f] | FileMask[f];
  }
  for (int r = 0; r < 8; ++r) {
    Bitboard above = 0, below = 0;
    for (int q = r + 1; q < 8; ++q) above |= RankMask(q);
    for (int q = 0; q < r; ++q) below |= RankMask(q);
    // White's forward ranks lie above r and black's below, so rank 7 gives white an empty mask.
    ForwardRanksMask[WHITE][r] = above;
    ForwardRanksMask[BLACK][r] = below;
  }
  for (int c = WHITE; c <= BLACK; ++c)
    for (Square s = 0; s < 64; ++s) {
      ForwardFileMask[c][s] = FileMask[file_of(s)] & ForwardRanksMask[c][rank_of(s)];
      PassedPawnMask[c][s] = ThreeFilesMask[file_of(s)] & ForwardRanksMask[c][rank_of(s)];
    }

  // King distances and the neighbours that approach a target.
  for (Square s = 0; s < 64; ++s)
    for (Square t = 0; t < 64; ++t)
      DistanceTable[s][t] = std::max(std::abs(file_of(s) - file_of(t)), std::abs(rank_of(s) - rank_of(t)));
  // Distances count king moves, the larger of the file and rank gaps: file 0 rank 0 to file 3 rank
  // 5 gives 5. The approach loop needs the whole table filled.
  for (Square s = 0; s < 64; ++s)
    for (Square t = 0; t < 64; ++t) {
      Bitboard approach = 0;
      // At distance 0 or 1 no neighbour is closer, so the set stays empty.
      if (DistanceTable[s][t] > 1) {
        Bitboard n = KingAttacks[s];
        while (n) {
          Square k = pop_lsb(n);
          // Keeps only neighbours strictly closer to t. Example: s on file 0 rank 0 and t on file
          // 0 rank 3 lie 3 apart. File 0 rank 1 and file 1 rank 1 are at 2, while file 1 rank 0
          // stays at 3, so two squares qualify.
          if (DistanceTable[k][t] < DistanceTable[s][t]) approach |= square_bb(k);
        }
      }
      KingApproach[s][t] = approach;
    }
}

}  // namespace zelto
