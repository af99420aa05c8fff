/*
 * Cheap per-position guesses in probe order: s[0] is the stronger king, s[1] the weaker king, and
 * the pieces follow in the order unit_position gives. Each guess is built from king distances and
 * attack tests, and occupancy hands all placed men to attacks as blockers.
 */
#include "prechecks.h"

#include "board.h"

namespace bitbase_gen {
namespace {

Bits occupancy(const int* s, int n) {
  Bits occ = 0;
  for (int i = 0; i < n; ++i) occ |= bit(s[i]);
  return occ;
}

}  // namespace

bool precheck_krkp(const int* s) {
  const int strong = s[0], weak = s[1], rook = s[2], pawn = s[3];
  // The weaker pawn runs to rank 1, so its rank is the number of steps left. A pawn four or more
  // steps away gives true at once.
  const int steps = rank_of(pawn);  // to rank 1
  if (steps >= 4) return true;
  const int pawnGuard = king_distance(weak, pawn);
  if (pawnGuard >= 2) {
    // A pawn its king does not touch gives true when the rook hits it or the stronger king stands
    // next to it; a pawn three or more squares from its king gives true in any case.
    if (attacks(ROOK, WHITE, rook, pawn, occupancy(s, 4)) || king_distance(strong, pawn) == 1) return true;
    if (pawnGuard >= 3) return true;
  }
  const int queening = file_of(pawn);
  const int rookPawn = file_of(pawn) == 0 || file_of(pawn) == 7 ? 1 : 0;
  // A pawn on the a or h file adds one to the stronger king's count toward the pawn's rank-1
  // square.
  const int strongDistance = king_distance(strong, queening) + rookPawn;
  return steps >= strongDistance || strongDistance < king_distance(weak, queening) + steps;
}

bool precheck_kqkp(const int* s) {
  const int strong = s[0], weak = s[1], pawn = s[3];
  const int f = file_of(pawn);
  const bool guardedOnSeventh = rank_of(pawn) == 1 && king_distance(weak, pawn) == 1;
  if (!guardedOnSeventh) return true;
  // Only a pawn on the seventh rank beside its king gets a test, by file: c and f need the
  // stronger king within 4, a and h likewise.
  if (f == 2 || f == 5) return king_distance(strong, pawn) < 5;
  if (f == 0 || f == 7) return king_distance(strong, pawn) <= 4;
  return true;
}

bool precheck_krkn_rule(const int* s) {
  const int strong = s[0], weak = s[1], rook = s[2], knight = s[3];
  // The guard comes before the attack test, so a knight beside its king is false even when it is
  // attacked.
  if (king_distance(weak, knight) == 1) return false;
  return attacks(ROOK, WHITE, rook, knight, occupancy(s, 4)) || king_distance(strong, knight) == 1;
}

bool precheck_five_capture(const int* s, bool queens) {
  const int strong = s[0], piece = s[2], pawn = s[3], enemy = s[4];
  // The checks run in order: the king takes the piece, then the pawn does, then the rook or queen
  // along a line blocked by the other men.
  if (king_distance(strong, enemy) == 1) return true;
  if (attacks(PAWN, WHITE, pawn, enemy, 0)) return true;
  return attacks(queens ? QUEEN : ROOK, WHITE, piece, enemy, occupancy(s, 5));
}

}  // namespace bitbase_gen
