// Phase 0 of the endgame handlers: king and pawn endings. One pawn is decided by the KPK
// table with a one-ply look-ahead for the defender; two pawns blocking each other by their own
// table with the same look-ahead; everything else by the rook-file rule, a few fixed drawn
// patterns and the pawn race.

#include <algorithm>
#include <bit>

#include "nativeengine/attacks.h"
#include "nativeengine/bitbase.h"
#include "nativeengine/endgame_rules.h"
#include "nativeengine/engine_tables.h"
#include "nativeengine/eval_helpers.h"
#include "nativeengine/eval_tables.h"

namespace zeltomax::endgame {

using eval_detail::AheadOnFile;
using eval_detail::Bit;
using eval_detail::FillForward;
using eval_detail::Forward;
using eval_detail::PawnAttackSet;
using eval_detail::PawnDoubleAttackSet;

namespace {

constexpr int A6 = 5, A7 = 6, A8 = 7, B6 = 13, B7 = 14, B8 = 15, C7 = 22, C8 = 23, A5 = 4;
constexpr Bitboard FILE_B = FileMask(1);

// A set with its ranks mirrored (each file's byte bit-reversed): black's men seen as white's.
constexpr Bitboard MirrorRanks(Bitboard b) {
  b = ((b >> 1) & 0x5555555555555555ULL) | ((b & 0x5555555555555555ULL) << 1);
  b = ((b >> 2) & 0x3333333333333333ULL) | ((b & 0x3333333333333333ULL) << 2);
  return ((b >> 4) & 0x0f0f0f0f0f0f0f0fULL) | ((b & 0x0f0f0f0f0f0f0f0fULL) << 4);
}
Bitboard RelativeSet(int side, Bitboard b) { return side == WHITE ? b : MirrorRanks(b); }
// A set with its files mirrored (a-file and h-file exchanged).
constexpr Bitboard MirrorFiles(Bitboard b) { return __builtin_bswap64(b); }

// The probes' numbering of a square seen from `side`.
std::uint32_t ProbeSquare(int side, int square) {
  return BitbaseSquare(static_cast<std::uint32_t>(Relative(side, square)));
}

// ---- KPK.

// The defender's king moves: not next to the other king, not onto a square the pawn attacks.
Bitboard DefenderMoves(int defender, int attacker, int pawn) {
  return KingTargets[defender] & ~KingTargets[attacker] & ~PawnAttackSet<WHITE>(Bit(pawn));
}

std::int32_t KingAndPawn(PlyRecord* record, int pawnSide, EvalScratch* scratch) {
  const PlyRecord& r = *record;
  const int defenderSide = pawnSide ^ 1;
  // In the pawn's side's view.
  const int pawn = Relative(pawnSide, LowestSquare(Men(r, PAWN, pawnSide)));
  const int attacker = Relative(pawnSide, KingOf(r, pawnSide)), defender = Relative(pawnSide, KingOf(r, defenderSide));
  const std::int32_t won = Sign(pawnSide) * (1280 + 64 * ((pawn & 7) - 1));
  const auto kpk = [&](int defendingKing) {
    return KpkWon(BitbaseSquare(pawn), BitbaseSquare(attacker), BitbaseSquare(defendingKing)) != 0;
  };
  if ((r.side & 1) == pawnSide)
    return kpk(defender) ? Final(scratch, won, "KP v K: won") : Final(scratch, 0, "KP v K: drawn");
  // The defender to move: drawn when one of its moves reaches a drawn position, when it can take
  // the pawn (the pawn is undefended, or the move would be barred), or when it has no move.
  const Bitboard moves = DefenderMoves(defender, attacker, pawn);
  if (!moves || (moves & Bit(pawn))) return Final(scratch, 0, "KP v K: drawn");
  for (Bitboard set = moves; set;)
    if (!kpk(PopLowest(set))) return Final(scratch, 0, "KP v K: drawn");
  return Final(scratch, won, "KP v K: won");
}

// ---- King and pawn against king and pawn, the pawns blocking each other.

// The blocked pawn's side, to move, wins (its king on `ownKing`).
bool BlockedWon(const PlyRecord& r, int side, int ownKing, int otherKing) {
  return BlockedPawnsWon(ProbeSquare(side, LowestSquare(Men(r, PAWN, side))), ProbeSquare(side, ownKing),
                         ProbeSquare(side, otherKing)) != 0;
}

std::int32_t BlockedPawns(PlyRecord* record, EvalScratch* scratch) {
  const PlyRecord& r = *record;
  const int mover = r.side & 1, other = mover ^ 1;
  const int moverKing = KingOf(r, mover), otherKing = KingOf(r, other);
  if (BlockedWon(r, mover, moverKing, otherKing))
    return Adjusted(scratch, Sign(mover) * 1216, "KP v KP blocked: won by the side to move");
  // The other side wins only when every move of the side to move loses. The pawns cannot move,
  // so the moves are king moves; taking the other pawn leaves a king and pawn against a king,
  // which the other side cannot win; no move at all is stalemate.
  const Bitboard otherPawn = Men(r, PAWN, other);
  const Bitboard moves = KingTargets[moverKing] & ~KingTargets[otherKing] & ~Men(r, PAWN, mover) &
                         ~(other == WHITE ? PawnAttackSet<WHITE>(otherPawn) : PawnAttackSet<BLACK>(otherPawn));
  if (!moves || (moves & otherPawn)) return Draw(record, scratch, "KP v KP blocked: draw");
  for (Bitboard set = moves; set;)
    if (!BlockedWon(r, other, otherKing, PopLowest(set))) return Draw(record, scratch, "KP v KP blocked: draw");
  return Adjusted(scratch, Sign(other) * 1216, "KP v KP blocked: won by the side not to move");
}

// ---- Other pawn structures.

// The pawns' endgame piece-square values (material included), white's view, a further pawn of
// a side on one file counting 50 less.
int PawnEndgameBalance(const PlyRecord& r) {
  int balance = 0;
  for (int side : {WHITE, BLACK}) {
    const PieceCode code = PAWN | side;
    for (Bitboard set = r.pieces[code]; set;) balance += PieceSquareTable[code][PopLowest(set)].endgame;
    for (int file = 0; file < 8; ++file) {
      const int onFile = std::popcount(r.pieces[code] & FileMask(file));
      if (onFile > 1) balance -= Sign(side) * 50 * (onFile - 1);
    }
  }
  return balance;
}

// (1) All of a side's pawns on a rook file with the enemy king in front in the corner.
bool RookFileHeld(const PlyRecord& r, int side) {
  const Bitboard pawns = RelativeSet(side, Men(r, PAWN, side));
  const int king = Relative(side, KingOf(r, side ^ 1));
  if (!pawns) return false;
  constexpr Bitboard A_CORNER = (Bitboard{1} << A7) | (Bitboard{1} << A8) | (Bitboard{1} << B7) | (Bitboard{1} << B8);
  constexpr Bitboard H_CORNER = MirrorFiles(A_CORNER);
  if (!(pawns & ~FILE_A)) return (A_CORNER >> king) & 1;
  if (!(pawns & ~FileMask(7))) return (H_CORNER >> king) & 1;
  return false;
}

// (2) The fixed drawn patterns, for `side` attacking, files mirrored or not.
bool DrawnPattern(const PlyRecord& r, int side, bool mirrorFiles) {
  const auto view = [&](Bitboard b) {
    b = RelativeSet(side, b);
    return mirrorFiles ? MirrorFiles(b) : b;
  };
  const auto square = [&](int s) { return mirrorFiles ? Relative(side, s) ^ 56 : Relative(side, s); };
  const Bitboard own = view(Men(r, PAWN, side)), their = view(Men(r, PAWN, side ^ 1));
  const int king = square(KingOf(r, side)), theirKing = square(KingOf(r, side ^ 1));
  const auto on = [](int s, std::initializer_list<int> squares) {
    return std::find(squares.begin(), squares.end(), s) != squares.end();
  };
  // a5 and b6 against a6, the king in the corner.
  if (own == (Bit(A5) | Bit(B6)) && their == Bit(A6) && on(theirKing, {A7, A8, B7, B8})) return true;
  // a6 and one b-pawn against a7, the king on a8, b8, c7 or c8.
  if (their == Bit(A7) && on(theirKing, {A8, B8, C7, C8}) && (own & FILE_A) == Bit(A6) &&
      std::popcount(own & FILE_B) == 1 && !(own & ~(FILE_A | FILE_B)))
    return true;
  // a-pawns below a7 and b6 against b7, the king on a8, b8 or c8 and the attacking king not on a8.
  constexpr Bitboard A_BELOW_7 = FILE_A & ~((Bitboard{1} << A7) | (Bitboard{1} << A8));
  if (their == Bit(B7) && (own & Bit(B6)) && (own & A_BELOW_7) && !(own & ~(A_BELOW_7 | Bit(B6))) &&
      on(theirKing, {A8, B8, C8}) && king != A8)
    return true;
  return false;
}

// (3) One side's part of the race, in its own view (its pawns running up the board).
struct RaceSide {
  int score = 0;        // small units, this side's view
  int best = 0;         // best race value of an unstoppable passer, 0 for none
  bool bestCovered = false;
  Bitboard safeSpan = 0;
};

// The reach maps of a king seen from `side`.
KingReach RelativeReach(const KingReach& reach, int side) {
  KingReach view;
  for (int n = 0; n <= REACH_MOVES; ++n) view.within[n] = RelativeSet(side, reach.within[n]);
  return view;
}

RaceSide RaceOf(const PlyRecord& r, int side, const KingReach (&reach)[2], EvalScratch* scratch) {
  const int enemy = side ^ 1;
  const bool toMove = (r.side & 1) == side;
  const Bitboard own = RelativeSet(side, Men(r, PAWN, side)), their = RelativeSet(side, Men(r, PAWN, enemy));
  const int king = Relative(side, KingOf(r, side)), theirKing = Relative(side, KingOf(r, enemy));
  const KingReach ownReach = RelativeReach(reach[side], side), theirReach = RelativeReach(reach[enemy], side);
  const Bitboard theirTerritory = KingTerritory(theirReach, ownReach, !toMove);
  const Bitboard ownAttacks = PawnAttackSet<WHITE>(own), theirAttacks = PawnAttackSet<BLACK>(their);

  RaceSide race;
  // Safe-advance spans: from each frontmost pawn, steps onto squares the enemy pawns do not win.
  const Bitboard unsafe = (theirAttacks & ~ownAttacks) |
                          (PawnDoubleAttackSet<BLACK>(their) & ~PawnDoubleAttackSet<WHITE>(own)) | their;
  Bitboard safe = own & ~FillForward<WHITE>(Forward<WHITE>(own));
  for (int step = 0; step < 6; ++step) safe |= Forward<WHITE>(safe) & ~unsafe;
  race.safeSpan = safe;
  race.score = std::popcount(safe);
  for (int file = 0; file < 8; ++file) {
    const Bitboard span = safe & FileMask(file);
    if ((span & RankMask(2)) && (span & RankMask(3))) ++race.score;
  }

  for (int file = 0; file < 8; ++file) {
    const Bitboard onFile = own & FileMask(file);
    if (!onFile) continue;
    const int pawn = 63 - std::countl_zero(onFile), next = pawn + 1;
    race.score += 4;
    if (!(their & FrontSpan[WHITE][pawn])) {
      race.score += 12;
      const int moves = MovesToPromote[pawn & 7] + (toMove ? 0 : 1);
      const int promotion = file * 8 + 7;
      if (theirReach.within[std::min(moves, REACH_MOVES)] & Bit(promotion)) {
        if (ownAttacks & (Bit(pawn) | Bit(next))) {
          // A protected passer the king must watch: the enemy's advantage counts for less.
          race.score += 6;
          SetScale(scratch, enemy, 32);
          scratch->recordScale.cap[enemy] += Sign(enemy) * 256;
        } else if (theirTerritory & Bit(pawn)) {
          // The enemy king reaches the pawn first, unless the own king guards its next square by then.
          int arrival = 0;
          while (!(theirReach.within[arrival] & Bit(pawn))) ++arrival;
          if (!(KingStep(ownReach.within[arrival]) & Bit(next)))
            race.score += -30 + 2 * Distance(theirKing, pawn) - PassedPawnWeight[pawn];
        }
      } else {
        // Unstoppable: the fewer plies to promote, the better.
        int value = 50 - (2 * moves - (toMove ? 0 : 1));
        const bool covered = ((Bit(king) | KingTargets[king]) & AheadOnFile<WHITE>(pawn)) != 0;
        if (covered) ++value;
        if (value > race.best) {
          race.best = value;
          race.bestCovered = covered;
        }
      }
    } else if ((theirTerritory & Bit(pawn)) && !(ownAttacks & Bit(pawn))) {
      race.score += -16 + 2 * Distance(theirKing, pawn);
    } else if (safe & FileMask(file) & (RankMask(6) | RankMask(7))) {
      // A candidate with a safe way to the seventh: the kings' distances to its sixth-rank square.
      const int sixth = file * 8 + 5;
      race.score += 7 + 2 * Distance(theirKing, sixth) - Distance(king, sixth);
    }
  }
  return race;
}

std::int32_t PawnStructures(PlyRecord* record, std::int32_t value, EvalScratch* scratch) {
  const PlyRecord& r = *record;
  // (1) The rook-file rule: the pawns are worth nothing while the king holds the corner.
  const bool held[2] = {RookFileHeld(r, WHITE), RookFileHeld(r, BLACK)};
  if (held[WHITE] || held[BLACK]) {
    value -= PawnEndgameBalance(r);
    for (int side : {WHITE, BLACK})
      if (held[side]) SetScale(scratch, side, 48);
  }
  // (2) The fixed drawn patterns.
  for (int side : {WHITE, BLACK})
    for (bool mirror : {false, true})
      if (DrawnPattern(r, side, mirror)) return Draw(record, scratch, "pawn ending: drawn pattern");
  // (3) The race.
  KingReach reach[2];
  ComputeKingReach(r, WHITE, 0, &reach[WHITE]);
  ComputeKingReach(r, BLACK, 0, &reach[BLACK]);
  const RaceSide white = RaceOf(r, WHITE, reach, scratch), black = RaceOf(r, BLACK, reach, scratch);
  int score = white.score - black.score;
  const int lead = white.best - black.best;
  if (lead > 1) score += 4 * white.best;
  else if (lead == 1) score += 8 + (white.bestCovered ? 4 * white.best : 0);
  else if (lead == -1) score -= 8 + (black.bestCovered ? 4 * black.best : 0);
  else if (lead < -1) score -= 4 * black.best;
  else if (!white.best && !black.best) {
    // Pawns on one wing and a free way to promote on the other.
    const auto wings = [](const PlyRecord& rec, int side, Bitboard span) {
      const Bitboard own = RelativeSet(side, Men(rec, PAWN, side)), last = span & RankMask(7);
      const Bitboard queenSide = FileMask(0) | FileMask(1), kingSide = FileMask(6) | FileMask(7);
      return ((own & queenSide) && (last & kingSide)) || ((own & kingSide) && (last & queenSide));
    };
    if (wings(r, WHITE, white.safeSpan)) score += 32;
    if (wings(r, BLACK, black.safeSpan)) score -= 32;
  }
  // A lone rook file against a bare king, with no passer running away: a draw.
  for (int side : {WHITE, BLACK}) {
    const Bitboard own = Men(r, PAWN, side);
    const bool rookFile = !(own & ~FILE_A) || !(own & ~FileMask(7));
    const RaceSide& race = side == WHITE ? white : black;
    if (own && !Men(r, PAWN, side ^ 1) && rookFile && !race.best) return Draw(record, scratch, "pawn ending: rook file");
  }
  // The race adds to the value as the rook-file rule left it, so that the pawns it wrote off
  // stay written off.
  return Final(scratch, value + 8 * score, "pawn ending: race");
}

}  // namespace

std::int32_t PawnEnding(PlyRecord* record, std::int32_t value, std::uint8_t pawns, EvalScratch* scratch) {
  const int white = PawnsOf(pawns, WHITE), black = PawnsOf(pawns, BLACK);
  if (white + black == 1) return KingAndPawn(record, white ? WHITE : BLACK, scratch);
  if (white == 1 && black == 1 &&
      Men(*record, PAWN, BLACK) == Men(*record, PAWN, WHITE) << 1)
    return BlockedPawns(record, scratch);
  return PawnStructures(record, value, scratch);
}

}  // namespace zeltomax::endgame
