// King shelter and pawn storm (cached in the pawn entry), and the king danger from the
// enemy pieces that bear on the king's surroundings.
#include <algorithm>
#include <initializer_list>

#include "chess/bitboard.h"
#include "chess/eval_tables.h"
#include "chess/evaluator.h"
#include "chess/position.h"

namespace zelto {

namespace {

using namespace eval_tables;

constexpr Bitboard squares(std::initializer_list<Square> list) {
  Bitboard b = 0;
  for (Square s : list) b |= square_bb(s);
  return b;
}

constexpr Bitboard flip_ranks(Bitboard b) {
  Bitboard flipped = 0;
  for (Square s = 0; s < 64; ++s)
    if (b & square_bb(s)) flipped |= square_bb(s ^ 7);
  return flipped;
}

// A white-view square set and its black counterpart.
struct BySide {
  Bitboard side[2];
  explicit constexpr BySide(Bitboard whiteView) : side{whiteView, flip_ranks(whiteView)} {}
};

// Where the king goes after castling: the pawns that will shelter it.
constexpr BySide QUEEN_SIDE_SHELTER(squares({1, 2, 9, 10, 17, 18}));    // a2 a3 b2 b3 c2 c3
constexpr BySide KING_SIDE_SHELTER(squares({41, 42, 49, 50, 57, 58}));  // f2 f3 g2 g3 h2 h3
// The castled king's corners.
constexpr BySide KING_CORNER(squares({40, 41, 42, 48, 49, 50, 56, 57, 58}));          // f1-h3
constexpr BySide QUEEN_CORNER(squares({0, 1, 2, 8, 9, 10, 16, 17, 18}));              // a1-c3
constexpr BySide STORM_RANKS(RANK_1 << 1 | RANK_1 << 2 | RANK_1 << 3 | RANK_1 << 4);  // ranks 2-5
// An enemy pawn that has reached the king's corner, by (defended by its pawns, blocked).
constexpr int DEEP_PAWN_PENALTY[2][2] = {{-1, 30}, {7, 13}};

// The flank of the board around the king, toward the enemy.
constexpr Bitboard king_flank(int colour, int file) {
  const Bitboard files = file <= 2 ? 0x00000000ffffffffULL : file <= 4 ? 0x0000ffffffff0000ULL : 0xffffffff00000000ULL;
  return files & (colour == WHITE ? 0x1f1f1f1f1f1f1f1fULL : 0xf8f8f8f8f8f8f8f8ULL);
}

}  // namespace

template <int Us>
void Evaluator::kingShelter(int& pawnMg) {
  constexpr int Them = Us ^ 1;
  constexpr int sign = Us == WHITE ? 1 : -1;
  const Position& pos = *position;
  PawnEntry& pe = *pawnEntry;
  const Square king = pos.kingSquare(Us);
  const int rights = pos.state->castlingRights & (Us == WHITE ? WHITE_OO | WHITE_OOO : BLACK_OO | BLACK_OOO);
  KingCache& cache = pe.kingCache[Us];
  if (cache.kingSquare == king && cache.castlingRights == rights) {
    pawnMg += sign * cache.shelter;
    return;
  }
  cache.kingSquare = king;
  cache.castlingRights = rights;

  const Bitboard own = pos.pieces(Us, PAWN), enemy = pos.pieces(Them, PAWN);
  const Bitboard ring = KingRingMask[Us][king];
  int v = KingShelterTable[pe.shelterFile[file_of(king)]][std::min(popcount(own & ring), 4)];

  if (rights) {
    // A king that may still castle is judged by the better of its present and future homes.
    const int sideRights = Us == WHITE ? rights : rights >> 2;  // 1 king side, 2 queen side
    cache.placement = CastlingTable[sideRights];
    if (sideRights & 2)
      v = std::max(v, KingShelterTable[pe.shelterFile[2]][std::min(popcount(own & QUEEN_SIDE_SHELTER.side[Us]), 4)]);
    if (sideRights & 1)
      v = std::max(v, KingShelterTable[pe.shelterFile[6]][std::min(popcount(own & KING_SIDE_SHELTER.side[Us]), 4)]);
    cache.storm = 0;
  } else {
    cache.placement = KingSquareTable[relative_square<Us>(king)];
    v += popcount(own & ring & RelativeRankMask[Us][1]) -
         2 * popcount(own & ring & (RelativeRankMask[Us][3] | RelativeRankMask[Us][4] | RelativeRankMask[Us][5]));
    for (Bitboard corner : {KING_CORNER.side[Us], QUEEN_CORNER.side[Us]}) {
      const Bitboard deep = enemy & corner;
      if (!(corner & square_bb(king)) || !deep) continue;
      const bool defended = (deep & pe.pawnAttacks[Them]) != 0;
      const bool blocked = (own & forward<Them>(deep)) != 0;
      v -= DEEP_PAWN_PENALTY[defended][blocked];
    }
    // A king in the corner behind an enemy pawn is safe from checks along its file.
    if (enemy & forward<Us>(square_bb(king))) {
      const Square rel = relative_square<Us>(king);
      if (rel == sq::A1 || rel == sq::H1 || (rel == sq::A2 && (own & square_bb(relative_square<Us>(10)))) ||
          (rel == 57 && (own & square_bb(relative_square<Us>(50)))))
        v += 157;
    }
    cache.storm = 0;
    if (relative_rank(Us, king) <= 2) {
      const Bitboard zone = ThreeFilesMask[file_of(king)] & (ring | STORM_RANKS.side[Us]);
      const int e = std::clamp(popcount(enemy & zone) - 1, 0, 3);
      const Bitboard rams = enemy & zone & forward<Us>(own & ~pe.pawnAttacks[Them]) & ~pe.pawnAttacks[Us];
      cache.storm = StormTable[7 * e + std::min(popcount(rams), 3) + std::min(popcount(own & zone), 3)];
    }
  }
  cache.shelter = v;
  pawnMg += sign * v;
}

template <int Us>
void Evaluator::kingDanger(int& sum, std::uint8_t& flags) {
  constexpr int Them = Us ^ 1;
  constexpr int sign = Us == WHITE ? 1 : -1;
  const Position& pos = *position;
  const Square king = pos.kingSquare(Us);
  const int attackers = kingAttackers[Them];
  const Bitboard flankPressure = king_flank(Us, file_of(king)) & attacks[Them][7] & ~attacks[Us][1];

  if (attackers == 0) {
    const int a = popcount(kingRing[Us] & ~attacks[Us][7]);
    sum += sign * ((8 - a * popcount(flankPressure)) * 3 / 4);
    return;
  }

  const bool fuller = materialEntry->kingDangerWeight >= 25;
  const Bitboard weak = KingAttacks[king] & attacks[Them][0] & ~attacks[Us][7];
  const int material = 4 * materialEntry->pieceWeight[Them] - 80 - materialEntry->pieceWeight[Us];
  const bool pinned = (pos.state->pinned & pos.byColour[Us]) != 0;
  int d = ((kingAttackWeight[Them] * attackers) >> 3) + pawnEntry->kingCache[Us].storm;
  if (fuller)
    d += ((material * 4) >> 3) + 21 * popcount(weak) + (pinned ? 8 : 0) + 15 * kingAdjacentHits[Them];
  else
    d += ((material * 22) >> 3) + 11 * popcount(weak) + (pinned ? 35 : 0) + 17 * kingAdjacentHits[Them];

  // Own minor pieces near the king defend it.
  const Bitboard minors = pos.pieces(Us, KNIGHT) | pos.pieces(Us, BISHOP);
  if (minors) {
    int distances = 0;
    for (Bitboard b = minors; b;) distances += distance(king, pop_lsb(b));
    d += ((fuller ? 12 : 18) * distances) / (4 * popcount(minors)) - 9;
  }

  // Squares next to the king where the enemy queen could give a supported contact check; the
  // enemy king counts as a supporter, since the queen cannot be taken there either.
  const Bitboard contact = KingAttacks[king] & attacks[Them][5] & ~pos.byColour[Them] & attacks[Them][7];
  const Bitboard contactChecks = contact & weak;
  if (contactChecks) {
    const Bitboard flight = KingAttacks[king] & ~pos.byColour[Us] & ~attacks[Them][0];
    d += QueenContact[popcount(contactChecks) - 1] + FlightSquares[pos.sideToMove == Us][std::min(popcount(flight), 3)];
    flags |= pos.sideToMove == Us ? EVAL_THREAT_SIDE_TO_MOVE : EVAL_THREAT_OTHER_SIDE;
  }

  if (fuller) {
    // Supported contact squares still held twice by the defender cost something even without a weak one.
    if (const Bitboard covered = contact & ~weak) d += SupportedContact[popcount(covered) - 1];
    const Bitboard safe = ~attacks[Us][0] & ~pos.byColour[Them];
    const Bitboard rookLines = rook_attacks(king, pos.occupied()), bishopLines = bishop_attacks(king, pos.occupied());
    // Queen checks can exceed the table's eight squares only in made-up positions.
    if (const Bitboard queenChecks = (rookLines | bishopLines) & attacks[Them][5] & safe)
      d += SafeQueenChecks[std::min(popcount(queenChecks), 8) - 1];
    if (attacks[Them][4] & safe & rookLines) d += 65;
    if (attacks[Them][3] & safe & bishopLines) d += 33;
    if (const Bitboard knightChecks = KnightAttacks[king] & attacks[Them][2] & safe) {
      d += 73;
      Bitboard from = 0;
      for (Bitboard b = knightChecks; b;) from |= KnightAttacks[pop_lsb(b)];
      if (more_than_one(from & pos.pieces(Them, KNIGHT))) d += 12;
    }
  }

  const std::int64_t dd = std::max(d, 0);
  const int danger = fuller ? static_cast<int>(std::min<std::int64_t>((dd * 168 - 1) * dd / 32768, 440))
                            : static_cast<int>(std::min<std::int64_t>((dd * 117 - 1) * dd / 32768, 450));
  const int pressure = danger + 3 * popcount(flankPressure);
  threatSum[Them] += pressure;
  sum -= sign * pressure;
}

template void Evaluator::kingShelter<WHITE>(int&);
template void Evaluator::kingShelter<BLACK>(int&);
template void Evaluator::kingDanger<WHITE>(int&, std::uint8_t&);
template void Evaluator::kingDanger<BLACK>(int&, std::uint8_t&);

}  // namespace zelto
