/*
 * Computes the static value of a PlyRecord in stages, several of which can return early: material
 * from the signature's tables, an endgame handler for small material, and a lazy cut against the
 * parent's window; after those come pawn structure and the piece terms of both colours.
 * PieceTerms<Us> adds each colour's terms into one shared TermSink. It also hands attack maps to
 * the other colour through EvalScratch, so both colours' Run must finish before either
 * FilesAndSquares. The tapered sum is scaled, turned to the view of the side that made the last
 * move, and bounded. The check code is stored last on every path.
 */
#include "nativeengine/evaluation.h"

#include <algorithm>
#include <cstdlib>

#include "nativeengine/attacks.h"
#include "nativeengine/engine_tables.h"
#include "nativeengine/eval_helpers.h"
#include "nativeengine/eval_tables.h"
#include "nativeengine/pawn_structure.h"

namespace zeltomax {

using namespace eval_detail;

namespace {

// Squares by name in white's view (black reads them mirrored).
constexpr int A1 = 0, A2 = 1, A7 = 6, B1 = 8, C1 = 16, C2 = 17, C3 = 18, D2 = 25, D3 = 26, D4 = 27, D5 = 28;
// Squares count as file * 8 + rank (A2 is 1, B1 is 8), so below a rank is s & 7 and a file is s >>
// 3.
constexpr int B6 = 13, C7 = 22, E2 = 33, E3 = 34, F1 = 40, F7 = 46, G1 = 48, G6 = 53, H1 = 56, H2 = 57, H7 = 62;

// Rows of PinParams: the man pinned against (or screening) each king and each queen.
constexpr int PINS_ON_KING[2] = {0, 1};
// Both arrays are indexed by the colour whose king or queen is the target; Run passes [Us].
constexpr int PINS_ON_QUEEN[2] = {2, 3};

// What both colours' piece terms share.
struct PieceContext {
  // The position every term reads; scratch is written by each colour's Run and read by the other
  // colour's later steps.
  const PlyRecord& record;
  EvalScratch& scratch;
  // King squares by colour, already cut to 0..63 by the caller's & 63.
  int king[2];
};

// One colour's piece terms; both instances share one PieceContext and one TermSink, and every Add
// tells the sink the colour through Add<Us>.
template <int Us, bool Traced>
struct PieceTerms {
  static constexpr int Them = Us ^ 1;
  PieceContext& c;
  TermSink<Traced>& sink;

  void Add(EvalTerm term, int op, int eg) { sink.template Add<Us>(term, op, eg); }
  // The square is named in white's view and mapped by Relative<Us> for black, so C2 is the
  // c-pawn's home square for either colour.
  bool Has(Bitboard set, int whiteViewSquare) const { return (set & Bit(Relative<Us>(whiteViewSquare))) != 0; }
  Bitboard Own(PieceCode kind) const { return c.record.pieces[kind | Us]; }
  Bitboard Their(PieceCode kind) const { return c.record.pieces[kind | Them]; }

  // Men of either colour standing alone between a slider and `target` that cannot move along
  // that line score the PinParams row (the values are white's view already).
  void Pins(EvalTerm term, int target, int row, Bitboard lineSliders, Bitboard diagonalSliders) {
    const Bitboard occupied = c.record.occupied[LINE_FILE];
    // Each slider on the target's rook rays is a candidate. between & (between - 1) clears the
    // lowest bit, so it is nonzero when two or more men stand between; an empty between is a
    // direct line to the target. Either way no pin is scored.
    for (Bitboard set = lineSliders & RookRays[target]; set;) {
      const Bitboard between = BetweenSquares[target][PopLowest(set)] & occupied;
      if (!between || (between & (between - 1))) continue;
      const PieceCode man = c.record.board[LowestSquare(between)];
      // A rook or queen standing between is not scored on a rank or file; only pawn, knight and
      // bishop are.
      if (KindOf(man) == PAWN || KindOf(man) == KNIGHT || KindOf(man) == BISHOP)
        sink.template AddWhiteView<Us>(term, static_cast<std::uint32_t>(PinParams[row][man - 2]));
    }
    for (Bitboard set = diagonalSliders & BishopRays[target]; set;) {
      const Bitboard between = BetweenSquares[target][PopLowest(set)] & occupied;
      if (!between || (between & (between - 1))) continue;
      const PieceCode man = c.record.board[LowestSquare(between)];
      // The diagonal branch swaps bishop for rook in the list of men that score.
      if (KindOf(man) == PAWN || KindOf(man) == KNIGHT || KindOf(man) == ROOK)
        sink.template AddWhiteView<Us>(term, static_cast<std::uint32_t>(PinParams[row][man - 2]));
    }
  }

