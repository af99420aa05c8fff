#include "nativeengine/endgame_handlers.h"

#include "nativeengine/attacks.h"
#include "nativeengine/endgame_patterns.h"
#include "nativeengine/endgame_rules.h"
#include "nativeengine/eval_tables.h"

namespace zeltomax {

using namespace endgame;

namespace {

// Values are white's view. A row's "+x" adds x to the running value (the material part the
// evaluation hands over), and a row's "drive, final" ends the evaluation with the running value
// plus the mating drive; only KBN v K gives an absolute value.

// ---- Material words of the rows, white the stronger side (black's rows mirror them).
constexpr std::uint32_t KN_K = WN, KB_K = WB;
constexpr std::uint32_t KNN_K = 2 * WN, KBB_K = 2 * WB, KB_KB = WB + BB, KBN_K = WB + WN, KR_K = WR, KB_KN = WB + BN,
                        KN_KB = WN + BB;
constexpr std::uint32_t KR_KN = WR + BN, KR_KB = WR + BB;
constexpr std::uint32_t KR_KR = WR + BR, KQ_K = WQ, KRB_KN = WR + WB + BN, KBN_KR = WB + WN + BR, KBB_KR = 2 * WB + BR;
constexpr std::uint32_t KRB_KRB = WR + WB + BR + BB, KQ_KR = WQ + BR;
constexpr std::uint32_t KRR_KRR = 2 * WR + 2 * BR, KQ_KQ = WQ + BQ;

// ---- Rows that only scale, cap or shift the stronger side's value, from one table.

enum class Pawnless : std::uint8_t {
  Nothing,
  Draw,        // without pawns the row is a draw, before anything else
  Drive,       // without pawns the mating drive is added
  DriveFinal,  // ... and the value is final (with the row's cap)
};

struct ScalingRow {
  std::uint32_t counts;   // white the stronger side
  bool onlyWithoutPawns;  // the row acts without pawns on the board; otherwise without the stronger side's
  std::int16_t add[2];    // added for the stronger side: in white's row and in black's (two rows differ)
  std::uint8_t scale;     // the stronger side's scale, 0 none
  std::int16_t cap;       // the stronger side's cap in its own view, 0 the default
  Pawnless pawnless;
  std::int16_t pawnlessCap;
  const char* rule;
};

constexpr ScalingRow SCALING_ROWS[] = {
    // Phase 3. Two knights against a knight: the white and black rows differ as given.
    {2 * WN + BN, false, {-288, -320}, 32, 512, Pawnless::Draw, 0, "KNN v KN"},
    {WB + WN + BB, false, {-384, -384}, 32, 512, Pawnless::Nothing, 0, "KBN v KB"},
    {WB + WN + BN, false, {-320, -320}, 32, 384, Pawnless::Drive, 0, "KBN v KN"},
    {2 * WN + BB, false, {-512, -512}, 32, 0, Pawnless::Draw, 0, "KNN v KB"},
    {2 * WB + BB, false, {-512, -512}, 32, 512, Pawnless::Nothing, 0, "KBB v KB"},
    {2 * WB + BN, false, {-512, -512}, 32, 448, Pawnless::Drive, 0, "KBB v KN"},
    // Phase 4.
    {2 * WN + BR, false, {-256, -256}, 32, 0, Pawnless::Nothing, 0, "KNN v KR"},
    // Phase 5.
    {WR + WN + BR, false, {-448, -448}, 56, 0, Pawnless::DriveFinal, 640, "KRN v KR"},
    {WR + WB + BR, false, {-512, -512}, 56, 0, Pawnless::DriveFinal, 704, "KRB v KR"},
    {WR + WN + BB + BN, false, {-256, -256}, 48, 0, Pawnless::Nothing, 0, "KRN v KBN"},
    {WB + 2 * WN + BR, true, {-256, -256}, 32, 512, Pawnless::Nothing, 0, "KBNN v KR"},
    {WR + WB + 2 * BB, true, {-224, -224}, 32, 512, Pawnless::Nothing, 0, "KRB v KBB"},
    {WR + WB + 2 * BN, true, {-192, -192}, 32, 384, Pawnless::Nothing, 0, "KRB v KNN"},
    // Phase 7.
    {2 * WR + BR + BN, false, {-256, -256}, 48, 448, Pawnless::Nothing, 0, "KRR v KRN"},
    {2 * WR + BR + BB, false, {-256, -256}, 48, 448, Pawnless::Nothing, 0, "KRR v KRB"},
    {WQ + BR + BB, false, {-256, -256}, 48, 448, Pawnless::Nothing, 0, "KQ v KRB"},
    {WR + 2 * WB + BR + BB, false, {0, 0}, 48, 832, Pawnless::Nothing, 0, "KRBB v KRB"},
    {WR + 2 * WN + BR + BN, false, {0, 0}, 48, 704, Pawnless::Nothing, 0, "KRNN v KRN"},
    {WR + WB + WN + BR + BN, false, {0, 0}, 48, 768, Pawnless::Nothing, 0, "KRBN v KRN"},
    // Phase 9.
    {2 * WR + WB + 2 * BR, false, {0, 0}, 0, 704, Pawnless::Nothing, 0, "KRRB v KRR"},
    {WQ + WN + BQ, false, {-128, -128}, 40, 640, Pawnless::Nothing, 0, "KQN v KQ"},
    {WQ + WB + BQ, false, {-128, -128}, 0, 640, Pawnless::Nothing, 0, "KQB v KQ"},
};

std::int32_t ApplyScalingRow(const ScalingRow& row, PlyRecord* record, std::int32_t value, int strong,
                             std::uint8_t pawns, EvalScratch* scratch) {
  const int sign = Sign(strong);
  if (row.pawnless == Pawnless::Draw && !pawns) return Draw(record, scratch, row.rule);
  if (row.onlyWithoutPawns ? pawns != 0 : PawnsOf(pawns, strong) != 0) return value;
  value += sign * row.add[strong];
  if (row.scale) SetScale(scratch, strong, row.scale);
  if (row.cap) SetCap(scratch, strong, row.cap);
  if (pawns || row.pawnless == Pawnless::Nothing) return Adjusted(scratch, value, row.rule);
  value += sign * MatingDrive(*record, strong);
  if (row.pawnless == Pawnless::Drive) return Adjusted(scratch, value, row.rule);
  SetCap(scratch, strong, row.pawnlessCap);
  return Final(scratch, value, row.rule);
}

// The table's rows of this material, in either colour; the value unchanged when there is none.
std::int32_t ScalingRows(PlyRecord* record, std::int32_t value, std::uint32_t counts, std::uint8_t pawns,
                         EvalScratch* scratch) {
  for (const ScalingRow& row : SCALING_ROWS) {
    if (counts == row.counts) return ApplyScalingRow(row, record, value, WHITE, pawns, scratch);
    if (counts == MirrorCounts(row.counts)) return ApplyScalingRow(row, record, value, BLACK, pawns, scratch);
  }
  return value;
}

// ---- Phase 1: a lone minor piece.

std::int32_t KnightAgainstKing(PlyRecord* record, std::int32_t value, int strong, std::uint8_t pawns,
                               EvalScratch* scratch) {
  if (!pawns) return DeadDraw(record, scratch, "KN v K: dead draw");
  if (PawnsOf(pawns, strong)) {
    const bool drawn = strong == WHITE ? RecognizeKnightPawns(record, pawns) : RecognizeKnightPawnsBlack(record, pawns);
    return drawn ? Draw(record, scratch, "KN v K: knight and pawns drawn") : value;
  }
  return Adjusted(scratch, value - Sign(strong) * 416, "KN v K: only the king's side has pawns");
}

std::int32_t BishopAgainstKing(PlyRecord* record, std::int32_t value, int strong, std::uint8_t pawns,
                               EvalScratch* scratch) {
  if (!pawns) return DeadDraw(record, scratch, "KB v K: dead draw");
  const int own = PawnsOf(pawns, strong), their = PawnsOf(pawns, strong ^ 1);
  if (!own && their == 1) return Draw(record, scratch, "KB v KP: draw");
  if (own) return RookPawnAndBishop(record, value, strong, pawns, scratch);
  return Adjusted(scratch, value - Sign(strong) * 400, "KB v K: only the king's side has pawns");
}

// ---- Phase 2.

// Two knights cannot force mate; the tables win only with the lone king already on the edge,
// so only there does the search still look below (a plain draw instead of a dead one).
std::int32_t TwoKnights(PlyRecord* record, std::int32_t value, int strong, std::uint8_t pawns, EvalScratch* scratch) {
  if (!pawns) {
    if (OnEdge(KingOf(*record, strong ^ 1))) return Draw(record, scratch, "KNN v K: draw (king on the edge)");
    return DeadDraw(record, scratch, "KNN v K: dead draw");
  }
  if (PawnsOf(pawns, strong)) return value;
  return Adjusted(scratch, value - Sign(strong) * 896, "KNN v K: only the king's side has pawns");
}

std::int32_t TwoBishops(PlyRecord* record, std::int32_t value, int strong, std::uint8_t pawns, EvalScratch* scratch) {
  const Bitboard bishops = Men(*record, BISHOP, strong);
  const int first = LowestSquare(bishops), second = LowestSquare(bishops & (bishops - 1));
  const int sign = Sign(strong), weakKing = KingOf(*record, strong ^ 1);
  if (IsDarkSquare(first) != IsDarkSquare(second)) {
    if (pawns) return value;
    const int drive = -CentreTable[weakKing] + CentreTable[first] + CentreTable[second] + MatingDrive(*record, strong);
    return Final(scratch, value + sign * drive, "KBB v K: bishop pair mates");
  }
  // Bishops of one colour never cover the corner's other squares. With pawns the row's rules
  // are for them alone: a bishop pair with pawns keeps the general value.
  if (!pawns) return DeadDraw(record, scratch, "KBB v K: same-coloured bishops, dead draw");
  value -= sign * 640;
  if (!PawnsOf(pawns, strong)) {
    SetScale(scratch, strong, 56);
    SetCap(scratch, strong, 768);
    value -= sign * 384;
  }
  return Adjusted(scratch, value, "KBB v K: same-coloured bishops with pawns");
}

// Mate in the corner of the bishop's colour: the weaker king driven there and the men close.
std::int32_t BishopAndKnight(PlyRecord* record, std::int32_t value, int strong, std::uint8_t pawns,
                             EvalScratch* scratch) {
  if (pawns) return value;
  const PlyRecord& r = *record;
  const int bishop = Relative(strong, LowestSquare(Men(r, BISHOP, strong)));
  const int knight = Relative(strong, LowestSquare(Men(r, KNIGHT, strong)));
  const int king = Relative(strong, KingOf(r, strong)), weakKing = Relative(strong, KingOf(r, strong ^ 1));
  // BishopCornerTable is low in the dark corners; a light bishop mates in the light ones.
  const int corner = BishopCornerTable[IsDarkSquare(bishop) ? weakKing : weakKing ^ 7];
  const int score = 2304 - 4 * corner - CentreTable[weakKing] / 2 - 4 * Distance(weakKing, knight) -
                    4 * Distance(weakKing, king) + CentreTable[king] / 4;
  return Final(scratch, Sign(strong) * score, "KBN v K: mate in the bishop's corner");
}

std::int32_t RookAgainstKing(PlyRecord* record, std::int32_t value, int strong, std::uint8_t pawns,
                             EvalScratch* scratch) {
  if (!pawns)
    return Final(scratch, value + Sign(strong) * (256 + MatingDrive(*record, strong)), "KR v K: mating drive");
  if (PawnsOf(pawns, strong) == 0 && PawnsOf(pawns, strong ^ 1) == 1) {
    const std::int32_t answer = BitbaseProcedure(record, value, strong, BitbaseEnding::KRKP, scratch);
    if (answer != NOT_ACTED) return answer;
  }
  return value;
}

// Bishop against knight, either way round. Without pawns nothing can be forced; the tables
// win only with a king on the edge (a self-block), so only there does the search look below.
std::int32_t BishopAgainstKnight(PlyRecord* record, std::int32_t value, std::uint8_t pawns, EvalScratch* scratch) {
  if (!pawns) {
    if (OnEdge(KingOf(*record, WHITE)) || OnEdge(KingOf(*record, BLACK)))
      return Draw(record, scratch, "KB v KN: draw (a king on the edge)");
    return DeadDraw(record, scratch, "KB v KN: dead draw");
  }
  for (int side : {WHITE, BLACK}) {
    if (pawns != (side == WHITE ? 0x01 : 0x10)) continue;
    SetScale(scratch, side, 16);
    SetCap(scratch, side, 448);
    return Adjusted(scratch, value - Sign(side) * 192, "KB v KN: one pawn");
  }
  return value;
}

// ---- Phase 3.

std::int32_t RookAgainstKnight(PlyRecord* record, std::int32_t value, int strong, std::uint8_t pawns,
                               EvalScratch* scratch) {
  if (PawnsOf(pawns, strong)) return value;
  if (!pawns) {
    const std::int32_t answer = BitbaseProcedure(record, value, strong, BitbaseEnding::KRKN, scratch);
    return answer != NOT_ACTED ? answer : value;
  }
  const PlyRecord& r = *record;
  const int weak = strong ^ 1;
  const int apart = Distance(LowestSquare(Men(r, KNIGHT, weak)), KingOf(r, weak));
  return Adjusted(scratch, value + Sign(strong) * (64 * apart - 448), "KR v KN: only the knight's side has pawns");
}

std::int32_t RookAgainstBishop(PlyRecord* record, std::int32_t value, int strong, std::uint8_t pawns,
                               EvalScratch* scratch) {
  if (PawnsOf(pawns, strong)) return value;
  const int sign = Sign(strong), weak = strong ^ 1;
  // The two rows differ as given: white's gives up 256, black's 384.
  value -= sign * (strong == WHITE ? 256 : 384);
  SetScale(scratch, strong, 16);
  SetCap(scratch, strong, 384);
  if (PawnsOf(pawns, weak) <= 1) {
    // The defending king is lost in the corners of its bishop's colour (BishopColourCornerTable
    // is low in the dark corners; a light bishop reads it rank-flipped).
    const int bishop = Relative(strong, LowestSquare(Men(*record, BISHOP, weak)));
    const int king = Relative(strong, KingOf(*record, weak));
    value -= sign * BishopColourCornerTable[IsDarkSquare(bishop) ? king : king ^ 7];
  }
  return Adjusted(scratch, value, "KR v KB: without the rook's pawns");
}

// ---- Phase 4.

std::int32_t QueenAgainstKing(PlyRecord* record, std::int32_t value, int strong, std::uint8_t pawns,
                              EvalScratch* scratch) {
  if (PawnsOf(pawns, strong) == 0 && PawnsOf(pawns, strong ^ 1) == 1) {
    const std::int32_t answer = BitbaseProcedure(record, value, strong, BitbaseEnding::KQKP, scratch);
    return answer != NOT_ACTED ? answer : value;
  }
  // Stalemate; a king in check with no flight is mated, not stalemated.
  if (!pawns && record->side != strong && StalematedWithKingAndPawns(*record))
    return DeadDraw(record, scratch, "KQ v K: stalemate");
  return value;
}

std::int32_t TwoMinorsAgainstRook(PlyRecord*, std::int32_t value, int strong, std::uint8_t pawns,
                                  EvalScratch* scratch) {
  const int weak = strong ^ 1, sign = Sign(strong);
  if (PawnsOf(pawns, strong) == 0 && PawnsOf(pawns, weak) == 1) {
    SetScale(scratch, weak, 32);
    return Adjusted(scratch, value + sign * 128, "KBN/KBB v KR: the rook's side has one pawn");
  }
  if (PawnsOf(pawns, strong)) return value;
  SetScale(scratch, strong, 32);
  return Adjusted(scratch, value - sign * 256, "KBN/KBB v KR: without the minors' pawns");
}

// ---- Phase 6.

std::int32_t RookAndBishopEach(PlyRecord* record, std::int32_t value, std::uint8_t pawns, EvalScratch* scratch) {
  const PlyRecord& r = *record;
  if (IsDarkSquare(LowestSquare(Men(r, BISHOP, WHITE))) == IsDarkSquare(LowestSquare(Men(r, BISHOP, BLACK))))
    return value;
  for (int side : {WHITE, BLACK}) {
    if (pawns != (side == WHITE ? 0x01 : 0x10)) continue;
    SetScale(scratch, side, 48);
    SetCap(scratch, side, 384);
    return Adjusted(scratch, value - Sign(side) * 224, "KRB v KRB: opposite bishops, one pawn");
  }
  SetScale(scratch, WHITE, 15);
  SetScale(scratch, BLACK, 15);
  return Adjusted(scratch, value, "KRB v KRB: opposite bishops");
}

// ---- The phases.

std::int32_t Phase0(PlyRecord* record, std::int32_t value, std::uint32_t, std::uint8_t pawns, EvalScratch* scratch) {
  if (!pawns) return DeadDraw(record, scratch, "K v K: dead draw");
  return PawnEnding(record, value, pawns, scratch);
}

std::int32_t Phase1(PlyRecord* record, std::int32_t value, std::uint32_t counts, std::uint8_t pawns,
                    EvalScratch* scratch) {
  switch (counts) {
    case KN_K: return KnightAgainstKing(record, value, WHITE, pawns, scratch);
    case MirrorCounts(KN_K): return KnightAgainstKing(record, value, BLACK, pawns, scratch);
    case KB_K: return BishopAgainstKing(record, value, WHITE, pawns, scratch);
    case MirrorCounts(KB_K): return BishopAgainstKing(record, value, BLACK, pawns, scratch);
    default: return value;
  }
}

std::int32_t Phase2(PlyRecord* record, std::int32_t value, std::uint32_t counts, std::uint8_t pawns,
                    EvalScratch* scratch) {
  switch (counts) {
    case KNN_K: return TwoKnights(record, value, WHITE, pawns, scratch);
    case MirrorCounts(KNN_K): return TwoKnights(record, value, BLACK, pawns, scratch);
    case KBB_K: return TwoBishops(record, value, WHITE, pawns, scratch);
    case MirrorCounts(KBB_K): return TwoBishops(record, value, BLACK, pawns, scratch);
    case KB_KB: return pawns ? BishopsWithPawns(record, value, pawns, scratch) : value;
    case KBN_K: return BishopAndKnight(record, value, WHITE, pawns, scratch);
    case MirrorCounts(KBN_K): return BishopAndKnight(record, value, BLACK, pawns, scratch);
    case KR_K: return RookAgainstKing(record, value, WHITE, pawns, scratch);
    case MirrorCounts(KR_K): return RookAgainstKing(record, value, BLACK, pawns, scratch);
    case KB_KN:
    case KN_KB: return BishopAgainstKnight(record, value, pawns, scratch);
    default: return value;
  }
}

std::int32_t Phase3(PlyRecord* record, std::int32_t value, std::uint32_t counts, std::uint8_t pawns,
                    EvalScratch* scratch) {
  switch (counts) {
    case KR_KN: return RookAgainstKnight(record, value, WHITE, pawns, scratch);
    case MirrorCounts(KR_KN): return RookAgainstKnight(record, value, BLACK, pawns, scratch);
    case KR_KB: return RookAgainstBishop(record, value, WHITE, pawns, scratch);
    case MirrorCounts(KR_KB): return RookAgainstBishop(record, value, BLACK, pawns, scratch);
    default: return ScalingRows(record, value, counts, pawns, scratch);
  }
}

std::int32_t Phase4(PlyRecord* record, std::int32_t value, std::uint32_t counts, std::uint8_t pawns,
                    EvalScratch* scratch) {
  switch (counts) {
    case KR_KR:
      if (!pawns) return Draw(record, scratch, "KR v KR: draw");
      return RooksWithPawns(record, value, pawns, scratch);
    case KQ_K: return QueenAgainstKing(record, value, WHITE, pawns, scratch);
    case MirrorCounts(KQ_K): return QueenAgainstKing(record, value, BLACK, pawns, scratch);
    case KRB_KN:
      return pawns ? value : Final(scratch, value + MatingDrive(*record, WHITE), "KRB v KN: mating drive");
    case MirrorCounts(KRB_KN):
      return pawns ? value : Final(scratch, value - MatingDrive(*record, BLACK), "KRB v KN: mating drive");
    case KBN_KR:
    case KBB_KR: return TwoMinorsAgainstRook(record, value, WHITE, pawns, scratch);
    case MirrorCounts(KBN_KR):
    case MirrorCounts(KBB_KR): return TwoMinorsAgainstRook(record, value, BLACK, pawns, scratch);
    default: return ScalingRows(record, value, counts, pawns, scratch);
  }
}

std::int32_t Phase5(PlyRecord* record, std::int32_t value, std::uint32_t counts, std::uint8_t pawns,
                    EvalScratch* scratch) {
  return ScalingRows(record, value, counts, pawns, scratch);
}

std::int32_t Phase6(PlyRecord* record, std::int32_t value, std::uint32_t counts, std::uint8_t pawns,
                    EvalScratch* scratch) {
  switch (counts) {
    case KRB_KRB: return RookAndBishopEach(record, value, pawns, scratch);
    case KQ_KR: return pawns ? value : Final(scratch, value + MatingDrive(*record, WHITE), "KQ v KR: mating drive");
    case MirrorCounts(KQ_KR):
      return pawns ? value : Final(scratch, value - MatingDrive(*record, BLACK), "KQ v KR: mating drive");
    default: return value;
  }
}

std::int32_t Phase7(PlyRecord* record, std::int32_t value, std::uint32_t counts, std::uint8_t pawns,
                    EvalScratch* scratch) {
  return ScalingRows(record, value, counts, pawns, scratch);
}

std::int32_t Phase8(PlyRecord* record, std::int32_t value, std::uint32_t counts, std::uint8_t pawns,
                    EvalScratch* scratch) {
  switch (counts) {
    case KRR_KRR:
      SetScale(scratch, WHITE, 8);
      SetScale(scratch, BLACK, 8);
      return Adjusted(scratch, value, "KRR v KRR");
    case KQ_KQ:
      if (pawns) return QueensWithPawns(record, value, pawns, scratch);
      SetScale(scratch, WHITE, 24);
      SetScale(scratch, BLACK, 24);
      return Adjusted(scratch, value, "KQ v KQ");
    default: return value;
  }
}

std::int32_t Phase9(PlyRecord* record, std::int32_t value, std::uint32_t counts, std::uint8_t pawns,
                    EvalScratch* scratch) {
  return ScalingRows(record, value, counts, pawns, scratch);
}

}  // namespace

const EndgameHandler EndgameHandlerTable[ENDGAME_HANDLER_MAX_PHASE + 1] = {Phase0, Phase1, Phase2, Phase3, Phase4,
                                                                           Phase5, Phase6, Phase7, Phase8, Phase9};

}  // namespace zeltomax
