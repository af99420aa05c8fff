// The endgame handlers' procedures for pieces with pawns: bishop and rook pawn against the king,
// bishop against bishop, rook against rook and queen against queen.

#include <bit>

#include "nativeengine/attacks.h"
#include "nativeengine/endgame_patterns.h"
#include "nativeengine/endgame_rules.h"
#include "nativeengine/engine_tables.h"
#include "nativeengine/eval_helpers.h"
#include "nativeengine/eval_tables.h"

namespace zeltomax::endgame {

using eval_detail::AheadOnFile;
using eval_detail::BehindOnFile;
using eval_detail::Bit;
using eval_detail::FileCount;

namespace {

constexpr int A7 = 6, A8 = 7, B7 = 14, B8 = 15;
constexpr Bitboard H_FILE = FileMask(7);

// The passed pawns of a side: frontmost on their file, no enemy pawn ahead on it or beside it.
Bitboard PassedPawns(const PlyRecord& r, int side) {
  const Bitboard own = Men(r, PAWN, side), their = Men(r, PAWN, side ^ 1);
  Bitboard passed = 0;
  for (Bitboard set = own; set;) {
    const int s = PopLowest(set);
    const Bitboard ahead = side == WHITE ? AheadOnFile<WHITE>(s) : AheadOnFile<BLACK>(s);
    if (!(own & ahead) && !(their & FrontSpan[side][s])) passed |= Bit(s);
  }
  return passed;
}

Bitboard Ahead(int side, int square) {
  return side == WHITE ? AheadOnFile<WHITE>(square) : AheadOnFile<BLACK>(square);
}
Bitboard Behind(int side, int square) {
  return side == WHITE ? BehindOnFile<WHITE>(square) : BehindOnFile<BLACK>(square);
}

// Bishop and rook pawns: a drawish value for the side with the bishop.
std::int32_t Drawish(EvalScratch* scratch, std::int32_t value, int strong, const char* rule) {
  SetScale(scratch, strong, 56);
  SetCap(scratch, strong, 768);
  return Adjusted(scratch, value - Sign(strong) * 448, rule);
}

// The dark squares (a1 is one) as a set.
constexpr Bitboard DARK_SQUARE_SET = [] {
  Bitboard set = 0;
  for (int s = 0; s < 64; ++s)
    if (IsDarkSquare(s)) set |= Bitboard{1} << s;
  return set;
}();
// Opposite bishops: the weight of each file and square colour on which a side has a pawn.
constexpr int OPPOSITE_BISHOP_PAWN_WEIGHT = 32;

}  // namespace

std::int32_t RookPawnAndBishop(PlyRecord* record, std::int32_t value, int strong, std::uint8_t pawns,
                               EvalScratch* scratch) {
  const PlyRecord& r = *record;
  if (strong == WHITE ? RecognizeBishopFortress(record, pawns) : RecognizeBishopFortressBlack(record, pawns))
    return Draw(record, scratch, "KB v K: bishop fortress");
  const int weak = strong ^ 1;
  const Bitboard own = Men(r, PAWN, strong), their = Men(r, PAWN, weak);
  const bool aFile = !(own & ~FILE_A), hFile = !(own & ~H_FILE);
  const int bishop = LowestSquare(Men(r, BISHOP, strong));
  // The promotion corner in the stronger side's view and on the board.
  const int corner = Relative(strong, aFile ? A8 : 63);
  if ((aFile || hFile) && IsDarkSquare(bishop) != IsDarkSquare(corner)) {
    if (hFile) record->volatility = 32;
    const int weakKing = KingOf(r, weak);
    const int cornerZone = aFile ? A7 : 54;  // a7 or g7: the four squares a7-b8 or g7-h8
    const Bitboard zone = (Bitboard{3} << cornerZone) | (Bitboard{3} << (cornerZone + 8));
    if (!their && ((zone >> Relative(strong, weakKing)) & 1))
      return Draw(record, scratch, "KB v K: rook pawn, the king in the corner");
    const Bitboard onFile = own & FileMask(aFile ? 0 : 7);
    const int front = strong == WHITE ? 63 - std::countl_zero(onFile) : std::countr_zero(onFile);
    const int moves = MovesToPromote[Relative(strong, front) & 7];
    const int kingDistance = Distance(weakKing, corner) - ((r.side & 1) == weak ? 1 : 0);
    const bool passed = !(their & FrontSpan[strong][front]);
    if (!passed && std::popcount(their) >= 2) return Drawish(scratch, value, strong, "KB v K: rook pawn held by pawns");
    if (!passed && std::popcount(their) == 1) {
      const int theirPawn = LowestSquare(their);
      if ((theirPawn >> 3) == (front >> 3) && (Relative(strong, theirPawn) & 7) == 3) {
        if (kingDistance < moves - 1 + Distance(KingOf(r, strong), theirPawn))
          return Drawish(scratch, value, strong, "KB v K: rook pawn, the king reaches the corner");
        return value;
      }
    }
    if (moves < kingDistance) return value;
    // The squares the defending king reaches first, the bishop's diagonals barred to it.
    KingReach reach[2];
    ComputeKingReach(r, weak, BishopAttacks(r, bishop), &reach[weak]);
    ComputeKingReach(r, strong, 0, &reach[strong]);
    if (KingTerritory(reach[weak], reach[strong], (r.side & 1) == weak) & Bit(corner))
      return Drawish(scratch, value, strong, "KB v K: rook pawn, the corner is the king's");
    return value;
  }
  if ((r.side & 1) == weak && StalematedWithKingAndPawns(r)) return Final(scratch, 0, "KB v K: stalemate");
  return value;
}

std::int32_t BishopsWithPawns(PlyRecord* record, std::int32_t value, std::uint8_t pawns, EvalScratch* scratch) {
  const PlyRecord& r = *record;
  const int count[2] = {PawnsOf(pawns, WHITE), PawnsOf(pawns, BLACK)};
  const bool bishopDark[2] = {IsDarkSquare(LowestSquare(Men(r, BISHOP, WHITE))),
                              IsDarkSquare(LowestSquare(Men(r, BISHOP, BLACK)))};
  if (count[WHITE] + count[BLACK] == 1) {
    // The defending king in front of the pawn on a square the attacking bishop never reaches.
    const int side = count[WHITE] ? WHITE : BLACK;
    const int king = KingOf(r, side ^ 1);
    if ((Ahead(side, LowestSquare(Men(r, PAWN, side))) & Bit(king)) && IsDarkSquare(king) != bishopDark[side])
      return Draw(record, scratch, "KB v KB: the king blocks the pawn");
  }
  if (bishopDark[WHITE] == bishopDark[BLACK]) return value;
  if (count[WHITE] + count[BLACK] == 1) return Draw(record, scratch, "KB v KB: opposite bishops, one pawn");
  for (int side : {WHITE, BLACK}) {
    SetScale(scratch, side, 20);
    SetCap(scratch, side, 288);
  }
  if (count[WHITE] != count[BLACK]) {
    // The side with more pawns wants them off its bishop's colour, where pawns and bishop cover
    // both colours; the side with fewer wants them on it, where its bishop guards them.
    const int more = count[WHITE] > count[BLACK] ? WHITE : BLACK;
    for (int side : {WHITE, BLACK}) {
      const Bitboard own = Men(r, PAWN, side);
      const Bitboard bishopColour = bishopDark[side] ? DARK_SQUARE_SET : ~DARK_SQUARE_SET;
      const int offMinusOn = FileCount(own & ~bishopColour) - FileCount(own & bishopColour);
      value += Sign(side) * (side == more ? 1 : -1) * OPPOSITE_BISHOP_PAWN_WEIGHT * offMinusOn;
    }
  }
  // Two or more pawns against none: the defending bishop may hold them all.
  if ((count[WHITE] >= 2 && !count[BLACK] && RecognizeOppositeBishops(record, pawns)) ||
      (count[BLACK] >= 2 && !count[WHITE] && RecognizeOppositeBishopsBlack(record, pawns)))
    return Draw(record, scratch, "KB v KB: opposite bishops hold the pawns");
  return Adjusted(scratch, value, "KB v KB: opposite bishops");
}

std::int32_t RooksWithPawns(PlyRecord* record, std::int32_t value, std::uint8_t pawns, EvalScratch* scratch) {
  const PlyRecord& r = *record;
  const int total = PawnsOf(pawns, WHITE) + PawnsOf(pawns, BLACK);
  if (total == 1) {
    // Acts only with the pawn's side to move.
    const int side = PawnsOf(pawns, WHITE) ? WHITE : BLACK;
    const std::int32_t answer = BitbaseProcedure(record, value, side, BitbaseEnding::KRPKR, scratch);
    if (answer != NOT_ACTED) return answer;
  }
  const Bitboard passed[2] = {PassedPawns(r, WHITE), PassedPawns(r, BLACK)};
  if (FileCount(passed[WHITE]) >= 2 && !passed[BLACK]) {
    value += 384;
  } else if (FileCount(passed[BLACK]) >= 2 && !passed[WHITE]) {
    value -= 384;
  } else {
    SetScale(scratch, WHITE, 16);
    SetScale(scratch, BLACK, 16);
  }
  // Per passed pawn; PassedPawnWeight is the evaluation's per-square weight of a passer in the
  // rook endings.
  for (int side : {WHITE, BLACK}) {
    const int sign = Sign(side), enemy = side ^ 1;
    const Bitboard rook = Men(r, ROOK, side), theirRook = Men(r, ROOK, enemy);
    for (Bitboard set = passed[side]; set;) {
      const int pawn = PopLowest(set);
      const Bitboard file = FileMask(pawn >> 3), ahead = Ahead(side, pawn);
      if (ahead & Bit(KingOf(r, enemy))) value -= sign * 56;
      if (rook & file) {
        value += sign * 80;
        if ((rook & ahead) && total > 1) {
          const int relativePawn = Relative(side, pawn);
          value -= sign * (80 + 8 * PassedPawnWeight[relativePawn]);
          if ((Relative(side, LowestSquare(rook)) & 7) == 7 && (relativePawn & 7) == 6) value -= sign * 208;
        }
      }
      if (theirRook & Behind(side, pawn)) value -= sign * 80;
    }
  }
  if (total == 1) {
    // In the pawn's side's view, files mirrored so that the defending king stands on or to the
    // h-side of the pawn's file.
    const int side = PawnsOf(pawns, WHITE) ? WHITE : BLACK, defender = side ^ 1, sign = Sign(side);
    ComputeAttackMaps(record, &scratch->handlerMaps);
    const int pawn = LowestSquare(Men(r, PAWN, side)), king = KingOf(r, defender);
    const Bitboard guarded = (Bit(king) | KingTargets[king]) & Ahead(side, pawn) & ~scratch->handlerMaps.attacks[side];
    if (guarded) {
      SetScale(scratch, side, 24);
      SetCap(scratch, side, 384);
      return Adjusted(scratch, value - sign * 64, "KRP v KR: the king guards the path");
    }
    int pawnSquare = Relative(side, pawn), defendingKing = Relative(side, king);
    int rook = Relative(side, LowestSquare(Men(r, ROOK, side))), ownKing = Relative(side, KingOf(r, side));
    if ((defendingKing >> 3) < (pawnSquare >> 3)) {
      pawnSquare ^= 56, defendingKing ^= 56, rook ^= 56, ownKing ^= 56;
    }
    const int pawnFile = pawnSquare >> 3, kingFile = defendingKing >> 3, rookFile = rook >> 3;
    const int ownKingFiles = (ownKing >> 3) > pawnFile ? (ownKing >> 3) - pawnFile : pawnFile - (ownKing >> 3);
    if (kingFile == pawnFile && (defendingKing & 7) > (pawnSquare & 7)) return Adjusted(scratch, value, "KRP v KR");
    if (rookFile > pawnFile && rookFile < kingFile && ownKingFiles <= 2)
      return Adjusted(scratch, value + sign * 224, "KRP v KR: the rook cuts the king off");
    if ((rook & 7) > (defendingKing & 7) && (rook & 7) < 7)
      return Adjusted(scratch, value + sign * 128, "KRP v KR: the rook above the king");
  }
  return Adjusted(scratch, value, "KR v KR with pawns");
}

std::int32_t QueensWithPawns(PlyRecord* record, std::int32_t value, std::uint8_t pawns, EvalScratch* scratch) {
  const PlyRecord& r = *record;
  if (PawnsOf(pawns, WHITE) + PawnsOf(pawns, BLACK) == 1) {
    const int side = PawnsOf(pawns, WHITE) ? WHITE : BLACK;
    const std::int32_t answer = BitbaseProcedure(record, value, side, BitbaseEnding::KQPKQ, scratch);
    if (answer != NOT_ACTED) return answer;
  }
  ComputeAttackMaps(record, &scratch->handlerMaps);
  // A passer whose whole way is held by its own side.
  for (int side : {WHITE, BLACK})
    for (Bitboard set = PassedPawns(r, side); set;)
      if (!(Ahead(side, PopLowest(set)) & ~scratch->handlerMaps.attacks[side])) value += Sign(side) * 512;
  return Adjusted(scratch, value, "KQ v KQ with pawns");
}

}  // namespace zeltomax::endgame
