/*
 * Answers attack questions on a PlyRecord by combining target tables for pawns, knights and kings
 * with the line lookups of RookAttacks and BishopAttacks; queens join both slider sets.
 * AttackersOf and SquareAttacked look outward from the target square, AttackMap sweeps every man
 * of one colour, and the check code, the stalemate pre-test and ComputeAttackMaps build on these.
 */
#include "nativeengine/attacks.h"

namespace zeltomax {

namespace {

constexpr Bitboard NOT_FILE_A = ~FILE_A;
constexpr Bitboard NOT_FILE_H = ~FileMask(7);

// Squares attacked by a set of pawns of one colour (a pawn on its last rank attacks nothing).
Bitboard PawnAttackSet(Bitboard pawns, int colour) {
  if (colour == WHITE) {
    pawns &= ~RankMask(7);
    // File H is cleared before the shift by 9 and file A before the shift by 7, so neither
    // diagonal wraps to the far side of the board; the black branch swaps the shifts.
    return ((pawns & NOT_FILE_H) << 9) | ((pawns & NOT_FILE_A) >> 7);
  }
  pawns &= ~RankMask(0);
  return ((pawns & NOT_FILE_A) >> 9) | ((pawns & NOT_FILE_H) << 7);
}

Bitboard KnightAttackSet(Bitboard knights) {
  Bitboard attacks = 0;
  while (knights) attacks |= KnightTargets[PopLowest(knights)];
  return attacks;
}

}  // namespace

Bitboard AttackersOf(const PlyRecord& record, int square, int colour) {
  const Bitboard* pieces = record.pieces;
  const Bitboard queens = pieces[QUEEN | colour];
  return (PawnAttackers[colour][square] & pieces[PAWN | colour]) | (KnightTargets[square] & pieces[KNIGHT | colour]) |
         (KingTargets[square] & pieces[KING | colour]) |
         (RookAttacks(record, square) & (pieces[ROOK | colour] | queens)) |
         (BishopAttacks(record, square) & (pieces[BISHOP | colour] | queens));
}

bool SquareAttacked(const PlyRecord& record, int square, int colour) {
  const Bitboard* pieces = record.pieces;
  // Pawns, knights and king are single table lookups and are tried first; the slider lookups run
  // only when none of them hits.
  if ((PawnAttackers[colour][square] & pieces[PAWN | colour]) || (KnightTargets[square] & pieces[KNIGHT | colour]) ||
      (KingTargets[square] & pieces[KING | colour]))
    return true;
  const Bitboard queens = pieces[QUEEN | colour];
  return (RookAttacks(record, square) & (pieces[ROOK | colour] | queens)) ||
         (BishopAttacks(record, square) & (pieces[BISHOP | colour] | queens));
}

Bitboard AttackMap(const PlyRecord& record, int colour) {
  const Bitboard* pieces = record.pieces;
  Bitboard attacks = PawnAttackSet(pieces[PAWN | colour], colour) | KnightAttackSet(pieces[KNIGHT | colour]);
  const Bitboard queens = pieces[QUEEN | colour];
  for (Bitboard set = pieces[BISHOP | colour] | queens; set;) attacks |= BishopAttacks(record, PopLowest(set));
  for (Bitboard set = pieces[ROOK | colour] | queens; set;) attacks |= RookAttacks(record, PopLowest(set));
  for (Bitboard set = pieces[KING | colour]; set;) attacks |= KingTargets[PopLowest(set)];
  return attacks;
}

std::uint8_t KingAttackers(PlyRecord* record) {
  const int toMove = record->side & 1, moved = toMove ^ 1;
  const int movedKing = moved == WHITE ? record->whiteKing : record->blackKing;
  const int ownKing = toMove == WHITE ? record->whiteKing : record->blackKing;
  // The king of the side that just moved is tested against the side to move; if it is attacked,
  // the move was illegal and record->checker is left unchanged.
  if (SquareAttacked(*record, movedKing & 63, toMove)) return ILLEGAL_POSITION;
  const Bitboard checkers = AttackersOf(*record, ownKing & 63, moved);
  std::uint8_t code = NOT_IN_CHECK;
  // checkers & (checkers - 1) clears the lowest bit, so it is nonzero only with two or more
  // checkers; with one checker on square 20, the code is 20.
  if (checkers) code = (checkers & (checkers - 1)) ? DOUBLE_CHECK : static_cast<std::uint8_t>(LowestSquare(checkers));
  record->checker = code;
  return code;
}

int OpponentKingAttacked(const PlyRecord* record) {
  const int toMove = record->side & 1;
  const int king = toMove == WHITE ? record->blackKing : record->whiteKing;
  return SquareAttacked(*record, king & 63, toMove) ? 1 : 0;
}

bool NoPawnMoveNoKingFlight(const PlyRecord* record) {
  const int side = record->side & 1, enemy = side ^ 1;
  const Bitboard pawns = record->pieces[PAWN | side];
  const Bitboard empty = ~record->occupied[LINE_FILE];
  if (PawnAttackSet(pawns, side) & record->pieces[enemy]) return false;
  // Only a single step onto an empty square is tested; one such step, or one pawn capture, returns
  // false before the enemy's full attack map is built.
  const Bitboard steps = side == WHITE ? (pawns & ~RankMask(7)) << 1 : (pawns & ~RankMask(0)) >> 1;
  if (steps & empty) return false;
  const int king = side == WHITE ? record->whiteKing : record->blackKing;
  const Bitboard flights = KingTargets[king & 63] & ~record->pieces[side];
  // Also true when the king has no flight square at all.
  return (flights & ~AttackMap(*record, enemy)) == 0;
}

void ComputeAttackMaps(const PlyRecord* record, AttackMaps* maps) {
  for (int colour : {WHITE, BLACK}) {
    Bitboard pawns = record->pieces[PAWN | colour];
    if (colour == WHITE) pawns &= ~RankMask(7);
    else pawns &= ~RankMask(0);
    // These are the same shifts and masks as in PawnAttackSet, kept as two halves so that left &
    // right gives the squares hit from both sides.
    const Bitboard left = colour == WHITE ? (pawns & NOT_FILE_A) >> 7 : (pawns & NOT_FILE_A) >> 9;
    const Bitboard right = colour == WHITE ? (pawns & NOT_FILE_H) << 9 : (pawns & NOT_FILE_H) << 7;
    maps->pawnAttacks[colour] = left | right;
    maps->pawnDoubleAttacks[colour] = left & right;
    maps->attacks[colour] = AttackMap(*record, colour);
  }
}

// The low word is scanned first; for example, low 0 and high 0x10 give 32 + 4 = 36.
int BitScanForward64(std::uint32_t low, std::uint32_t high) {
  if (low) return std::countr_zero(low);
  if (high) return 32 + std::countr_zero(high);
  return -1;
}

int BitScanReverse64(std::uint32_t low, std::uint32_t high) {
  if (high) return 63 - std::countl_zero(high);
  if (low) return 31 - std::countl_zero(low);
  return -1;
}

}  // namespace zeltomax
