/*
 * Two capture filters that work on one PlyRecord. StaticExchange decides from attacker counts
 * alone, without playing out the exchange, whether a move can lose material on its target square.
 * QuiescenceDeltaTest decides whether quiescence may skip a capture whose optimistic value stays
 * below alpha. Both read the record's board, its per-kind piece bitboards and the precomputed ray,
 * between-square and attack tables. Only the delta test writes, and only to raise the record's
 * best when it prunes.
 */
#include "nativeengine/static_exchange.h"

#include <bit>

#include "nativeengine/attacks.h"
#include "nativeengine/engine_tables.h"

namespace zeltomax {

bool StaticExchange(const PlyRecord* record, EngineMove move) {
  const PlyRecord& r = *record;
  const int from = MoveFrom(move), to = MoveTo(move);
  const int side = r.side & 1;
  const PieceCode mover = r.board[from], victim = r.board[to];
  const int moverClass = ValueClass[mover], victimClass = ValueClass[victim];
  // Taking a man of the mover's class or higher cannot lose material whatever recaptures, so only
  // cheaper captures and quiet moves go on to the count.
  if (MoveKind(move) == KIND_EN_PASSANT || (victim != EMPTY && victimClass >= moverClass)) return true;
  // How much the mover outweighs what it takes. For example, class 5 taking class 3 gives risk 2,
  // and any enemy attacker below class 2 then refutes the move.
  const int risk = moverClass - victimClass;

  const Bitboard* pieces = r.pieces;
  const Bitboard lineSliders = pieces[WHITE_ROOK] | pieces[BLACK_ROOK] | pieces[WHITE_QUEEN] | pieces[BLACK_QUEEN];
  const Bitboard diagonalSliders =
      pieces[WHITE_BISHOP] | pieces[BLACK_BISHOP] | pieces[WHITE_QUEEN] | pieces[BLACK_QUEEN];
  // Sliders of either colour on a line through the target, before any blocking is checked.
  const Bitboard sliders = (RookRays[to] & lineSliders) | (BishopRays[to] & diagonalSliders);
  const Bitboard candidates =
      ((PawnAttackers[WHITE][to] & pieces[WHITE_PAWN]) | (PawnAttackers[BLACK][to] & pieces[BLACK_PAWN]) |
       (KnightTargets[to] & (pieces[WHITE_KNIGHT] | pieces[BLACK_KNIGHT])) |
       (KingTargets[to] & (pieces[WHITE_KING] | pieces[BLACK_KING])) | sliders) &
      SquareClear[from];
  // The mover's square counts as empty.
  const Bitboard occupied = r.occupied[LINE_FILE] & SquareClear[from];
  Bitboard direct = candidates & ~sliders;
  Bitboard counted = direct;
  // A slider is counted when every man between it and the target is itself an attacker of the
  // target, as in a battery. It is direct only when nothing stands between. A slider blocked by
  // any other man is dropped.
  for (Bitboard set = candidates & sliders; set;) {
    const int square = PopLowest(set);
    const Bitboard between = BetweenSquares[square][to] & occupied;
    if (between & ~candidates) continue;
    counted |= SquareBit[LINE_FILE][square];
    if (!between) direct |= SquareBit[LINE_FILE][square];
  }

  const Bitboard enemy = pieces[side ^ 1];
  int lowest = 99;
  // A direct enemy attacker cheaper than the risk refutes the move at once; otherwise the cheapest
  // one is remembered.
  for (Bitboard set = direct & enemy; set;) {
    const int attackerClass = ValueClass[r.board[PopLowest(set)]];
    if (attackerClass < risk) return false;
    if (attackerClass < lowest) lowest = attackerClass;
  }
  // No enemy man attacks the square directly, so the move stands.
  if (lowest == 99) return true;
  int counter = -std::popcount(counted & enemy);
  // For example, lowest 3 and risk 2 give gain 1, so an own direct defender of class 1 or less
  // makes the move safe.
  const int gain = lowest - risk;
  for (Bitboard set = direct & pieces[side]; set;)
    if (ValueClass[r.board[PopLowest(set)]] <= gain) return true;
  // Otherwise the own counted attackers, batteries included, must at least match the enemy's.
  counter += std::popcount(counted & pieces[side]);
  return counter >= 0;
}

bool QuiescenceDeltaTest(PlyRecord* record, EngineMove move) {
  PlyRecord& r = *record;
  const int from = MoveFrom(move), to = MoveTo(move);
  const EngineMove kind = MoveKind(move);
  const int side = r.side & 1;
  const PieceCode mover = r.board[from];
  const PieceCode victim = kind == KIND_EN_PASSANT ? r.board[to ^ 1] : r.board[to];
  // The capture's optimistic value: the margin for the record's volatility, minus the record's
  // eval, plus the victim's material.
  const int value = DeltaMarginTable[MarginIndex(r.volatility)] - r.eval + MaterialValue[victim];
  if (value >= r.alpha) return true;
  // En passant, promotions and positions without pawns are always searched, even when the value
  // stays below alpha.
  if (kind == KIND_EN_PASSANT) return true;
  if (KindOf(mover) == PAWN && RankOf(to) == (side == WHITE ? 7 : 0)) return true;
  const Bitboard* pieces = r.pieces;
  if (!(pieces[WHITE_PAWN] | pieces[BLACK_PAWN])) return true;

  // The king of the side not to move, which the capture might check.
  const int king = (side == WHITE ? r.blackKing : r.whiteKing) & 63;
  const Bitboard kingBit = SquareBit[LINE_FILE][king];
  // The occupancy after the move, in the plain form only: line tests go through BetweenSquares.
  const Bitboard occupied = (r.occupied[LINE_FILE] & SquareClear[from]) | SquareBit[LINE_FILE][to];
  // Direction bits from the target square to that king; zero when the two share no line.
  const std::uint8_t line = DirectionTable[to][king];
  switch (KindOf(mover)) {
    case PAWN:
      if (PawnAttackers[side][king] & SquareBit[LINE_FILE][to]) return true;
      break;
    case KNIGHT:
      if (KnightTargets[to] & kingBit) return true;
      break;
    case BISHOP:
    case ROOK:
    case QUEEN: {
      const std::uint8_t lines = KindOf(mover) == BISHOP ? DIRECTION_BISHOP_LINE
                                 : KindOf(mover) == ROOK ? DIRECTION_ROOK_LINE
                                                         : DIRECTION_ROOK_LINE | DIRECTION_BISHOP_LINE;
      // A slider whose line kind matches the direction and has no man between the target and the
      // king gives check. The occupancy already holds the mover on its new square.
      if ((line & lines) && !(BetweenSquares[to][king] & occupied)) return true;
      break;
    }
    default: break;
  }
  // A discovered check along a line from the king through the from-square.
  const std::uint8_t throughFrom = DirectionTable[king][from];
  if (throughFrom) {
    const Bitboard queens = pieces[QUEEN | side];
    // Only own sliders of the through-line's kind on the king's rays can be uncovered. One whose
    // between-squares hold the from-square and no other man gives discovered check.
    const Bitboard lineMen = throughFrom & DIRECTION_ROOK_LINE ? (pieces[ROOK | side] | queens) & RookRays[king]
                                                               : (pieces[BISHOP | side] | queens) & BishopRays[king];
    for (Bitboard set = lineMen; set;) {
      const int slider = PopLowest(set);
      const Bitboard between = BetweenSquares[king][slider];
      if ((between & SquareBit[LINE_FILE][from]) && (between & occupied) == 0) return true;
    }
  }
  // Pruned: best is raised to the optimistic value and never lowered.
  if (value > r.best) Publish(r.best, value);
  return false;
}

}  // namespace zeltomax
