/*
 * Shared helpers of the endgame handlers. They write results, turn a draw into a shorter search,
 * and test for check and stalemate. They also probe the bitbases and compute the squares each king
 * can reach. Final is the common exit: it stores a white-view value and the rule name in the
 * scratch. DeadDraw and Draw go through it, and BitbaseProcedure does too on the not-won path.
 * BitbaseProcedure picks its row of BITBASE_ROWS by the BitbaseEnding value, so the rows must stay
 * in that enum's order. ComputeKingReach fills within[0..REACH_MOVES] for one king, and
 * KingTerritory compares two such maps.
 */
#include "nativeengine/endgame_rules.h"

#include "nativeengine/attacks.h"
#include "nativeengine/bitbase.h"
#include "nativeengine/eval_helpers.h"
#include "nativeengine/eval_tables.h"

namespace zeltomax::endgame {

using eval_detail::Bit;
using eval_detail::PawnAttackSet;

// The handler's answer is EVAL_FINAL. The value the caller uses is the one left in
// scratch->finalValue.
std::int32_t Final(EvalScratch* scratch, std::int32_t whiteValue, const char* rule) {
  scratch->finalValue = whiteValue;
  scratch->endgameRule = rule;
  return EVAL_FINAL;
}

std::int32_t DeadDraw(PlyRecord* record, EvalScratch* scratch, const char* rule) {
  // A positive depth drops to zero, and a zero or negative depth is left as it is.
  if (record->depth > 0) record->depth = 0;
  return Final(scratch, 0, rule);
}

std::int32_t Draw(PlyRecord* record, EvalScratch* scratch, const char* rule) {
  // The previous record is read through record[-1], so one must exist just before this one. Depth
  // is halved only when the piece counts differ from that record's. For example, a depth of 7
  // becomes 3.
  if (SignaturePieceCounts(record->signature) != SignaturePieceCounts(record[-1].signature) && record->depth > 0)
    record->depth = static_cast<std::int8_t>(record->depth / 2);
  return Final(scratch, 0, rule);
}

int MatingDrive(const PlyRecord& record, int strong) {
  const int king = KingOf(record, strong), weakKing = KingOf(record, strong ^ 1);
  // The value grows as the weak king's CentreTable value falls and as the kings close in, at 8 per
  // step of distance.
  return -CentreTable[weakKing] + CentreTable[king] / 2 - 8 * Distance(king, weakKing);
}

bool SideToMoveInCheck(const PlyRecord& record) {
  const int side = record.side & 1;
  return SquareAttacked(record, KingOf(record, side), side ^ 1);
}

bool StalematedWithKingAndPawns(const PlyRecord& record) {
  // NoPawnMoveNoKingFlight knows neither check nor the en-passant capture.
  if (record.flags & FLAG_EN_PASSANT) return false;
  return NoPawnMoveNoKingFlight(&record) && !SideToMoveInCheck(record);
}

namespace {

struct BitbaseRow {
  PieceCode strongMan, strongPawn, weakMan;  // kinds; 0 for none
  const BitbaseImage* image;
  int (*probe)(std::uint32_t*, const BitbaseImage&);
  std::int32_t bonus;  // for the stronger side before the probe
  const char* won;
  const char* notWon;
};

// In the order of BitbaseEnding.
const BitbaseRow BITBASE_ROWS[] = {
    {ROOK, 0, PAWN, &BitbaseKRKP, ProbeBitbase4, 0, "KR v KP: bitbase won", "KR v KP: bitbase not won"},
    {QUEEN, 0, PAWN, &BitbaseKQKP, ProbeBitbase4, 0, "KQ v KP: bitbase won", "KQ v KP: bitbase not won"},
    {ROOK, 0, KNIGHT, &BitbaseKRKN, BitbaseProbe4Pawnless, 0, "KR v KN: bitbase won", "KR v KN: bitbase not won"},
    {ROOK, PAWN, ROOK, &BitbaseKRPKR, ProbeBitbase5, 512, "KRP v KR: bitbase won", "KRP v KR: bitbase not won"},
    {QUEEN, PAWN, QUEEN, &BitbaseKQPKQ, ProbeBitbase5, 768, "KQP v KQ: bitbase won", "KQP v KQ: bitbase not won"},
};

// The probes' numbering of a man's square seen from the stronger side.
std::uint32_t ProbeSquare(int strong, int square) {
  return BitbaseSquare(static_cast<std::uint32_t>(Relative(strong, square)));
}

}  // namespace

std::int32_t BitbaseProcedure(PlyRecord* record, std::int32_t value, int strong, BitbaseEnding ending,
                              EvalScratch* scratch) {
  const BitbaseRow& row = BITBASE_ROWS[static_cast<int>(ending)];
  record->flags |= FLAG_NO_RAZOR;
  // FLAG_NO_RAZOR is set even when the probe is skipped. A skip happens when the stronger side is
  // not to move, when depth exceeds 20, or when the image has no data.
  if ((record->side & 1) != strong || record->depth > 20 || !row.image->data) return NOT_ACTED;
  const PlyRecord& r = *record;
  const int weak = strong ^ 1;
  // The squares go in a fixed order: own king, other king, strong man, then the pawn if the row
  // has one, then the weak man. KR v KP gives four squares and KRP v KR gives five.
  std::uint32_t squares[5];
  int men = 0;
  squares[men++] = ProbeSquare(strong, KingOf(r, strong));
  squares[men++] = ProbeSquare(strong, KingOf(r, weak));
  squares[men++] = ProbeSquare(strong, LowestSquare(Men(r, row.strongMan, strong)));
  if (row.strongPawn) squares[men++] = ProbeSquare(strong, LowestSquare(Men(r, PAWN, strong)));
  squares[men++] = ProbeSquare(strong, LowestSquare(Men(r, row.weakMan, weak)));
  // The row's bonus reaches only the won result, because the not-won path returns 0.
  value += Sign(strong) * row.bonus;
  if (!row.probe(squares, *row.image)) {
    record->reversible = 100;
    return Final(scratch, 0, row.notWon);
  }
  return Adjusted(scratch, value, row.won);
}

void ComputeKingReach(const PlyRecord& record, int side, Bitboard controlled, KingReach* reach) {
  const int enemy = side ^ 1;
  const Bitboard own = Men(record, PAWN, side);
  Bitboard enemyPawns = Men(record, PAWN, enemy);
  Bitboard within = Bit(KingOf(record, side));
  reach->within[0] = within;
  for (int moves = 1; moves <= REACH_MOVES; ++moves) {
    // Enemy pawns on squares the king has already reached count as taken, so their attacks stop
    // barring later steps.
    const Bitboard barred = own | controlled |
                            (enemy == WHITE ? PawnAttackSet<WHITE>(enemyPawns) : PawnAttackSet<BLACK>(enemyPawns));
    within |= KingStep(within) & ~barred;
    enemyPawns &= ~within;
    reach->within[moves] = within;
  }
}

Bitboard KingTerritory(const KingReach& own, const KingReach& other, bool ownToMove) {
  // Reached in n moves, the own king arrives first when the other needs n or more moves with
  // the own side to move, more than n otherwise.
  Bitboard territory = 0;
  for (int moves = 0; moves <= REACH_MOVES; ++moves) {
    // At moves 0 the other map is not consulted, so the king's own square is always its territory.
    // With the own side to move, a square reached in 2 moves is lost only if the other king
    // reaches it in 1.
    const int otherMoves = ownToMove ? moves - 1 : moves;
    territory |= own.within[moves] & ~(otherMoves >= 0 ? other.within[otherMoves] : 0);
  }
  return territory;
}

}  // namespace zeltomax::endgame
