// Attack information and the terms of the pieces: mobility, placement, outposts,
// attacks on weak pawns and on the king ring, and the threats against the own pieces.
#include <algorithm>

#include "chess/bitboard.h"
#include "chess/eval_tables.h"
#include "chess/evaluator.h"
#include "chess/king_patterns.h"
#include "chess/position.h"

namespace zelto {

namespace {

using namespace eval_tables;

// Share of a threat's weight by its summed urgency level, out of 64: an attacked piece that is
// defended counts little, a hanging one about a quarter, two hanging ones nearly all. Chosen by
// games at 2 s + 20 ms from random 8-ply openings, this ramp against 8 per level scored 99/200,
// against level squared 194/400 (both level within noise), against the full weight at any
// level 112/200 (+42 Elo): the level must count, its curve did not measurably; kept as it was.
constexpr int ThreatLevelWeight[16] = {0, 2, 6, 12, 20, 30, 40, 48, 54, 58, 61, 63, 64, 64, 64, 64};

// Men that the enemy king attacks undefended by pawns, by 3 × pawns + others (each up to 2).
constexpr Score KING_HITS[9] = {make_score(0, 1),  make_score(0, 3),  make_score(0, 0),
                                make_score(0, 8),  make_score(0, 11), make_score(0, 9),
                                make_score(0, 18), make_score(0, 20), make_score(0, 14)};

// Pawns on these squares with an own man in front of them block their own pieces.
constexpr Bitboard BLOCKABLE_PAWN_SQUARES[2] = {
    square_bb(1) | square_bb(2) | square_bb(10) | square_bb(18) | square_bb(25) | square_bb(26) | square_bb(33) |
        square_bb(34) | square_bb(42) | square_bb(50) | square_bb(57) | square_bb(58),
    square_bb(6) | square_bb(5) | square_bb(13) | square_bb(21) | square_bb(30) | square_bb(29) | square_bb(38) |
        square_bb(37) | square_bb(45) | square_bb(53) | square_bb(62) | square_bb(61)};
constexpr int BLOCKED_PAWNS[4] = {-3, 3, 8, 15};

constexpr Bitboard OWN_HALF[2] = {0x0f0f0f0f0f0f0f0fULL, 0xf0f0f0f0f0f0f0f0ULL};

constexpr int THREAT_DIVISOR[2][4] = {{1000, 2, 3, 4}, {1000, 16, 8, 4}};  // [own side to move][min(count, 3)]

// A minor piece on an outpost: the factor by own pawn support, an enemy bishop of the
// square's colour that could still chase it and the enemy knights, times the square's
// factor; an outpost that enemy pawns could reach only unsafely counts less.
template <int Us>
int outpost_value(const Position& pos, const PawnEntry& pe, Square s, const int (&factor)[16],
                  const int (&squareFactor)[64]) {
  const Bitboard bb = square_bb(s);
  const Bitboard sameColour = (LIGHT_SQUARES & bb) ? LIGHT_SQUARES : ~LIGHT_SQUARES;
  const int index = 8 * ((pe.pawnAttacks[Us] & bb) != 0) + 4 * ((pos.pieces(Us ^ 1, BISHOP) & sameColour) != 0) +
                    (popcount(pos.pieces(Us ^ 1, KNIGHT)) & 3);
  const int v = (factor[index] * squareFactor[relative_square<Us>(s)]) >> 4;
  return (pe.conditionalOutposts[Us] & bb) ? (v * 15) >> 6 : v;
}

// Records the attacks of one piece and what they hit of the enemy king's surroundings.
template <int Us>
void record_attacks(Evaluator& ev, Bitboard a, int slot, int ringWeight) {
  constexpr int Them = Us ^ 1;
  ev.attacks[Us][slot] |= a;
  ev.attacks[Us][7] |= ev.attacks[Us][0] & a;
  ev.attacks[Us][0] |= a;
  if (a & ev.kingRing[Them]) {
    ++ev.kingAttackers[Us];
    ev.kingAttackWeight[Us] = static_cast<std::uint16_t>(ev.kingAttackWeight[Us] + ringWeight);
    ev.kingAdjacentHits[Us] = static_cast<std::uint8_t>(ev.kingAdjacentHits[Us] + popcount(a & ev.attacks[Them][6]));
  }
}

}  // namespace

void Evaluator::initAttackInfo() {
  const Position& pos = *position;
  for (int c = WHITE; c <= BLACK; ++c) {
    attacks[c][1] = pawnEntry->pawnAttacks[c];
    attacks[c][6] = KingAttacks[pos.kingSquare(c)];
    attacks[c][0] = attacks[c][1] | attacks[c][6];
    attacks[c][7] = attacks[c][1] & attacks[c][6];
    attacks[c][2] = attacks[c][3] = attacks[c][4] = attacks[c][5] = 0;
    queenThreatSquares[c] = 0;
  }
  if (materialEntry->kingDangerWeight) {
    for (int c = WHITE; c <= BLACK; ++c) {
      kingRing[c] = KingRingMask[c][pos.kingSquare(c)];
      kingAttackWeight[c] = 0;
      kingAdjacentHits[c] = 0;
    }
    // The pawns and the king already bear on the enemy king ring.
    for (int c = WHITE; c <= BLACK; ++c)
      kingAttackers[c] = static_cast<std::uint8_t>(popcount(kingRing[c ^ 1] & (attacks[c][1] | attacks[c][6])));
  }
}

template <int Us>
inline void Evaluator::evalKnights(Score& acc) {
  constexpr int Them = Us ^ 1;
  const Position& pos = *position;
  const PawnEntry& pe = *pawnEntry;
  for (Bitboard b = pos.pieces(Us, KNIGHT); b;) {
    const Square s = pop_lsb(b);
    const Bitboard bb = square_bb(s);
    acc += KnightSquareTable[relative_square<Us>(s)];
    if (pe.stopHoles[Us] & bb) acc += make_score(5, 0);
    const Bitboard a = KnightAttacks[s];
    const int counted = popcount(mobilityArea[Us] & a);
    // A pinned knight cannot move at all: it only pays for being shut in.
    if (pos.state->pinned & bb) {
      if (counted == 0) acc += KnightMobility[0];
      continue;
    }
    record_attacks<Us>(*this, a, 2, 30);
    acc += KnightMobility[counted];
    acc += popcount(a & pe.weak[Them]) * make_score(4, 17);
    if (pe.outposts[Us] & bb) {
      int v = outpost_value<Us>(pos, pe, s, KnightOutpostFactor, KnightOutpostSquare);
      if (a & pe.outposts[Us] & pe.pawnAttacks[Us]) v += v / 8;
      acc += make_score(v, 0);
    }
  }
}

template <int Us>
inline void Evaluator::evalBishops(Score& acc) {
  constexpr int Them = Us ^ 1;
  const Position& pos = *position;
  const PawnEntry& pe = *pawnEntry;
  const Square king = pos.kingSquare(Us);
  // The bishop sees through queens and through enemy rooks and knights it could chase away.
  const Bitboard occupancy =
      pos.occupied() & ~pos.byType[QUEEN] & ~((pos.pieces(Them, ROOK) | pos.pieces(Them, KNIGHT)) & mobilityArea[Us]);
  // Pawns that stay in the way of a bishop aiming at the enemy king.
  const Bitboard fixedPawns =
      pos.pieces(Us, PAWN) | (pos.pieces(Them, PAWN) & pe.pawnAttacks[Them] & ~pe.pawnAttacks[Us]);
  for (Bitboard b = pos.pieces(Us, BISHOP); b;) {
    const Square s = pop_lsb(b);
    const Bitboard bb = square_bb(s);
    acc += BishopSquareTable[relative_square<Us>(s)];
    if (pe.stopHoles[Us] & bb) acc += make_score(5, 0);
    Bitboard a = bishop_attacks(s, occupancy);
    if (pos.state->pinned & bb) a &= LineMask[s][king];
    record_attacks<Us>(*this, a, 3, 16);
    acc += popcount(a & pe.weak[Them]) * make_score(6, 15);
    acc += BishopMobility[popcount(mobilityArea[Us] & a)];
    acc -= pe.bishopPawnScore[2 * Us + ((LIGHT_SQUARES & bb) ? 0 : 1)];
    if (pe.outposts[Us] & bb)
      acc += make_score(outpost_value<Us>(pos, pe, s, BishopOutpostFactor, BishopOutpostSquare), 0);
    if (bishop_attacks(s, fixedPawns) & attacks[Them][6]) acc += make_score(5, 0);
  }
}

template <int Us>
inline void Evaluator::evalRooks(Score& acc) {
  constexpr int Them = Us ^ 1;
  const Position& pos = *position;
  const PawnEntry& pe = *pawnEntry;
  const Square king = pos.kingSquare(Us);
  // The rook sees through queens, its partner rook and enemy minor pieces it could chase away.
  const Bitboard occupancy = pos.occupied() & ~pos.byType[QUEEN] & ~pos.pieces(Us, ROOK) &
                             ~((pos.pieces(Them, KNIGHT) | pos.pieces(Them, BISHOP)) & mobilityArea[Us]);
  const Bitboard loosePawns = pos.pieces(Them, PAWN) & ~pe.pawnAttacks[Them];
  for (Bitboard b = pos.pieces(Us, ROOK); b;) {
    const Square s = pop_lsb(b);
    acc += RookSquareTable[relative_square<Us>(s)];
    Bitboard a = rook_attacks(s, occupancy);
    if (pos.state->pinned & square_bb(s)) a &= LineMask[s][king];
    record_attacks<Us>(*this, a, 4, 28);
    acc += popcount(a & pe.weak[Them]) * make_score(5, 19);
    acc += RookMobility[popcount(mobilityArea[Us] & a)] + pe.fileScore[Us][file_of(s)];
    if (relative_rank(Us, s) >= 4) acc += popcount(loosePawns & RankMask(rank_of(s))) * make_score(0, 6);
  }
}

template <int Us>
inline void Evaluator::evalQueens(Score& acc) {
  constexpr int Them = Us ^ 1;
  const Position& pos = *position;
  const PawnEntry& pe = *pawnEntry;
  const Square king = pos.kingSquare(Us);
  const Bitboard minorsAndRooks = attacks[Them][2] | attacks[Them][3] | attacks[Them][4];
  for (Bitboard b = pos.pieces(Us, QUEEN); b;) {
    const Square s = pop_lsb(b);
    acc += QueenSquareTable[relative_square<Us>(s)];
    Bitboard a = queen_attacks(s, pos.occupied());
    // Squares where an enemy piece that already reaches them would attack the queen.
    queenThreatSquares[Us] |= (KnightAttacks[s] & attacks[Them][2]) | (BishopPseudoAttacks[s] & attacks[Them][3] & a) |
                              (RookPseudoAttacks[s] & attacks[Them][4] & a);
    if (pos.state->pinned & square_bb(s)) a &= LineMask[s][king];
    record_attacks<Us>(*this, a, 5, 40);
    acc += popcount(a & pe.weak[Them]) * make_score(3, 10);
    const Bitboard safe = a & ~minorsAndRooks;
    acc += QueenMobility[popcount(mobilityArea[Us] & safe)];
    if (!(safe & OWN_HALF[Us])) acc -= make_score(8, 0);
  }
}

template <int Us>
inline void Evaluator::evalKingThreats(Score& acc, std::uint8_t& flags) {
  constexpr int Them = Us ^ 1;
  const Position& pos = *position;
  const bool ownToMove = pos.sideToMove == Us;
  const Bitboard own = pos.byColour[Us];
  const Bitboard pawns = pos.pieces(Us, PAWN);
  const Square king = pos.kingSquare(Us);
  const Bitboard firstRank = RelativeRankMask[Us][0], secondRank = RelativeRankMask[Us][1];

  // A king on its back rank with no way up, while enemy heavy pieces reach that rank.
  if ((firstRank & square_bb(king)) && ((attacks[Them][4] | attacks[Them][5]) & firstRank & ~attacks[Us][0]) &&
      !(KingAttacks[king] & secondRank & ~own & ~attacks[Them][0]))
    flags |= ownToMove ? EVAL_THREAT_SIDE_TO_MOVE : EVAL_THREAT_OTHER_SIDE;

  const Bitboard kingHits = own & attacks[Them][6] & ~attacks[Us][1];
  acc -= KING_HITS[3 * std::min(popcount(kingHits & pawns), 2) + std::min(popcount(kingHits & ~pawns), 2)];

  acc += popcount(own & ~pawns & ~(firstRank | secondRank) & (attacks[Us][2] | attacks[Us][1])) * make_score(2, 1);

  if (queenThreatSquares[Us])
    acc -= popcount(queenThreatSquares[Us] & attacks[Them][7] & ~attacks[Us][0]) * make_score(7, 3);

  acc -= popcount(pawns & (RelativeRankMask[Us][1] | RelativeRankMask[Us][2]) & attacks[Them][0] & ~attacks[Us][7] &
                  ~attacks[Us][1]) *
         make_score(2, 0);

  int count = 0, level = 0, weight = 0, value = 0;
  const Bitboard lesserThan[4] = {attacks[Them][1], attacks[Them][1],
                                  attacks[Them][1] | attacks[Them][2] | attacks[Them][3],
                                  attacks[Them][1] | attacks[Them][2] | attacks[Them][3] | attacks[Them][4]};
  for (Bitboard b = own & ~pawns & ~pos.byType[KING] & attacks[Them][0]; b;) {
    const Square s = pop_lsb(b);
    const Bitboard bb = square_bb(s);
    const int type = type_of(pos.pieceOn(s));
    const KingPatternRecord& r =
        KingPatternTable[king_pattern_index(type, (pos.state->pinned & bb) != 0, (attacks[Us][0] & bb) != 0,
                                            (lesserThan[type - KNIGHT] & bb) != 0, ownToMove)];
    count += r.count;
    level += r.level;
    weight += r.weight;
    value += r.value;
    flags |= r.flags;
  }
  threatSum[Us] += value / THREAT_DIVISOR[ownToMove][std::min(count, 3)];
  const int v = (ThreatLevelWeight[std::min(level, 15)] * weight) >> 6;
  acc -= make_score(v, v);
  if (v > 0)
    threatSum[Them] += v;
  else
    threatSum[Us] -= v;
}

void Evaluator::evaluatePieces(Score& out, std::uint8_t& flags) {
  const Position& pos = *position;
  const PawnEntry& pe = *pawnEntry;
  for (int c = WHITE; c <= BLACK; ++c)
    mobilityArea[c] = ~(pos.pieces(c, PAWN) | square_bb(pos.kingSquare(c)) | pe.pawnAttacks[c ^ 1]);

  out = pe.kingCache[WHITE].placement - pe.kingCache[BLACK].placement;

  Score acc[2] = {0, 0};
  evalKnights<WHITE>(acc[WHITE]);
  evalKnights<BLACK>(acc[BLACK]);
  evalBishops<WHITE>(acc[WHITE]);
  evalBishops<BLACK>(acc[BLACK]);
  evalRooks<WHITE>(acc[WHITE]);
  evalRooks<BLACK>(acc[BLACK]);
  evalQueens<WHITE>(acc[WHITE]);
  evalQueens<BLACK>(acc[BLACK]);
  evalKingThreats<WHITE>(acc[WHITE], flags);
  evalKingThreats<BLACK>(acc[BLACK], flags);

  const Bitboard blockedWhite =
      pos.pieces(WHITE, PAWN) & BLOCKABLE_PAWN_SQUARES[WHITE] & shift_down(pos.byColour[WHITE]);
  const Bitboard blockedBlack = pos.pieces(BLACK, PAWN) & BLOCKABLE_PAWN_SQUARES[BLACK] & shift_up(pos.byColour[BLACK]);
  acc[WHITE] -= make_score(BLOCKED_PAWNS[std::min(popcount(blockedWhite), 3)], 0);
  acc[BLACK] -= make_score(BLOCKED_PAWNS[std::min(popcount(blockedBlack), 3)], 0);

  out += acc[WHITE] - acc[BLACK];
}

}  // namespace zelto