  // Walks knights, bishops, rooks and queens in that order and folds each piece's attacks into
  // map. count (pieces touching the enemy king zone) and weight feed the king attack. map ends as
  // this colour's attack set, which the other colour's FilesAndSquares reads.
  void Run() {
    const PlyRecord& r = c.record;
    EvalScratch& x = c.scratch;
    const Bitboard notOwn = ~r.pieces[Us];
    const Bitboard ownPawns = Own(PAWN), theirPawns = Their(PAWN), ownQueens = Own(QUEEN);
    const Bitboard zone = KingTargets[c.king[Them]];
    const int ownKing = c.king[Us], theirKing = c.king[Them];
    Bitboard map = x.pawnAttacks[Us];
    // Pawns count as one attacker when any pawn attack touches the zone, but they add no weight.
    int count = (map & zone) ? 1 : 0, weight = 0;

    for (Bitboard set = Own(KNIGHT); set;) {
      const int s = PopLowest(set), rank = s & 7;
      const Bitboard attacks = KnightTargets[s];
      map |= attacks;
      const Bitboard reach = attacks & notOwn;
      // Reach is taken apart above and below the knight's rank and the two FileCounts are summed;
      // a total of 3 adds 3 in the opening and 30 in the endgame.
      const int files = FileCount(reach & RanksAbove[rank]) + FileCount(reach & RanksBelow[rank]);
      Add(TERM_KNIGHT_MOBILITY, files, 10 * files);
      // Counts attacked squares that are also knight squares of the enemy king and are not covered
      // by enemy pawns.
      const int near = FileCount(attacks & ~x.pawnAttacks[Them] & KnightTargets[theirKing]);
      Add(TERM_KNIGHT_KING_REACH, 5 * near, near);
      if (x.pawnAttacks[Us] & Bit(s)) Add(TERM_KNIGHT_DEFENDED, 4, 1);
      if (attacks & zone) {
        // Weights by piece: knight 75, bishop 33, rook 40 (plus 30 near the king on an open file),
        // queen 42.
        weight += 75;
        ++count;
      }
      // The knight in front of its c-pawn while the d-pawns are locked.
      if (Relative<Us>(s) == C3 && Has(ownPawns, C2) && Has(ownPawns, D4) && Has(theirPawns, D5))
        Add(TERM_KNIGHT_BLOCKS_C_PAWN, -40, -40);
    }

    // Own colourBalance plus half the negated enemy one, with >> rounding toward minus infinity:
    // 10 and 5 give 10 + (-5 >> 1) = 10 - 3 = 7.
    const int balance = x.colourBalance[Us] + ((-x.colourBalance[Them]) >> 1);
    for (Bitboard set = Own(BISHOP); set;) {
      const int s = PopLowest(set), rank = s & 7, relative = Relative<Us>(s);
      // A bishop on a dark square in its own view takes the negated balance.
      Add(TERM_BISHOP_COLOUR, IsDarkSquare(relative) ? -balance : balance, IsDarkSquare(relative) ? -balance : balance);
      if (x.pawnAttacks[Us] & Bit(s)) Add(TERM_BISHOP_DEFENDED, 1, 0);
      const Bitboard attacks = BishopAttacks(r, s);
      map |= attacks;
      // Only forward squares count: ranks above the bishop for white, below it for black.
      const int files = FileCount(attacks & notOwn & (Us == WHITE ? RanksAbove[rank] : RanksBelow[rank]));
      Add(TERM_BISHOP_MOBILITY, 12 * files, 14 * files);
      if (attacks & zone) {
        weight += 33;
        ++count;
      }
      const Bitboard occupied = r.occupied[LINE_FILE];
      // A bishop still on c1 or f1, behind its own d- or e-pawn, when any man stands on the square
      // in front of that pawn.
      if ((relative == C1 && Has(ownPawns, D2) && Has(occupied, D3)) ||
          (relative == F1 && Has(ownPawns, E2) && Has(occupied, E3)))
        Add(TERM_BISHOP_BLOCKED, -80, -80);
      if (relative == A7 || relative == H7) {
        // Each enemy pawn on b6 and c7 (or g6 and f7) adds -128, so both together give -256.
        const int trappers = relative == A7 ? Has(theirPawns, B6) + Has(theirPawns, C7)
                                            : Has(theirPawns, G6) + Has(theirPawns, F7);
        Add(TERM_BISHOP_TRAPPED, -128 * trappers, -128 * trappers);
      }
    }

    for (Bitboard set = Own(ROOK); set;) {
      const int s = PopLowest(set), file = s >> 3, relative = Relative<Us>(s), kingRelative = Relative<Us>(ownKing);
      const Bitboard attacks = RookAttacks(r, s);
      map |= attacks;
      // A corner rook shut in by its own king on the same wing.
      const bool queenSide = (relative == A1 || relative == A2 || relative == B1) && (kingRelative == B1 || kingRelative == C1);
      const bool kingSide = (relative == G1 || relative == H1 || relative == H2) && (kingRelative == F1 || kingRelative == G1);
      if (queenSide || kingSide) {
        // An own pawn on the rook's file in relative ranks 1 to 3 doubles the -50.
        const int times = (ownPawns & FileMask(file) & RelativeRanks<Us>(1, 3)) ? 2 : 1;
        Add(TERM_ROOK_HEMMED, -50 * times, -50 * times);
      }
      const int squares = Count(attacks & notOwn);
      Add(TERM_ROOK_MOBILITY, 7 * squares, 6 * squares);
      // RelativeRank 6 is the seventh rank and 7 the eighth. The extra (0, 70) goes to each rook
      // that another own rook joins on that rank.
      if (RelativeRank<Us>(s) == 6) {
        if (RelativeRank<Us>(theirKing) == 7) {
          Add(TERM_ROOK_SEVENTH, 20, 82);
          if (Own(ROOK) & RelativeRankMask<Us>(6) & ~Bit(s)) Add(TERM_ROOK_SEVENTH, 0, 70);
        } else if (theirPawns & RelativeRankMask<Us>(6)) {
          Add(TERM_ROOK_SEVENTH, 5, 20);
        }
      }
      const Bitboard ahead = AheadOnFile<Us>(s);
      const Bitboard ownAhead = ownPawns & ahead, theirAhead = theirPawns & ahead;
      // Only a file that no unchallenged own pawn closes gives the file terms and the attack along it.
      bool openFile = false;
      // With no own pawn ahead the file is half-open and gives (5, 19). An own pawn behind takes
      // off (1, 8), and no enemy pawn ahead either adds (64, 13).
      if (!ownAhead) {
        Add(TERM_ROOK_FILE, 5, 19);
        if (ownPawns & BehindOnFile<Us>(s)) Add(TERM_ROOK_FILE, -1, -8);
        if (!theirAhead) Add(TERM_ROOK_FILE, 64, 13);
        openFile = true;
      } else if (!(ownAhead & ~x.pawnAttacks[Them]) && !(theirAhead & x.pawnAttacks[Us])) {
        Add(TERM_ROOK_FILE, 3, 10);
        if (!theirAhead) Add(TERM_ROOK_FILE, 40, 10);
        openFile = true;
      }
      // Needs an own queen and a file at most one away from the enemy king's file. The attacker
      // count and the 30 weight come only when no enemy pawn stands ahead.
      if (openFile && ownQueens && std::abs(file - (theirKing >> 3)) <= 1) {
        Add(TERM_ROOK_KING_FILE, 10, 0);
        if (!theirAhead) {
          ++count;
          weight += 30;
        }
      }
      if (attacks & zone) {
        weight += 40;
        ++count;
      }
    }

    // A queen of theirs attacked by now is one file less of the penalty.
    const int queenFiles = FileCount(Their(QUEEN) & map);
    // With no enemy queen attacked this is -40 in both phases; a FileCount of 1 makes it -35.
    Add(TERM_ENEMY_QUEEN_FILES, -5 * (8 - queenFiles), -5 * (8 - queenFiles));
    // Enemy pawns that their own pawns do not guard and that this side's pawns and pieces already
    // attack score in the opening only.
    Add(TERM_WEAK_PAWN_TARGETS, 2 * FileCount(theirPawns & ~x.pawnAttacks[Them] & map), 0);
    // Kept before the queens join map; FilesAndSquares uses it to ask for a second attacker beside
    // the last queen.
    x.attacksBeforeQueens[Us] = map;

    // -1 means no queen seen yet; lastQueenAttacks stays 0 when the side has none.
    x.lastQueen[Us] = -1;
    x.lastQueenAttacks[Us] = 0;
    for (Bitboard set = ownQueens; set;) {
      const int s = PopLowest(set);
      Pins(TERM_QUEEN_PINS, s, PINS_ON_QUEEN[Us], Their(ROOK), Their(BISHOP));
      const Bitboard attacks = RookAttacks(r, s) | BishopAttacks(r, s);
      map |= attacks;
      if (attacks & zone) {
        weight += 42;
        ++count;
      }
      if (attacks & KingTargets[ownKing]) Add(TERM_QUEEN_NEAR_KING, 9, 3);
      const int squares = Count(attacks & notOwn);
      Add(TERM_QUEEN_MOBILITY, 4 * squares, 3 * squares);
      const bool seventh = RelativeRank<Us>(s) == 6;
      if (seventh && RelativeRank<Us>(theirKing) == 7) {
        Add(TERM_QUEEN_RANK_FILE, 10, 60);
      } else if (seventh && (theirPawns & RelativeRankMask<Us>(6))) {
        Add(TERM_QUEEN_RANK_FILE, 5, 30);
      } else if (!(ownPawns & AheadOnFile<Us>(s))) {
        Add(TERM_QUEEN_RANK_FILE, 1, 1);
        if (!(theirPawns & AheadOnFile<Us>(s))) Add(TERM_QUEEN_RANK_FILE, 0, 1);
      }
      // The last queen in the side's own square order (ranks mirrored for black).
      if (x.lastQueen[Us] < 0 || Relative<Us>(s) > Relative<Us>(x.lastQueen[Us])) {
        x.lastQueen[Us] = static_cast<std::int8_t>(s);
        x.lastQueenAttacks[Us] = attacks;
      }
    }
    if (ownQueens) {
      // Shelter and king attack score only while this side has a queen, and the enemy king's
      // shelter from the pawn structure is subtracted.
      Add(TERM_KING_SHELTER, -x.shelter[Them], 0);
      // The count, capped at KING_ATTACK_COUNT_MAX, picks a multiplier for the weight, and >> 5
      // divides by 32: a multiplier of 64 with weight 150 gives 300.
      Add(TERM_KING_ATTACK, (KingAttackScale[std::min(count, KING_ATTACK_COUNT_MAX)] * weight) >> 5, 0);
    }
    // These fields are not split by colour, so after both Runs they hold black's values; the trace
    // keeps each colour's.
    x.kingAttackers = count;
    x.kingAttackWeight = weight;
    if constexpr (Traced) {
      sink.trace->kingAttackers[Us] = count;
      sink.trace->kingAttackWeight[Us] = weight;
    }
    x.attacksWithoutKing[Us] = map;
    // attacks adds the king's own squares; attacksWithoutKing leaves them out for the enemy's
    // queen-zone test.
    x.attacks[Us] = map | KingTargets[ownKing];
    // Lone men on a line between this king and an enemy rook or queen, or on a diagonal to an
    // enemy bishop or queen.
    Pins(TERM_KING_PINS, ownKing, PINS_ON_KING[Us], Their(ROOK) | Their(QUEEN), Their(BISHOP) | Their(QUEEN));
  }

