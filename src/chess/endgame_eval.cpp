// Endgame scaling by the material's class and the special endgame evaluators.
#include <algorithm>
#include <cstdlib>

#include "chess/bitboard.h"
#include "chess/endgame.h"
#include "chess/eval_tables.h"
#include "chess/evaluator.h"
#include "chess/kpk_bitbase.h"
#include "chess/position.h"

namespace zelto {

namespace {

constexpr int LEAVE = -1;  // the rule keeps the score as it is

// The side S that the rules favour, against W; squares and ranks seen from S.
template <int S>
struct Sides {
  static constexpr int W = S ^ 1;
  static constexpr Square rel(Square s) { return S == WHITE ? s : s ^ 7; }
  static constexpr Square queening(Square pawn) { return make_square(file_of(pawn), S == WHITE ? 7 : 0); }
  // The most and the least advanced of a set of S's pawns.
  static Square front_pawn(Bitboard pawns) { return S == WHITE ? msb(pawns) : lsb(pawns); }
  // The lowest square of S's pawns on the board seen from S: the lowest file, and on it the
  // pawn nearest S's first rank.
  static Square lowest_pawn(Bitboard pawns) {
    return S == WHITE ? lsb(pawns) : msb(pawns & FileMask[file_of(lsb(pawns))]);
  }
};

bool light(Square s) { return (LIGHT_SQUARES & square_bb(s)) != 0; }
bool on_light(Bitboard b) { return (b & LIGHT_SQUARES) != 0; }

// KBP against KB, and the two-pawn version with both pawns on one file.
template <int S>
int bishop_and_pawn_rule(const Position& pos, Square pawn) {
  constexpr int W = S ^ 1;
  const Square k = pos.kingSquare(W);
  const bool ownLight = on_light(pos.pieces(S, BISHOP));
  // The defending king blocks the pawn on a square the attacking bishop can never hit.
  if (light(k) != ownLight && (ForwardFileMask[S][pawn] & square_bb(k))) return 0;
  if (ownLight == on_light(pos.pieces(W, BISHOP))) return LEAVE;
  return 2 * relative_rank(S, pawn);
}

template <int S>
int rook_and_pawn_rule(const Position& pos) {
  using T = Sides<S>;
  constexpr int W = T::W;
  const Square p = T::rel(lsb(pos.pieces(S, PAWN)));
  const Square K = T::rel(pos.kingSquare(S)), k = T::rel(pos.kingSquare(W));
  const Square b = T::rel(lsb(pos.pieces(W, ROOK))), R = T::rel(lsb(pos.pieces(S, ROOK)));
  const int r = rank_of(p), fp = file_of(p);
  const Square q = make_square(fp, 7);
  const int strongToMove = pos.sideToMove == S ? 1 : 0;
  constexpr Square A7 = 6, A8 = 7, B7 = 14, G7 = 54, H7 = 62, H8 = 63;

  // Defending king in front, defending rook cutting the attacking king off on the sixth rank.
  if (r <= 4 && rank_of(K) <= 4 && rank_of(b) == 5 && distance(k, q) <= 1) return 1;
  if (r == 5 && distance(k, q) <= 1 && rank_of(K) + strongToMove < 6 &&
      (rank_of(b) == 0 || (!strongToMove && std::abs(file_of(b) - fp) >= 3)))
    return 2;
  if ((r == 5 || r == 6) && k == q && rank_of(b) == 0 && !(strongToMove && distance(K, p) == 1)) return 2;
  // Rook pawn on the seventh with its rook in front: the defending king sits on the far side.
  if (p == A7 && R == A8 && (k == G7 || k == H7) && file_of(b) == 0 &&
      (rank_of(b) <= 2 || file_of(K) >= 3 || rank_of(K) <= 4))
    return 1;
  if (p == H7 && R == H8 && (k == A7 || k == B7) && file_of(b) == 7 &&
      (rank_of(b) <= 2 || file_of(K) <= 4 || rank_of(K) <= 4))
    return 1;
  if (r <= 4 && k == p + 1 && distance(K, p) - strongToMove >= 2 && distance(K, b) - strongToMove >= 2) return 1;
  if (r >= 4 || rank_of(k) <= rank_of(K)) return LEAVE;
  return (PassedPawnMask[WHITE][p] & square_bb(k)) ? 16 : LEAVE;
}

// KRPP against KR.
template <int S>
int two_pawn_rook_rule(const Position& pos, const PawnEntry& pe) {
  constexpr int W = S ^ 1;
  const Square k = pos.kingSquare(W);
  const Bitboard pawns = pos.pieces(S, PAWN), passed = pe.passed[S];
  const bool pawnBeforeKing = (pawns & PassedPawnMask[W][k]) != 0;
  if (popcount(passed) >= 2) {
    const int f1 = file_of(lsb(passed)), f2 = file_of(msb(passed));
    if (f2 - f1 == 1) return (f1 == 0 || f2 == 7) && pawnBeforeKing ? 48 : 80;
    if (f1 == 0 && f2 == 7) return 32;
    if (pawnBeforeKing && ((f1 == 0 && f2 == 2) || (f1 == 5 && f2 == 7))) return 40;
    return LEAVE;
  }
  // The defending king blockades the lowest pawn, or stands near enough to reach it.
  const Square low = Sides<S>::lowest_pawn(pawns);
  if (ForwardFileMask[S][low] & square_bb(k)) return 16;
  if (ThreeFilesMask[file_of(low)] & square_bb(k)) return 24;
  return LEAVE;
}

// KBPP against KB.
template <int S>
int two_pawn_bishop_rule(const Position& pos) {
  using T = Sides<S>;
  constexpr int W = T::W;
  const Square k = pos.kingSquare(W);
  const bool enemyLight = on_light(pos.pieces(W, BISHOP));
  if (on_light(pos.pieces(S, BISHOP)) == enemyLight) return LEAVE;
  const Bitboard pawns = pos.pieces(S, PAWN);
  const int f1 = file_of(lsb(pawns)), f2 = file_of(msb(pawns));
  // Doubled pawns: the leading one decides, since a king that blocks it blocks both.
  if (f1 == f2) return bishop_and_pawn_rule<S>(pos, T::front_pawn(pawns));
  // The defending king holds a queening corner that its own bishop covers.
  const Square a8 = T::rel(7), h8 = T::rel(63);
  if ((f1 == 0 && (KingNeighbourhood[a8] & square_bb(k)) && light(a8) == enemyLight) ||
      (f2 == 7 && (KingNeighbourhood[h8] & square_bb(k)) && light(h8) == enemyLight))
    return 8;
  const bool m = (pawns & PassedPawnMask[W][k]) != 0;
  switch (f2 - f1) {
    case 1: return m ? 16 : 40;
    case 2: return m ? 8 : 40;
    case 3:
      if (f1 == 2) return 80;
      if (f1 == 1 || f2 == 6) return 16;
      if (f1 == 0) return 8;
      return f2 != 7 ? 40 : 8;
    case 4:
      if (f1 != 0 && f2 != 7) return (f1 == 1 || f2 == 6) ? 56 : 40;
      return 80;
    default: return 40;
  }
}

// The factor (out of 64) of class `cls` for the side S, or LEAVE.
template <int S>
int scale_rule(const Position& pos, const PawnEntry& pe, const Evaluator& ev, int cls) {
  using T = Sides<S>;
  constexpr int W = T::W;
  const Square K = pos.kingSquare(S), k = pos.kingSquare(W);
  const Bitboard kb = square_bb(k);
  const Bitboard pawns = pos.pieces(S, PAWN);
  switch (cls) {
    case EG_KPPK: {
      if (pawns & ~(FileMask[0] | FileMask[7])) return 128;
      if ((pawns & FileMask[0]) && (pawns & FileMask[7])) return 256;
      // Rook pawns on one file: the king in front of the leading pawn cannot be driven out.
      return (PassedPawnMask[S][T::front_pawn(pawns)] & kb) ? 0 : LEAVE;
    }
    case EG_KPPKP: {
      const Square bp = lsb(pos.pieces(W, PAWN));
      if (pawns & ~ForwardFileMask[W][bp]) return 128;
      if (pawns & (FileMask[0] | FileMask[7])) return (PassedPawnMask[S][bp] & kb) ? 0 : LEAVE;
      return (ForwardFileMask[S][bp] & kb) ? 16 : LEAVE;
    }
    case EG_KPKP: return ev.evaluateKPK(S) != 0 ? LEAVE : 0;
    case EG_WRONG_BISHOP: {
      const int file = !(pawns & ~FileMask[0]) ? 0 : !(pawns & ~FileMask[7]) ? 7 : -1;
      if (file < 0) return LEAVE;
      const Square corner = make_square(file, S == WHITE ? 7 : 0);
      if (pos.pieces(S, BISHOP) & (light(corner) ? LIGHT_SQUARES : ~LIGHT_SQUARES)) return LEAVE;
      return (KingNeighbourhood[corner] & kb) ? 0 : LEAVE;
    }
    case EG_LONE_MINOR:
      return popcount(pos.byColour[S]) == 2 && (pos.pieces(S, KNIGHT) | pos.pieces(S, BISHOP)) ? 0 : LEAVE;
    case EG_KQKP: {
      const Square p = lsb(pos.pieces(W, PAWN));
      const int r = relative_rank(W, p);
      if (r < 5 || (ForwardFileMask[W][p] & pos.byColour[S]) || distance(k, p) > 2) return LEAVE;
      const int f = file_of(p);
      if (f == 1 || f == 3 || f == 4 || f == 6) return 56;
      if (r == 5) return 48;
      if (f == 2 || f == 5) return (KingNeighbourhood[K] & KingNeighbourhood[p]) ? 40 : 4;
      return distance(K, p) <= 3 ? 40 : 4;
    }
    case EG_KNPK:
      for (Square p : {T::rel(6), T::rel(62)})
        if ((pawns & square_bb(p)) && (KingNeighbourhood[p] & kb)) return 0;
      return LEAVE;
    case EG_KNPKB: {
      constexpr int BY_DISTANCE[8] = {1, 2, 3, 4, 5, 8, 16, 32};
      const Square p = lsb(pawns);
      if (ForwardFileMask[S][p] & kb) return 2;
      return BY_DISTANCE[distance(k, T::queening(p))];
    }
    case EG_KRPKR: return rook_and_pawn_rule<S>(pos);
    case EG_KRP_KBN: {
      if (pos.pieces(W, ROOK)) return 16;
      Bitboard knights = pos.pieces(W, KNIGHT), reach = knights;
      for (Bitboard b = knights; b;) reach |= KnightAttacks[pop_lsb(b)];
      return (ForwardFileMask[S][lsb(pawns)] & reach) ? 32 : LEAVE;
    }
    case EG_KRBP_KRB:
      if (!pawns) return LEAVE;
      return on_light(pos.pieces(S, BISHOP)) != on_light(pos.pieces(W, BISHOP)) ? 8 : 32;
    case EG_QUEEN_FORTRESS: {
      // A rook on the sixth guarded by a pawn next to its king, with the attacking king shut out.
      if (relative_rank(S, K) > 4) return LEAVE;
      for (Bitboard b = pos.pieces(W, ROOK) & RelativeRankMask[S][5]; b;) {
        const Square rook = pop_lsb(b);
        if (pos.pieces(W, PAWN) & RelativeRankMask[S][6] & PawnAttacks[S][rook] & KingAttacks[k]) return 0;
      }
      return LEAVE;
    }
    case EG_KRPP_KR: return two_pawn_rook_rule<S>(pos, pe);
    case EG_KRPP_KRP:
      if (pe.passed[S]) return LEAVE;
      if (popcount(pawns & PassedPawnMask[W][k]) <= 1) return LEAVE;
      return 4 * relative_rank(S, k);
    case EG_KBPKB: return bishop_and_pawn_rule<S>(pos, lsb(pawns));
    case EG_KBPP_KB: return two_pawn_bishop_rule<S>(pos);
    case EG_KBPKN: {
      const Square p = lsb(pawns);
      return light(k) != on_light(pos.pieces(S, BISHOP)) && (ForwardFileMask[S][p] & kb) ? 1 : LEAVE;
    }
    case EG_KRR_KRB:
    case EG_KRR_KRN: return 12;
    case EG_KRRB_KRR: return 32;
    case EG_KRRN_KRR: return 16;
    default: return LEAVE;
  }
}

int scaled(int v, int factor) {
  const int product = v * factor;
  return (product > 0 ? product + 32 : product - 32) / 64;
}

}  // namespace

int Evaluator::scaleFactor(int v) {
  const Position& pos = *position;
  const MaterialEntry& me = *materialEntry;
  const int cls = me.endgameClass;
  if (cls == EG_GENERIC) return scaled(v, pos.sideToMove == me.strongSide ? me.scaleStrongToMove : me.scaleWeakToMove);

  int strong = me.strongSide;
  const bool strongAhead = (strong == WHITE && v > 0) || (strong == BLACK && v < 0);
  if (!strongAhead) {
    // These rules hold for whichever side is ahead; the others only for the material's strong side.
    if (v == 0 || (cls != EG_KPKP && cls != EG_LONE_MINOR && cls != EG_KRBP_KRB)) return v;
    strong = v > 0 ? WHITE : BLACK;
  }
  const int factor =
      strong == WHITE ? scale_rule<WHITE>(pos, *pawnEntry, *this, cls) : scale_rule<BLACK>(pos, *pawnEntry, *this, cls);
  return factor == LEAVE ? v : scaled(v, factor);
}

int Evaluator::evaluateKXK() const {
  const Position& pos = *position;
  const int eg = eg_value(materialEntry->score);
  const int strong = eg >= 0 ? WHITE : BLACK;
  const Square loneKing = pos.kingSquare(strong ^ 1);
  const Bitboard bishops = pos.pieces(strong, BISHOP);
  // Drive the lone king to the edge, and with a lone bishop to a corner of its colour.
  int bonus;
  if (popcount(bishops) == 1)
    bonus = eval_tables::LoneKingBishopCorner[on_light(bishops) ? loneKing ^ 7 : loneKing];
  else
    bonus = eval_tables::LoneKingCorner[loneKing];
  return strong == WHITE ? eg + bonus : eg - bonus;
}

int Evaluator::evaluateKPK(int strong) const {
  const Position& pos = *position;
  const Square pawn = lsb(pos.pieces(strong, PAWN));
  const int r = relative_rank(strong, pawn);
  if (r < 1 || r > 6) return 0;  // a pawn on a back rank exists only in a made-up position
  const int index = kpk_probe_index(strong, pos.sideToMove, pos.kingSquare(strong), pos.kingSquare(strong ^ 1), pawn);
  if (!kpk_probe(index)) return 0;
  // A won pawn ending is worth a little more the closer the pawn is to queening.
  return strong == WHITE ? 1010 + r : -(1010 + r);
}

int Evaluator::evaluateKRKP() const {
  const Position& pos = *position;
  const int rookSide = pos.pieces(WHITE, ROOK) ? WHITE : BLACK;
  const int pawnSide = rookSide ^ 1;
  // Mirrored so that the pawn runs toward rank 1.
  auto rel = [rookSide](Square s) { return rookSide == WHITE ? s : s ^ 7; };
  const Square K = rel(pos.kingSquare(rookSide)), k = rel(pos.kingSquare(pawnSide));
  const Square p = rel(lsb(pos.pieces(pawnSide, PAWN))), rook = rel(lsb(pos.pieces(rookSide, ROOK)));
  const Square front = rank_of(p) > 0 ? p - 1 : p;
  const bool rookToMove = pos.sideToMove == rookSide;
  int v;
  if (file_of(K) == file_of(p) && rank_of(K) < rank_of(p))
    v = 510 - (rank_of(p) - rank_of(K));  // the rook side's king stops the pawn
  else if (rank_of(k) <= 2 && rank_of(K) >= 3 && distance(k, p) == 1 && distance(K, p) > (rookToMove ? 3 : 2))
    v = 4 * (10 - distance(K, p));  // the pawn, escorted, is about to cost the rook
  else if (distance(k, p) >= (rookToMove ? 3 : 4) && distance(k, rook) >= 3)
    v = 510 - distance(K, p);  // the pawn is alone
  else
    v = 100 + 4 * (distance(k, front) - distance(K, front) + rank_of(p));
  return rookSide == WHITE ? v : -v;
}

}  // namespace zelto
