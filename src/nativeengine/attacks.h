#pragma once
// Attack tests on a PlyRecord: slider attacks looked up through the rotated occupancies,
// the attackers of a square, the check code after a move, and the attack maps and the
// stalemate pre-test that the evaluation asks for.

#include <bit>
#include <cstdint>

#include "nativeengine/engine_tables.h"
#include "nativeengine/ply_record.h"

namespace zeltomax {

// Attacks along one line of `square` through the occupancy in that line's form.
inline Bitboard LineAttacksFrom(const Bitboard (&occupied)[4], LineForm form, int square) {
  return LineAttacks[form][square][(occupied[form] >> LineShift[form][square]) & 63];
}
inline Bitboard RookAttacksFrom(const Bitboard (&occupied)[4], int square) {
  return LineAttacksFrom(occupied, LINE_FILE, square) | LineAttacksFrom(occupied, LINE_RANK, square);
}
inline Bitboard BishopAttacksFrom(const Bitboard (&occupied)[4], int square) {
  return LineAttacksFrom(occupied, LINE_DIAGONAL, square) | LineAttacksFrom(occupied, LINE_ANTI_DIAGONAL, square);
}
inline Bitboard RookAttacks(const PlyRecord& record, int square) { return RookAttacksFrom(record.occupied, square); }
inline Bitboard BishopAttacks(const PlyRecord& record, int square) {
  return BishopAttacksFrom(record.occupied, square);
}

// Lowest square of a non-empty set; PopLowest also removes it.
inline int LowestSquare(Bitboard set) { return std::countr_zero(set); }
inline int PopLowest(Bitboard& set) {
  const int square = std::countr_zero(set);
  set &= set - 1;
  return square;
}

// The men of `colour` that attack `square` through the current occupancy.
Bitboard AttackersOf(const PlyRecord& record, int square, int colour);

// SquareAttacked: whether a man of `colour` attacks `square`.
bool SquareAttacked(const PlyRecord& record, int square, int colour);

// Every square that `colour` attacks (pawns, knights, sliders through the occupancy, king).
Bitboard AttackMap(const PlyRecord& record, int colour);

// After a move: ILLEGAL_POSITION (not stored) when the side that moved left its king attacked;
// otherwise the CheckerCode of the side to move, stored in the record and returned.
std::uint8_t KingAttackers(PlyRecord* record);

// Non-zero when the king of the side not to move is attacked.
int OpponentKingAttacked(const PlyRecord* record);

// Stalemate pre-test of the side to move: false when one of its pawns can capture or step
// ahead; otherwise true when every square next to its king is own-occupied or attacked.
bool NoPawnMoveNoKingFlight(const PlyRecord* record);

// Each side's pawn attacks, squares two of its pawns attack, and its full attack set.
struct AttackMaps {
  Bitboard pawnAttacks[2];
  Bitboard pawnDoubleAttacks[2];
  Bitboard attacks[2];
};
// Fills `maps`, which the evaluation keeps in the scratch of the record after `record`.
void ComputeAttackMaps(const PlyRecord* record, AttackMaps* maps);

// Index of the lowest / highest set bit of the set (low word, high word); -1 when empty.
int BitScanForward64(std::uint32_t low, std::uint32_t high);
int BitScanReverse64(std::uint32_t low, std::uint32_t high);

}  // namespace zeltomax