  // Step 7: passers' free paths, minor pieces behind pawns, the queen at the king, pawns
  // standing still, and space.
  void FilesAndSquares() {
    const PlyRecord& r = c.record;
    const EvalScratch& x = c.scratch;
    const Bitboard ownPawns = Own(PAWN);
    // Squares the enemy attacks and this side does not. It needs both colours' attacks, so it is
    // valid only after both Runs.
    const Bitboard enemyControl = x.attacks[Them] & ~x.attacks[Us];
    for (Bitboard set = x.passedPawns & ownPawns; set;) {
      const int s = PopLowest(set), rank = s & 7;
      const Bitboard ahead = AheadOnFile<Us>(s);
      // Three rank-indexed bonuses, each independent: no own man on the path, no enemy man on it,
      // no enemy-controlled square on it. Only their endgame halves are used.
      if (!(r.pieces[Us] & ahead)) Add(TERM_PASSER_FREE_PATH, 0, UnpackEndgame(FreePathBonus[0][Us][rank]));
      if (!(r.pieces[Them] & ahead)) Add(TERM_PASSER_FREE_PATH, 0, UnpackEndgame(FreePathBonus[1][Us][rank]));
      if (!(ahead & enemyControl)) Add(TERM_PASSER_FREE_PATH, 0, UnpackEndgame(FreePathBonus[2][Us][rank]));
    }
    const Bitboard minors = Own(KNIGHT) | Own(BISHOP);
    // Own pawns on the square Forward<Us> gives from a knight or bishop, counted in relative ranks
    // 2 to 5.
    Add(TERM_MINOR_BEHIND_PAWN, 4 * FileCount(Forward<Us>(minors) & ownPawns & RelativeRanks<Us>(2, 5)), 0);
    if (Own(QUEEN)) {
      // King-zone squares that the last queen and an earlier piece or pawn both attack, and that
      // no enemy man other than the king covers.
      const Bitboard targets = KingTargets[c.king[Them]] & x.lastQueenAttacks[Us] & x.attacksBeforeQueens[Us] &
                               ~x.attacksWithoutKing[Them];
      Add(TERM_QUEEN_KING_ZONE, 8 * FileCount(targets), 0);
    }
    // Own pawns whose square in front is occupied by any man, -6 and -18 each.
    const int stopped = Count(Forward<Us>(ownPawns) & r.occupied[LINE_FILE]);
    Add(TERM_PAWN_FRONT_BLOCKED, -6 * stopped, -18 * stopped);
    // Squares in relative ranks 0 to 4 that hold no own pawn, are not attacked by enemy pawns and
    // are not under enemy control; each is worth 2 in both phases.
    const int space = Count(RelativeRanks<Us>(0, 4) & ~ownPawns & ~x.pawnAttacks[Them] & ~enemyControl);
    Add(TERM_SPACE, 2 * space, 2 * space);
  }
};

// The signature's material index holds one queen and two of each other piece per side; more
// (after promotions) would alias into another material's entry, a second white queen reading
// as a black one. Such counts read as the top of their range instead.
int MaterialIndex(std::uint64_t signature) {
  const std::uint32_t counts = SignaturePieceCounts(signature);
  // Per nibble, bit 0 of threeOrMore is set when the count is 3 or more (bit 2 or 3 set, or bits 0
  // and 1 both), and bit 0 of twoOrMore when it is 2 or more. Shifts of at most 3 keep each test
  // inside its own nibble.
  const std::uint32_t threeOrMore = (counts >> 2) | (counts >> 3) | ((counts >> 1) & counts);
  const std::uint32_t twoOrMore = (counts >> 1) | (counts >> 2) | (counts >> 3);
  // Nibbles 0 to 5 may hold 2 and nibbles 6 and 7 may hold 1; within those limits the signature's
  // own index is used.
  if (!((threeOrMore & 0x00111111u) | (twoOrMore & 0x11000000u))) return SignatureMaterialIndex(signature);
  const auto count = [counts](int nibble, int top) { return std::min<int>((counts >> (4 * nibble)) & 15, top); };
  // Mixed radix: nibbles 6 and 7 in base 2 and the rest in base 3, so the index stays below 2916.
  // Three white knights read as two, and count(0, 2) adds 324 * 2.
  return count(6, 1) + 2 * count(7, 1) + 4 * (count(4, 2) + 3 * count(5, 2)) + 36 * (count(2, 2) + 3 * count(3, 2)) +
         324 * (count(0, 2) + 3 * count(1, 2));
}

// Step 9's scale: a side's advantage, up to its cap, loses scale/64.
int ApplyScale(int value, const RecordScale& scale) {
  // Value 400 with cap 256 and scale 16 loses (256 * 16) >> 6 = 64 and gives 336. For black, -400
  // with cap -256 gives -336; the cap is taken with max because it is negative.
  if (value >= 0) return value - ((std::min(value, scale.cap[WHITE]) * scale.scale[WHITE]) >> 6);
  return value - ((std::max(value, scale.cap[BLACK]) * scale.scale[BLACK]) >> 6);
}

// Only a board of many promoted queens gets near the mate scores (32767 - n) or past the 16
// bits a hash entry keeps a score in: static values stay within EVAL_LIMIT.
int Bounded(int value) { return std::clamp(value, -EVAL_LIMIT, EVAL_LIMIT); }

// The CheckerCode when no attack maps were built.
std::uint8_t CheckerWithoutMaps(PlyRecord* record) {
  // Stored as well as returned, so record->checker is set on the early-return paths too.
  const std::uint8_t code = KingAttackers(record);
  record->checker = code;
  return code;
}

// The CheckerCode from the full attack maps: the side that moved must not stand in check.
std::uint8_t CheckerFromMaps(PlyRecord* record, const EvalScratch& x) {
  // side & 1 is the side to move; the other side made the last move.
  const int toMove = record->side & 1, moved = toMove ^ 1;
  const int movedKing = (moved == WHITE ? record->whiteKing : record->blackKing) & 63;
  const int ownKing = (toMove == WHITE ? record->whiteKing : record->blackKing) & 63;
  std::uint8_t code = NOT_IN_CHECK;
  // The side to move attacking the mover's king means the last move left it in check; this
  // outranks any check test.
  if (x.attacks[toMove] & Bit(movedKing)) {
    code = ILLEGAL_POSITION;
  } else if (const Bitboard checkers = AttackersOf(*record, ownKing, moved)) {
    // One checker gives its square as the code; two or more give DOUBLE_CHECK.
    code = (checkers & (checkers - 1)) ? DOUBLE_CHECK : static_cast<std::uint8_t>(LowestSquare(checkers));
  }
  record->checker = code;
  return code;
}

// Traced fills the trace and computes the pawn structure instead of probing it; the steps are
// otherwise the same.
template <bool Traced>
int Evaluate(PlyRecord* record, EvalTrace* trace, const EndgameHandler* handlers) {
  PlyRecord& r = *record;
  // record[-1] is the parent ply, so record must not be the first element of its array.
  const PlyRecord& previous = record[-1];
  // The white-view value seen from the side that made the last move.
  const auto moverView = [&r](int whiteView) { return r.side == WHITE ? -whiteView : whiteView; };

  // Step 1: the material part.
  EvalScratch x;
  x.recordScale = {{0, 0}, {256, -256}};
  // The handler may set a rule and a scale; the pawn structure later adds to the scale.
  x.endgameRule = nullptr;
  const std::uint64_t signature = r.signature;
  // The phase picks both the taper weights and, when small enough, the endgame handler.
  const int phase = SignaturePhase(signature);
  const int whitePawns = SignatureWhitePawns(signature), blackPawns = SignatureBlackPawns(signature);
  const std::uint32_t counts = SignaturePieceCounts(signature);
  const int whiteKnights = counts & 15, blackKnights = (counts >> 4) & 15;
  const int whiteRooks = (counts >> 16) & 15, blackRooks = (counts >> 20) & 15;
  const PhaseWeightPair weights = PhaseWeights[phase];
  const int materialTable = MaterialTable[MaterialIndex(signature)];
  // Knights gain 7 per own pawn, so 2 knights with 8 pawns give 112 for that side.
  const int knightPawns = 7 * (whiteKnights * whitePawns - blackKnights * blackPawns);
  // Pawn counts above 8 read as 8 for this table.
  const int pawnPhase = PawnPhaseTable[std::min(blackPawns, 8)][phase] - PawnPhaseTable[std::min(whitePawns, 8)][phase];
  const int rookPawns = RookPawnTable[blackPawns][phase] * blackRooks - RookPawnTable[whitePawns][phase] * whiteRooks;
  // Piece-square pair tapered by phase; the weights are in 256ths, hence >> 8.
  const int tapered = (UnpackOpening(r.pstPair) * weights.opening + UnpackEndgame(r.pstPair) * weights.endgame) >> 8;
  int material = materialTable + knightPawns + pawnPhase + rookPawns + tapered;
  if constexpr (Traced) {
    *trace = EvalTrace{};
    trace->materialTable = materialTable;
    trace->knightPawns = knightPawns;
    trace->pawnPhase = pawnPhase;
    trace->rookPawns = rookPawns;
    trace->taperedPieceSquares = tapered;
    trace->material = material;
    trace->phase = phase;
  }

  // Step 2: small material goes through its endgame handler first.
  if (phase <= ENDGAME_HANDLER_MAX_PHASE) {
    // A handler returns EVAL_FINAL when it sets the value itself in x.finalValue; any other answer
    // replaces material.
    const std::int32_t answer =
        handlers[phase](record, material, counts, static_cast<std::uint8_t>(signature >> 24), &x);
    if constexpr (Traced) {
      trace->handlerCalled = true;
      trace->handlerFinal = answer == EVAL_FINAL;
      trace->handlerRule = x.endgameRule;
      trace->handlerInput = material;
      trace->handlerValue = answer == EVAL_FINAL ? x.finalValue : answer;
      trace->handlerScale = x.recordScale;
    }
    if (answer == EVAL_FINAL) {
      const int scaled = ApplyScale(x.finalValue, x.recordScale);
      r.quickValue = moverView(x.finalValue);
      // A final value takes no tempo and clears the volatility.
      r.volatility = 0;
      r.eval = Bounded(moverView(scaled));
      const std::uint8_t checker = CheckerWithoutMaps(record);
      if constexpr (Traced) {
        trace->recordScale = x.recordScale;
        trace->unscaled = x.finalValue;
        trace->scaled = scaled;
        trace->value = r.eval;
        trace->checker = checker;
      }
      return r.eval;
    }
    material = answer;
  }

  // Step 3: the lazy cut: the material part with the parent's positional part may already
  // fall outside the parent's window by more than the margin.
  x.materialValue = material;
  const int quick = moverView(material);
  r.quickValue = quick;
  // The parent stored quickValue and eval in its own mover's view, the opposite of ours, so its
  // positional part changes sign here. With quick 100, parent quickValue -80 and eval -50, the
  // estimate is 100 - 80 + 50 = 70.
  const int estimate = quick + previous.quickValue - previous.eval;
  const int margin = LazyMarginTable[MarginIndex(r.volatility)];
  if constexpr (Traced) {
    trace->lazyEstimate = estimate;
    trace->lazyMargin = margin;
  }
  // The lazy return leaves volatility as it was; only full and final evaluations reset it.
  if (estimate - margin >= previous.beta || estimate + margin <= previous.alpha) {
    r.eval = Bounded(estimate);
    const std::uint8_t checker = CheckerWithoutMaps(record);
    if constexpr (Traced) {
      trace->lazy = true;
      trace->value = r.eval;
      trace->checker = checker;
    }
    return r.eval;
  }

  // Step 4: pawn structure.
  const PawnAttackMaps pawnMaps = ComputePawnAttackMaps(r);
  for (int colour : {WHITE, BLACK}) {
    x.pawnAttacks[colour] = pawnMaps.attacks[colour];
    x.pawnDoubleAttacks[colour] = pawnMaps.doubleAttacks[colour];
  }
  // Pawns of either colour that enemy pawns attack.
  x.pawnsAttacked = (r.pieces[WHITE_PAWN] & pawnMaps.attacks[BLACK]) | (r.pieces[BLACK_PAWN] & pawnMaps.attacks[WHITE]);
  PawnStructure pawns;
  TermSink<Traced> sink;
  sink.trace = trace;
  if constexpr (Traced) {
    ComputePawnStructure(r, pawnMaps, &pawns, trace);
    trace->structure = {UnpackOpening(pawns.structure), UnpackEndgame(pawns.structure)};
  } else {
    ProbePawnStructure(r, pawnMaps, &pawns);
  }
  // The sink's totals start from the pawn structure's pair, so every piece term adds onto it.
  sink.opening = UnpackOpening(pawns.structure);
  sink.endgame = UnpackEndgame(pawns.structure);
  for (int colour : {WHITE, BLACK}) {
    // The pawn structure's scale index adds to any scale the handler set, capped at SCALE_MAX.
    x.recordScale.scale[colour] =
        static_cast<std::uint8_t>(std::min(x.recordScale.scale[colour] + pawns.scaleIndex[colour], SCALE_MAX));
    x.shelter[colour] = pawns.shelter[colour];
    x.colourBalance[colour] = pawns.colourBalance[colour];
  }
  x.passedPawns = pawns.passedPawns;

  // Steps 5 and 6: the pieces of each colour, then step 7: files and squares.
  PieceContext context{r, x, {r.whiteKing & 63, r.blackKing & 63}};
  PieceTerms<WHITE, Traced> white{context, sink};
  PieceTerms<BLACK, Traced> black{context, sink};
  // Both Runs must come before either FilesAndSquares, because each reads x.attacks[Them], which
  // the other colour's Run writes.
  white.Run();
  black.Run();
  white.FilesAndSquares();
  black.FilesAndSquares();

  // Step 8: the tapered sum of the terms on top of the material part.
  x.opening = sink.opening;
  x.endgame = sink.endgame;
  // Tapered like the piece-square pair, in 256ths.
  const int terms = (sink.opening * weights.opening + sink.endgame * weights.endgame) >> 8;
  const int unscaled = material + terms;

  // Step 9: scale, the mover's view and the tempo.
  const int scaled = ApplyScale(unscaled, x.recordScale);
  // The tempo comes off the mover's view, so the side to move gains EVAL_TEMPO; the handler's
  // final path does not apply it.
  r.eval = Bounded(moverView(scaled) - EVAL_TEMPO);
  r.volatility = 0;
  // Taken last, after eval is stored, from the full attack maps.
  const std::uint8_t checker = CheckerFromMaps(record, x);
  if constexpr (Traced) {
    for (int colour : {WHITE, BLACK}) {
      trace->shelter[colour] = pawns.shelter[colour];
      trace->structureScaleIndex[colour] = pawns.scaleIndex[colour];
    }
    trace->recordScale = x.recordScale;
    trace->accumulated = {sink.opening, sink.endgame};
    trace->taperedTerms = terms;
    trace->unscaled = unscaled;
    trace->scaled = scaled;
    trace->value = r.eval;
    trace->checker = checker;
  }
  return r.eval;
}

}  // namespace

// The untraced evaluation with the built-in handler table.
int EvaluatePly(PlyRecord* record) { return Evaluate<false>(record, nullptr, EndgameHandlerTable); }

std::int32_t EvaluateRecord(PlyRecord* record) { return EvaluatePly(record); }

int EvaluateTraced(PlyRecord* record, EvalTrace* trace, const EndgameHandler* handlers) {
  return Evaluate<true>(record, trace, handlers);
}

const char* EvalTermName(EvalTerm term) {
  static constexpr const char* NAMES[EVAL_TERMS] = {
      "king-pawn distance", "pawn span pair",     "pawn two files apart", "no pawn on next file", "connected pawn",
      "lever",              "doubled pawn",       "blocked pawn",         "open-file pawn",       "passed pawn",
      "candidate pawn",     "king boxed in",      "knight mobility",      "knight near king",     "knight defended",
      "knight before c-pawn", "bishop colour",    "bishop defended",      "bishop mobility",      "bishop blocked",
      "bishop trapped",     "rook hemmed in",     "rook mobility",        "rook on seventh",      "rook file",
      "rook at king file",  "enemy queen files",  "weak pawn targets",    "queen pins",           "queen near king",
      "queen mobility",     "queen rank/file",    "enemy king shelter",   "king attack",          "pins on king",
      "passer free path",   "minor behind pawn",  "queen at king zone",   "pawn front blocked",   "space"};
  // Terms outside 0 to EVAL_TERMS - 1 read as "?"; NAMES holds one name per term in enum order.
  return term >= 0 && term < EVAL_TERMS ? NAMES[term] : "?";
}

}  // namespace zeltomax
