// Passed pawns: rank and file, partners on the next file, the kings' distances to the
// square in front, and how free and guarded the way to the queening square is.
#include "chess/bitboard.h"
#include "chess/eval_tables.h"
#include "chess/evaluator.h"
#include "chess/position.h"

namespace zelto {

using namespace eval_tables;

template <int Us>
void Evaluator::evalPassedPawns(int& mg, int& eg, std::uint8_t& flags) {
  constexpr int Them = Us ^ 1;
  constexpr int sign = Us == WHITE ? 1 : -1;
  const Position& pos = *position;
  const PawnEntry& pe = *pawnEntry;
  const Square ownKing = pos.kingSquare(Us), enemyKing = pos.kingSquare(Them);
  const Bitboard heavy = pos.byType[ROOK] | pos.byType[QUEEN];
  Score sum = 0;
  int connected = 0;
  for (Bitboard b = pe.passed[Us]; b;) {
    const Square s = pop_lsb(b);
    const int row = relative_rank(Us, s) - 3;  // ranks 4..7 of the passers kept
    const int file = file_of(s);
    const Square front = s + (Us == WHITE ? 1 : -1);
    const bool supported = (pe.pawnAttacks[Us] & square_bb(s)) != 0;
    sum += PassedRankBonus[(supported ? 4 : 0) + row] + PassedFileBonus[file];
    if (connected < 3 && file < 7 && (pe.passed[Us] & FileMask[file + 1])) sum += PassedConnectedBonus[connected++];

    // The own king escorts the pawn; a step longer when every approach is blocked or watched.
    int own = distance(ownKing, front);
    if (own >= 2 && own <= 6 && !(KingApproach[ownKing][front] & ~pos.byColour[Us] & ~attacks[Them][0])) ++own;
    sum += make_score(0, PassedEnemyKingDistance[row][distance(enemyKing, front)] - PassedOwnKingDistance[row][own]);

    // A rook or queen behind the pawn on its file controls the whole path for its side.
    const Bitboard path = ForwardFileMask[Us][s];
    const Bitboard behind = heavy & ForwardFileMask[Them][s] & rook_attacks(s, pos.occupied());
    const Bitboard defended = (behind & pos.byColour[Us]) ? path : path & attacks[Us][0];
    const Bitboard attacked = (behind & pos.byColour[Them]) ? path : path & (attacks[Them][0] | pos.byColour[Them]);
    const int k = ((attacked & square_bb(front)) ? 0 : 1) + (attacked ? 0 : 1);
    const int v = PassedPathBonus[row][k + (defended == path ? 3 : 0) + ((defended & square_bb(front)) ? 3 : 0)];
    sum += make_score(v, v);
    if (k == 2 && relative_rank(Us, s) == 5)
      flags |= pos.sideToMove == Them ? EVAL_THREAT_SIDE_TO_MOVE : EVAL_THREAT_OTHER_SIDE;
  }
  const int sumMg = mg_value(sum), sumEg = eg_value(sum);
  if (sumEg >= 1)
    threatSum[Us] += sumEg;
  else
    threatSum[Them] -= sumEg;
  mg += sign * sumMg;
  eg += sign * sumEg;
}

template void Evaluator::evalPassedPawns<WHITE>(int&, int&, std::uint8_t&);
template void Evaluator::evalPassedPawns<BLACK>(int&, int&, std::uint8_t&);

}  // namespace zelto
