/*
 * Scores the pawn structure of a position and fills a PawnEntry with that score and with the
 * pawn-derived sets that later terms read. evaluatePawns loads both sides' pawns into a PawnWork
 * scratch record. It then runs scan_pawns for white and then for black; each scan scores every
 * pawn on its own and narrows the shared sets. Only after both scans does it add the terms that
 * need both sides finished: candidates, outside passers, the passed-race value, conditional
 * outposts, bishop-colour scores and per-file scores. The total is stored as white minus black,
 * and the king caches are marked empty.
 */
#include "chess/pawns.h"

#include <algorithm>

#include "chess/bitboard.h"
#include "chess/eval_tables.h"
#include "chess/evaluator.h"
#include "chess/position.h"

namespace zelto {

namespace {

using namespace eval_tables;

constexpr Bitboard OUTPOST_REGION[2] = {0x0078787878787800ULL, 0x001e1e1e1e1e1e00ULL};
constexpr Bitboard CENTRE_SQUARES = square_bb(sq::D4) | square_bb(sq::D4 + 1) | square_bb(sq::E4) | square_bb(sq::E5);
constexpr Bitboard LIGHT_CENTRE = 0x002a542a542a5400ULL;  // light squares of files b-g, ranks 2-7
constexpr Bitboard DARK_CENTRE = 0x00542a542a542a00ULL;
constexpr Bitboard QUEEN_SIDE_FILES = 0x0000000000ffffffULL;  // files a-c
constexpr Bitboard KING_SIDE_FILES = 0xffffff0000000000ULL;   // files f-h
// Charged by backward_walk when the walk ends without finding an enemy guard, whether it stopped
// on an own pawn or ran all four steps.
constexpr Score UNFINISHED_BACKWARD_WALK = make_score(0, 3);

// Scratch sets of one pawn evaluation.
struct PawnWork {
  Bitboard pawns[2];
  // Starts as every square. Doubled, backward and isolated pawns clear bits, and black's scan can
  // clear bits of white's set. A pawn becomes a candidate only if its bit survives both scans.
  Bitboard eligible[2] = {~Bitboard{0}, ~Bitboard{0}};  // where a pawn may still count as a candidate
  Bitboard freeFiles[2] = {};                           // files of pawns that attack no enemy pawn
  Bitboard isolatedSpan[2] = {};
  Bitboard candidates[2] = {};
  Score score[2] = {};
  // Base value: each passer adds 1, each file with pawns of one side 8, each file with pawns of
  // both sides 13, and pawns on both wings 5.
  int complexity = -54;
};

// Backward test: walk up to four squares ahead until an enemy pawn guards the square
// (backward) or an own pawn beside the path could support the advance (not backward).
template <int Us>
void backward_walk(Square s, bool opposedOrDoubled, PawnEntry& e, PawnWork& w) {
  constexpr int Them = Us ^ 1;
  const Bitboard own = w.pawns[Us], enemy = w.pawns[Them];
  // The rank sits in the low bits of a square index, so adding 1 steps a white pawn one rank
  // forward and subtracting 1 steps a black one.
  Square t = s;
  for (int k = 1; k <= 4; ++k) {
    if (own & PawnAttacks[Us][t]) break;
    t += Us == WHITE ? 1 : -1;
    const Bitboard guards = enemy & PawnAttacks[Us][t];
    if (!guards) continue;
    e.weak[Us] |= square_bb(s);
    w.eligible[Us] &= ~square_bb(s);
    // For an opposed or doubled pawn the column is 16 when the guarded square holds the enemy pawn
    // itself and 24 otherwise. For any other pawn it is 8 when two enemy pawns guard the square
    // and 0 for one. Example: an unopposed c-file pawn whose square is guarded twice reads
    // BackwardPenalty[2 + 8].
    const int group = opposedOrDoubled ? ((enemy & square_bb(t)) ? 16 : 24) : (more_than_one(guards) ? 8 : 0);
    w.score[Us] -= BackwardPenalty[file_of(s) + group];
    return;
  }
  w.score[Us] -= UNFINISHED_BACKWARD_WALK;
}

template <int Us>
void scan_pawns(PawnEntry& e, PawnWork& w) {
  constexpr int Them = Us ^ 1;
  const Bitboard own = w.pawns[Us], enemy = w.pawns[Them];
  // Only these three are reset here; outposts were set to the full region by the caller and are
  // only narrowed below.
  e.pawnAttacks[Us] = e.passed[Us] = e.weak[Us] = 0;
  for (Bitboard b = own; b;) {
    const Square s = pop_lsb(b);
    const Bitboard bb = square_bb(s);
    const int f = file_of(s);
    // Tables cover relative ranks 1..6; a pawn on a back rank exists only in a made-up position.
    const int r = std::clamp(relative_rank(Us, s), 1, 6);

    // s ^ 7 flips the rank within the file, mirroring a black pawn onto white's table.
    w.score[Us] += PawnSquareTable[Us == WHITE ? s : s ^ 7];
    e.pawnAttacks[Us] |= PawnAttacks[Us][s];
    const bool lever = (PawnAttacks[Us][s] & enemy) != 0;
    // A file is free for the side once any of its pawns on that file has no lever.
    if (!lever) w.freeFiles[Us] |= FileMask[f];
    // Enemy pawns can never be chased from squares this pawn may still attack.
    e.outposts[Them] &= ~(AdjacentFilesMask[f] & PassedPawnMask[Us][s]);

    // An own pawn further ahead on the file makes this the rear pawn of a doubled pair. The rear
    // pawn loses its eligibility, and so do enemy pawns on the neighbouring files.
    const bool doubled = (own & ForwardFileMask[Us][s]) != 0;
    if (doubled) {
      w.eligible[Them] &= ~AdjacentFilesMask[f];
      w.eligible[Us] &= ~bb;
      w.score[Us] -= DoubledPenalty[f];
    }
    const bool opposed = (enemy & ForwardFileMask[Us][s]) != 0;
    const Bitboard span = enemy & PassedPawnMask[Us][s];
    // Passed needs no own pawn ahead on the file and no enemy pawn in its PassedPawnMask span; a
    // doubled rear pawn is never passed even with a clear span.
    if (!doubled && !span) {
      e.passed[Us] |= bb;
      ++w.complexity;
    }

    bool connected = false;
    const bool isolated = !(own & AdjacentFilesMask[f]);
    if (!isolated) {
      // phalanx counts own pawns beside it on the same rank; supporters counts own pawns defending
      // it, found with the other side's attack pattern from s.
      const int phalanx = popcount(own & AdjacentFilesMask[f] & RankMask(rank_of(s)));
      const int supporters = popcount(own & PawnAttacks[Them][s]);
      connected = phalanx || supporters;
      // The row is chosen by phalanx + 3 × supporters, then offset by the clamped rank. Example:
      // one neighbour and one defender read from ConnectedBase[4]. An opposed pawn keeps half the
      // value.
      int v = ConnectedTable[ConnectedBase[phalanx + 3 * supporters] + r];
      if (opposed) v >>= 1;
      w.score[Us] += make_score(v, v);
    } else {
      // The span, with the pawn itself, is collected so evaluatePawns can count squares where both
      // sides' isolated spans meet.
      w.isolatedSpan[Us] |= PassedPawnMask[Us][s] | bb;
      if (span) e.weak[Us] |= bb;
      w.eligible[Us] &= ~FileMask[f];
      w.score[Us] -= IsolatedPenalty[(opposed ? 8 : 0) + f];
    }
    if (lever) w.score[Us] += LeverBonus[r - 1];

    // A pawn is tested as backward only when it is not isolated, not connected and has no lever.
    // It also needs an enemy pawn in its span, an unclamped relative rank of at most 3, and no own
    // pawn on a neighbouring file in ForwardRanksMask as seen from the other side.
    if (!isolated && !connected && !lever && span && relative_rank(Us, s) <= 3 &&
        !(own & AdjacentFilesMask[f] & ForwardRanksMask[Them][rank_of(s)]))
      backward_walk<Us>(s, opposed || doubled, e, w);
  }
}

// Squares an enemy pawn could reach to attack, but only by stepping onto a square that
// the own pawns hold or guard. For black the pawns that could come up from below are white's.
template <int Us>
Bitboard conditional_outposts(const PawnEntry& e, const PawnWork& w) {
  constexpr int Them = Us ^ 1;
  const Bitboard own = w.pawns[Us], enemy = w.pawns[Them];
  const Bitboard safeForUs = e.pawnAttacks[Us] & ~e.pawnAttacks[Them];
  Bitboard result = 0;
  // The squares tested are guarded by own pawns but not by enemy pawns, empty, not yet outposts,
  // and inside the side's region.
  for (Bitboard b = safeForUs & ~(own | enemy) & ~e.outposts[Us] & OUTPOST_REGION[Us]; b;) {
    const Square x = pop_lsb(b);
    bool disqualified = false;
    // side moves one file left or right; the file bounds check skips the board edge so u never
    // wraps to another file.
    for (int side : {-8, 8}) {
      const int file = file_of(x) + side / 8;
      if (file < 0 || file > 7) continue;
      const Square u = x + side + (Us == WHITE ? 1 : -1);
      // The square is disqualified when the square one step ahead on that file holds no own pawn,
      // has an enemy pawn ahead of it from our side's view, and is not safe for us.
      if (!(own & square_bb(u)) && (ForwardFileMask[Us][u] & enemy) && !(safeForUs & square_bb(u))) disqualified = true;
    }
    if (!disqualified) result |= square_bb(x);
  }
  return result;
}

template <int Us>
int passer_class(Bitboard passed) {
  // 0 without passers. Otherwise it is 5, 4, 3 or 2 by the most advanced relative rank index 6, 5,
  // 4 or 3 that holds one, and 1 when all are further back. Example: white's best passer on index
  // 4 gives 5 − 2 = 3.
  if (!passed) return 0;
  for (int k = 0; k < 4; ++k)
    if (passed & RelativeRankMask[Us][6 - k]) return 5 - k;
  return 1;
}

bool outside_passer(Bitboard passersAndCandidates, Bitboard enemyPawns) {
  if (!passersAndCandidates || !enemyPawns) return false;
  // Squares are numbered file by file, so msb and lsb give the highest and lowest files. The
  // result is true when own passers or candidates stand beyond the enemy's outermost pawn on
  // either wing, e.g. an own candidate on h with enemy pawns reaching only g.
  return file_of(msb(passersAndCandidates)) > file_of(msb(enemyPawns)) ||
         file_of(lsb(passersAndCandidates)) < file_of(lsb(enemyPawns));
}

}  // namespace

void Evaluator::evaluatePawns(PawnEntry& e) {
  const Position& pos = *position;
  PawnWork w;
  w.pawns[WHITE] = pos.pieces(WHITE, PAWN);
  w.pawns[BLACK] = pos.pieces(BLACK, PAWN);
  const Bitboard white = w.pawns[WHITE], black = w.pawns[BLACK];
  // Starts as the whole region; each scan removes the squares the other side's pawns may still
  // attack.
  e.outposts[WHITE] = OUTPOST_REGION[WHITE];
  e.outposts[BLACK] = OUTPOST_REGION[BLACK];

  // Both scans must finish before the terms below, since each of those terms reads sets that the
  // other side's scan narrows.
  scan_pawns<WHITE>(e, w);
  scan_pawns<BLACK>(e, w);

  const bool whiteCentre = (white & CENTRE_SQUARES) != 0, blackCentre = (black & CENTRE_SQUARES) != 0;
  // The bonus applies only when exactly one side has a pawn on a centre square.
  if (whiteCentre != blackCentre) w.score[whiteCentre ? WHITE : BLACK] += make_score(3, 0);

  e.stopHoles[0] = shift_down(black & (RankMask(1) | RankMask(2) | RankMask(3))) & ~e.pawnAttacks[BLACK];
  e.stopHoles[1] = shift_up(white & (RankMask(4) | RankMask(5) | RankMask(6))) & ~e.pawnAttacks[WHITE];

  for (int c = WHITE; c <= BLACK; ++c) {
    // A candidate is not passed, is still eligible, and stands on a file where it has a lever-free
    // pawn and the other side has none.
    w.candidates[c] = w.pawns[c] & ~e.passed[c] & w.eligible[c] & w.freeFiles[c] & ~w.freeFiles[c ^ 1];
    for (Bitboard b = w.candidates[c]; b;) {
      const Square s = pop_lsb(b);
      w.score[c] += CandidateBonus[std::clamp(relative_rank(c, s), 1, 6) - 1];
    }
  }

  const Bitboard bothSpans = w.isolatedSpan[WHITE] & w.isolatedSpan[BLACK];
  // Squares where both isolated spans meet count for white on rank index 5 and for black on rank
  // index 2.
  w.score[WHITE] += popcount(bothSpans & RankMask(5)) * make_score(1, -1);
  w.score[BLACK] += popcount(bothSpans & RankMask(2)) * make_score(1, -1);

  for (int c = WHITE; c <= BLACK; ++c)
    if (outside_passer(e.passed[c] | w.candidates[c], w.pawns[c ^ 1])) w.score[c] += make_score(-3, 8);

  // Read from all passers before the truncation below, so passers further back still count in the
  // race.
  e.passedRace = static_cast<std::int16_t>(
      PassedRaceTable[passer_class<BLACK>(e.passed[BLACK])][passer_class<WHITE>(e.passed[WHITE])]);

  // Only advanced passers are worth the passed-pawn terms.
  e.passed[WHITE] &= RankMask(3) | RankMask(4) | RankMask(5) | RankMask(6);
  e.passed[BLACK] &= RankMask(1) | RankMask(2) | RankMask(3) | RankMask(4);

  // Needs both sides' pawnAttacks and the outposts as narrowed by the scans.
  e.conditionalOutposts[WHITE] = conditional_outposts<WHITE>(e, w);
  e.conditionalOutposts[BLACK] = conditional_outposts<BLACK>(e, w);
  e.outposts[WHITE] |= e.conditionalOutposts[WHITE];
  e.outposts[BLACK] |= e.conditionalOutposts[BLACK];

  const Bitboard rams = white & shift_down(black);
  const int lightWhite = popcount(white & LIGHT_CENTRE) >= 3, lightBlack = popcount(black & LIGHT_CENTRE) >= 3;
  const int darkWhite = popcount(white & DARK_CENTRE) >= 3, darkBlack = popcount(black & DARK_CENTRE) >= 3;
  const int lightRams = popcount(rams & LIGHT_CENTRE) >= 2, darkRams = popcount(rams & DARK_CENTRE) >= 2;
  // Index bits: 1 and 2 for three or more pawns of each side on that colour's centre squares, 4
  // for the rams bit that slot reads.
  e.bishopPawnScore[0] = BishopPawnColour[lightBlack + 2 * lightWhite + 4 * lightRams];
  e.bishopPawnScore[1] = BishopPawnColour[darkBlack + 2 * darkWhite + 4 * darkRams];
  e.bishopPawnScore[2] = BishopPawnColour[lightWhite + 2 * lightBlack + 4 * darkRams];
  e.bishopPawnScore[3] = BishopPawnColour[darkWhite + 2 * darkBlack + 4 * lightRams];

  // Every file starts at 4 before any empty file lowers its neighbours, on either side alike.
  for (int f = 0; f < 8; ++f) {
    e.shelterFile[f] = 4;
    e.fileScore[WHITE][f] = e.fileScore[BLACK][f] = 0;
  }
  // Example: with the d- and e-files both open, d ends at 4 − 2 − 1 = 1 and c at 4 − 1 = 3.
  for (int f = 0; f < 8; ++f) {
    const bool hasWhite = white & FileMask[f], hasBlack = black & FileMask[f];
    if (!hasWhite && !hasBlack) {
      e.fileScore[WHITE][f] = e.fileScore[BLACK][f] = make_score(12, 2);
      e.shelterFile[f] -= 2;
      if (f > 0) --e.shelterFile[f - 1];
      if (f < 7) --e.shelterFile[f + 1];
    } else if (hasWhite != hasBlack) {
      // A half-open file scores for the side that has no pawn on it.
      e.fileScore[hasWhite ? BLACK : WHITE][f] = make_score(6, 13);
      --e.shelterFile[f];
      w.complexity += 8;
    } else {
      w.complexity += 13;
    }
  }
  const Bitboard allPawns = white | black;
  if ((allPawns & QUEEN_SIDE_FILES) && (allPawns & KING_SIDE_FILES)) w.complexity += 5;

  e.complexity = static_cast<std::int16_t>(w.complexity);
  const Score total = w.score[WHITE] - w.score[BLACK];
  e.scoreMg = mg_value(total);
  e.scoreEg = eg_value(total);
  // SQ_NONE marks both king caches empty, so the king terms for this new entry are computed again.
  e.kingCache[WHITE].kingSquare = SQ_NONE;
  e.kingCache[BLACK].kingSquare = SQ_NONE;
}

}  // namespace zelto
