/*
 * Derives everything the evaluation takes from material alone, from the piece counts of each side.
 * The counts give middlegame and endgame sums, and the endgame sum is then corrected for a lone
 * queen against three or more minors and rooks and for a lone rook against pawns.
 * classify_material runs next. Then come the bishop-pair bonus, the scale and bonus for one bishop
 * each, the game phase and the piece weights. Scores are white minus black.
 */
#include "chess/material.h"

#include <algorithm>

#include "chess/endgame.h"
#include "chess/eval_tables.h"
#include "chess/evaluator.h"
#include "chess/position.h"

namespace zelto {

namespace {

// A lone rook against n pawns, from the rook's side (n = 1..8; more only in a made-up position).
constexpr int ROOK_AGAINST_PAWNS[9] = {0, 49, -35, -9, 14, 22, 0, 0, 0};
// Callers pass at least one pawn; the clamp keeps a made-up count above eight inside the table.
int rook_against_pawns(int pawns) { return ROOK_AGAINST_PAWNS[std::min(pawns, 8)]; }

constexpr Score BISHOP_PAIR[4] = {make_score(60, 27), make_score(35, 60), make_score(34, 39), make_score(31, 22)};

struct SideCount {
  int pawns, knights, bishops, rooks, queens;
  int minorsAndRooks() const { return knights + bishops + rooks; }
};

SideCount count_side(const Position& pos, int colour) {
  return {popcount(pos.pieces(colour, PAWN)), popcount(pos.pieces(colour, KNIGHT)),
          popcount(pos.pieces(colour, BISHOP)), popcount(pos.pieces(colour, ROOK)),
          popcount(pos.pieces(colour, QUEEN))};
}

bool lone_queen_against_pieces(const SideCount& us, const SideCount& them) {
  return us.queens == 1 && us.minorsAndRooks() == 0 && them.queens == 0 && them.minorsAndRooks() >= 3;
}

bool lone_rook_against_pawns(const SideCount& us, const SideCount& them) {
  return us.pawns == 0 && us.rooks == 1 && us.knights + us.bishops + us.queens == 0 && them.pawns >= 1;
}

}  // namespace

void Evaluator::evaluateMaterial(MaterialEntry& entry) {
  const Position& pos = *position;
  const SideCount side[2] = {count_side(pos, WHITE), count_side(pos, BLACK)};

  int mg[2], eg[2];
  for (int c = WHITE; c <= BLACK; ++c) {
    const SideCount& s = side[c];
    // counts is laid out so that counts[type] lines up with the type index PieceValue uses, with
    // slot 0 empty.
    const int counts[6] = {0, s.pawns, s.knights, s.bishops, s.rooks, s.queens};
    mg[c] = eg[c] = 0;
    for (int type = PAWN; type <= QUEEN; ++type) {
      mg[c] += counts[type] * mg_value(PieceValue[type]);
      eg[c] += counts[type] * eg_value(PieceValue[type]);
    }
  }
  int egScore = eg[WHITE] - eg[BLACK];
  if (lone_queen_against_pieces(side[WHITE], side[BLACK])) egScore -= 21;
  if (lone_queen_against_pieces(side[BLACK], side[WHITE])) egScore += 21;
  if (lone_rook_against_pawns(side[WHITE], side[BLACK])) egScore += rook_against_pawns(side[BLACK].pawns);
  if (lone_rook_against_pawns(side[BLACK], side[WHITE])) egScore -= rook_against_pawns(side[WHITE].pawns);
  entry.score = make_score(mg[WHITE] - mg[BLACK], egScore);

  classify_material(pos, entry);

  // The pair value falls with the pawn count: 0–4 pawns take entry 0, 5–8 entry 1, 9–12 entry 2,
  // and 13 or more entry 3, so 16 pawns give (15 >> 2) = 3.
  const int pawns = side[WHITE].pawns + side[BLACK].pawns;
  // The pair is worth most in open positions with few pawns.
  const Score pair = BISHOP_PAIR[std::min(std::max(pawns - 1, 0) >> 2, 3)];
  if (side[WHITE].bishops == 2) entry.score += pair;
  if (side[BLACK].bishops == 2) entry.score -= pair;

  entry.oppositeBishopsBonus = 0;
  entry.oppositeBishopsScale = 0;
  if (side[WHITE].bishops == 1 && side[BLACK].bishops == 1 && pawns > 0) {
    // others counts the men besides pawns, both kings and both bishops. With 6 pawns and 2 others
    // the pawn group is 2 and i = 1 + 8 = 9; i stays within 0..15.
    const int others = popcount(pos.occupied()) - pawns - 4;
    if (others < 8) {
      const int group = pawns == 1 ? 0 : pawns <= 4 ? 1 : pawns <= 7 ? 2 : 3;
      const int i = (others >> 1) + 4 * group;
      entry.oppositeBishopsScale = static_cast<std::int16_t>(eval_tables::OppositeBishopsScale[i]);
      const int pawnDifference = side[WHITE].pawns - side[BLACK].pawns;
      if (pawnDifference != 0)
        entry.oppositeBishopsBonus = div64_round(eval_tables::OppositeBishopsFactor[i] * pawnDifference * 103);
    }
  }

  // Starting material sums to 8066 in the middlegame, which is 112 after dividing by 72. Phase
  // therefore stays at 64 until the sum drops below 4608.
  entry.phase = static_cast<std::int16_t>(std::min((mg[WHITE] + mg[BLACK]) / 72, 64));

  int weightSum = 0;
  for (int c = WHITE; c <= BLACK; ++c) {
    const SideCount& s = side[c];
    entry.pieceWeight[c] = static_cast<std::int16_t>(15 * s.queens + 5 * s.rooks + 3 * s.knights + 2 * s.bishops);
    weightSum += entry.pieceWeight[c];
  }
  // Queens alone attack a king less than queens with helpers; little material attacks it not at all.
  if (weightSum == 30 && side[WHITE].minorsAndRooks() + side[BLACK].minorsAndRooks() == 0)
    weightSum = 24;
  else if (weightSum < 13)
    weightSum = 0;
  entry.kingDangerWeight = static_cast<std::int16_t>(std::min(weightSum, 64));
}

}  // namespace zelto
