// The node searches: principal-variation alpha-beta with quiescence below depth 1, and
// the search of a node whose side to move is in check.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "chess/bitboard.h"
#include "chess/endgame.h"
#include "chess/evaluator.h"
#include "chess/move_picker.h"
#include "chess/position.h"
#include "platform/console.h"
#include "search/search_options.h"
#include "search/searcher.h"
#include "syzygy/tbprobe.h"

namespace zelto {

namespace {

constexpr Move TACTICAL_FLAGS = MOVE_CAPTURE | MOVE_EN_PASSANT | MOVE_PROMOTION;
constexpr std::uint8_t SEARCH_FLAG_MASK = 0xfc;  // node flags live above the two bound bits

// Quiet moves a shallow non-PV node searches before it prunes: [depth + 7 × improving].
constexpr int MOVE_COUNT_LIMITS[14] = {0, 8, 16, 28, 40, 56, 76, 0, 16, 24, 32, 44, 60, 84};

constexpr bool is_tactical(Move m) { return (m & TACTICAL_FLAGS) != 0; }
constexpr int order_key(Move m) { return static_cast<std::int8_t>(m >> 24); }

// A pawn that reaches the sixth rank with no enemy pawn left to stop it.
bool is_passed_push(const Position& pos, Move m) {
  const int us = pos.sideToMove;
  const Square to = move_to(m);
  return type_of(pos.board[move_from(m)]) == PAWN && relative_rank(us, to) >= 5 &&
         !(PassedPawnMask[us][to] & pos.pieces(us ^ 1, PAWN));
}

// Squares where a pawn push joins an own pawn beside it: ranks 6-7 on the wings, 5-7 in the centre.
constexpr Bitboard WING_FILES = FileMask[0] | FileMask[1] | FileMask[6] | FileMask[7];
constexpr Bitboard CENTRE_FILES = FileMask[2] | FileMask[3] | FileMask[4] | FileMask[5];
constexpr Bitboard advanced_squares(int c) {
  const Bitboard sixthSeventh = RelativeRankMask[c][5] | RelativeRankMask[c][6];
  return (WING_FILES & sixthSeventh) | (CENTRE_FILES & (sixthSeventh | RelativeRankMask[c][4]));
}
constexpr Bitboard ADVANCED_SQUARES[2] = {advanced_squares(WHITE), advanced_squares(BLACK)};

// The value and bound of a WDL result at this ply, by WDL value + 2; wins and losses count
// from the table's distance so that a nearer win is preferred.
constexpr int WDL_BOUND[5] = {BOUND_UPPER, BOUND_UPPER, BOUND_EXACT, BOUND_LOWER, BOUND_LOWER};
constexpr int wdl_value(int wdl, int ply) { return wdl == -2 ? ply - 31808 : wdl == 2 ? 31807 - ply : 0; }

bool tb_probe_allowed(const Position& pos, int depth) {
  if (TBLargest <= 0 || depth < 1 || pos.state->rule50 != 0 || pos.state->castlingRights) return false;
  const int men = popcount(pos.occupied());
  return men <= TBLargest && men <= optSyzygyProbeLimit && !(depth < optSyzygyProbeDepth && men == TBLargest);
}

// Static evaluation from the side to move's view, with its threats and flags; the squares
// the opponent does not attack come from a full evaluation only.
int evaluate_static(Evaluator& evaluator, const Position& pos, int threats[2], std::uint8_t& flags, Bitboard* safe) {
  int score = 0;
  evaluator.evaluate(score, threats, flags);
  if (safe) {
    const bool full = evaluator.materialEntry && evaluator.materialEntry->endgameClass < EG_KPK;
    *safe = full ? ~evaluator.attacks[pos.sideToMove ^ 1][0] : 0;
  }
  return pos.sideToMove == WHITE ? score : -score;
}

// Removes a quiet best move from the list of moves it beat, so that it is not punished.
int remove_quiet(Move* quiets, int count, Move best) {
  for (int i = 0; i < count; ++i)
    if (same_move(quiets[i], best)) {
      quiets[i] = quiets[count - 1];
      return count - 1;
    }
  return count;
}

}  // namespace

int Searcher::search(int alpha, int beta, int depth, bool allowPruning) {
  return position->inCheck() ? searchEvasions(alpha, beta, depth, allowPruning)
                             : searchNormal(alpha, beta, depth, allowPruning);
}

int Searcher::drawScore() const {
  const Position& pos = *position;
  return drawValue[pos.sideToMove] * (100 - pos.state->rule50) / 99;
}

struct Searcher::Node {
  StackEntry* ss;
  Key key;
  int ply;
  int depth;
  int storeDepth;  // the depth of its stores and table cut-offs
  bool pvNode;
  int staticEval;
  int threats[2] = {0, 0};  // by colour
  int bestValue;
  int maxValue = VALUE_MAX;  // lowered by a tablebase upper bound
};

void Searcher::store(const Node& node, Move move, int value, int depth, int bound) {
  transTable->store(node.key, move, static_cast<std::int16_t>(value_to_tt(value, node.ply)),
                    static_cast<std::int16_t>(node.staticEval), static_cast<std::uint8_t>(node.threats[WHITE] / 4),
                    static_cast<std::uint8_t>(node.threats[BLACK] / 4), static_cast<std::int8_t>(depth),
                    static_cast<std::uint8_t>(bound | node.ss->flags));
}

namespace {

// The draw tests of both node kinds: the 50-move rule out of check, and a repetition of a
// position since the last irreversible move (within the moves since the set-up).
bool is_draw(const Position& pos, bool inCheck) {
  const StateRecord* st = pos.state;
  if (st->rule50 < 4) return false;
  if (st->rule50 > 99 && !inCheck) return true;
  const int limit = std::min(st->rule50, static_cast<int>(st - pos.stateBase));
  for (int k = 4; k <= limit; k += 2)
    if ((st - k)->key == st->key) return true;
  return false;
}

void write_seldepth(int ply) {
  char line[40];
  const int n = std::snprintf(line, sizeof line, "info seldepth %d\n", ply);
  platform::write_lines(std::string_view(line, static_cast<std::size_t>(n)));
}

}  // namespace

bool Searcher::probeTablebases(Node& node, int& alpha, int beta, Move ttMove, int& value) {
  if (!probeInSearch) return false;
  int success = 0;
  const int wdl = probe_wdl(*position, *this, &success);
  if (!success) return false;
  ++tbHits;
  const int bound = WDL_BOUND[wdl + 2];
  value = wdl_value(wdl, node.ply);
  if (bound == BOUND_EXACT || (bound == BOUND_LOWER && value >= beta) || (bound == BOUND_UPPER && value <= alpha)) {
    store(node, ttMove, value, node.storeDepth + 6, bound);
    return true;
  }
  // Inside a PV the search goes on to find the best line within the table's verdict.
  if (node.pvNode) {
    if (bound == BOUND_LOWER) {
      node.bestValue = value;
      alpha = std::max(alpha, value);
    } else {
      node.maxValue = value;
    }
  }
  return false;
}

int Searcher::searchMove(Move m, bool givesCheck, int alpha, int beta, int newDepth, int reduction, bool fullWindow) {
  Position& pos = *position;
  stackAt(static_cast<int>(pos.ply) + 1)->bestMove = MOVE_NONE;
  pos.doMove(m, givesCheck);
  const int reducedDepth = std::max(newDepth - reduction, 1);
  int v;
  if (fullWindow) {
    v = -search(-beta, -alpha, newDepth, true);
  } else {
    // A null window first, at reduced depth when the move is late; re-searches only when it beats alpha.
    v = -search(-alpha - 1, -alpha, std::min(reducedDepth, newDepth), true);
    if (newDepth > reducedDepth && v > alpha && !checkTime()) v = -search(-alpha - 1, -alpha, newDepth, true);
    if (v > alpha && v < beta && !checkTime()) v = -search(-beta, -alpha, newDepth, true);
  }
  pos.undoMove();
  return v;
}

int Searcher::cutOff(Node& node, Move m, int v, int moveCount, int quietCount) {
  StackEntry* const ss = node.ss;
  // The stored move was singular only if it was the one that cut.
  if (node.depth > 6 && moveCount > 0) ss->flags &= static_cast<std::uint8_t>(~NODE_SINGULAR);
  if (node.pvNode) v = std::min(v, node.maxValue);
  store(node, m, v, node.storeDepth, BOUND_LOWER);
  if (is_tactical(m)) {
    ss->captureMove = ss->bestMove = m;
  } else {
    updateHistory(m, node.depth, ss->quietsTried, quietCount);
    if (!ss->inCheck) updateKillers(m, ss);
    ss->bestMove = m;
  }
  return v;
}

int Searcher::finishNode(Node& node, Move bestMove, int quietCount, int alphaAtEntry, int beta) {
  StackEntry* const ss = node.ss;
  if (bestMove != MOVE_NONE && !is_tactical(bestMove)) {
    quietCount = remove_quiet(ss->quietsTried, quietCount, bestMove);
    updateHistory(bestMove, node.depth, ss->quietsTried, quietCount);
    if (!ss->inCheck) updateKillers(bestMove, ss);
  }
  int bestValue = node.bestValue;
  if (node.pvNode) bestValue = std::min(bestValue, node.maxValue);
  // A quiescence node that only stood pat has nothing worth storing.
  if (node.depth < 1 && bestMove == MOVE_NONE) return bestValue;
  const int bound = bestValue >= beta ? BOUND_LOWER : bestValue > alphaAtEntry ? BOUND_EXACT : BOUND_UPPER;
  store(node, bestMove, bestValue, node.storeDepth, bound);
  return bestValue;
}

int Searcher::searchNormal(int alpha, int beta, int depth, bool allowPruning) {
  Position& pos = *position;
  const StateRecord* const st = pos.state;
  const int ply = static_cast<int>(pos.ply);
  const int us = pos.sideToMove, them = us ^ 1;

  if (is_draw(pos, false)) return drawScore();

  // No line from here can mate sooner than the next move.
  if (VALUE_MAX - ply < beta) {
    beta = VALUE_MAX - ply;
    if (beta <= alpha) return beta;
  }

  const int alphaAtEntry = alpha;
  Node node{stackAt(ply), st->key, ply, depth, depth < 0 ? -1 : depth, beta != alpha + 1, 0, {0, 0}, ply - VALUE_MATE};
  StackEntry* const ss = node.ss;
  const bool pvNode = node.pvNode;
  ss->inCheck = 0;
  ss->flags = 0;
  (ss + 2)->killers[0] = (ss + 2)->killers[1] = MOVE_NONE;

  // The evaluation's records load while the table entry does.
  evaluator->prefetchEntries();
  TTEntry tte{};
  const bool ttHit = transTable->probe(st->key, tte);
  const int ttValue = ttHit ? value_from_tt(tte.value(), ply) : 0;
  Move ttMove = MOVE_NONE;
  Bitboard safeSquares = 0;
  if (ttHit) {
    ss->flags = tte.flags() & SEARCH_FLAG_MASK;
    if (!pvNode && tte.depth() >= node.storeDepth && (tte.bound() & (ttValue < beta ? BOUND_UPPER : BOUND_LOWER)))
      return ttValue;
    ttMove = tte.move();
    node.staticEval = tte.eval();
    node.threats[WHITE] = tte.threatWhite() * 4;
    node.threats[BLACK] = tte.threatBlack() * 4;
    if ((tte.bound() & BOUND_UPPER) && tte.depth() >= depth - 4) allowPruning = false;
    // The stored move is searched first: its child's entry loads while this node evaluates and prunes.
    if (ttMove != MOVE_NONE) transTable->prefetch(pos.keyAfter(ttMove));
  }
  // An entry written in check holds no static evaluation.
  if (!ttHit || node.staticEval == -VALUE_MATE) {
    // A node that may pass fetches the entry after the pass while it evaluates.
    if (depth >= 1 && allowPruning && !pvNode) transTable->prefetch(pos.keyAfterNullMove());
    std::uint8_t evalFlags = 0;
    node.staticEval = evaluate_static(*evaluator, pos, node.threats, evalFlags, &safeSquares);
    ss->flags = static_cast<std::uint8_t>((ss->flags & (NODE_SINGULAR_TESTED | NODE_SINGULAR | NODE_NULL_MATE_THREAT)) |
                                          evalFlags);
  }
  const int staticEval = node.staticEval;
  int eval = staticEval;
  if (ttHit && !pvNode) {
    if (tte.bound() & BOUND_LOWER) eval = std::max(eval, ttValue);
    if (tte.bound() & BOUND_UPPER) eval = std::min(eval, ttValue);
  }
  ss->staticEval = staticEval;

  if (int value; tb_probe_allowed(pos, depth) && probeTablebases(node, alpha, beta, ttMove, value)) return value;

  if (ply > seldepth) {
    if (ply >= MAX_PLY) return staticEval;
    seldepth = ply;
    if (!owner && ply >= 40) write_seldepth(ply);
  }
  // The evaluation marks a known drawn ending with no threats at all.
  if (node.threats[WHITE] == 0) return staticEval;
  if (checkTime()) return staticEval;

  const int threatUs = node.threats[us], threatThem = node.threats[them];
  bool futility = false;
  int futBase = 0;

  if (depth >= 1) {
    // Razoring: far below alpha, only a capture could help; estimate the best one.
    if ((depth == 2 || depth == 3) && !pvNode && ttMove == MOVE_NONE) {
      const int margin = (depth + 5) * 20;
      if (threatThem + margin + staticEval <= alpha && !(ss->flags & EVAL_THREAT_OTHER_SIDE) &&
          !(pos.pieces(us, PAWN) & RelativeRankMask[us][6])) {
        const int rAlpha = alpha - margin - threatThem;
        if (ttHit && tte.depth() >= 1 && ttValue < rAlpha) return ttValue;
        const int v = razorCaptureEstimate(staticEval, staticEval + threatThem, rAlpha, ss);
        if (v < rAlpha) return v;
      }
    }

    // Reverse futility: so far above beta that the opponent's threats cannot bring it back.
    if (depth < 6 && allowPruning && !pvNode && std::abs(beta) < VALUE_DECISIVE &&
        !(pos.pieces(them, PAWN) & RelativeRankMask[them][6]) &&
        !(ss->flags & (NODE_NULL_MATE_THREAT | EVAL_THREAT_SIDE_TO_MOVE))) {
      const int v = staticEval - ((threatUs >> 4) + 48) * depth;
      if (v >= beta) return v;
    }

    pos.updateCheckInfo();

    // Null move: even passing keeps us above beta, unless only pawns could move (zugzwang).
    if (allowPruning && !pvNode && std::abs(beta) < VALUE_DECISIVE && eval >= beta &&
        !(staticEval < beta && depth < 12) && (pos.byColour[us] & ~pos.byType[PAWN] & ~pos.byType[KING])) {
      const int r = eval - beta < 270 ? (eval - beta) / 90 : 3;
      const int newDepth = depth - depth / 5 - r - 3;
      pos.doNullMove();
      const int v = newDepth >= 1 ? -searchNormal(-beta, 1 - beta, newDepth, false)
                                  : -nullCaptureEstimate(depth - newDepth, 1 - beta, ss + 1);
      pos.undoNullMove();
      if (v >= beta) {
        // A mate found after a pass proves nothing about the moves.
        const int result = v < VALUE_DECISIVE ? v : beta;
        const int pieces = popcount(pos.byColour[us] & ~pos.byType[PAWN]);
        const int limit = pieces >= 5 ? 12 : pieces + 5;
        if (depth <= limit) return result;
        const std::uint8_t flags = ss->flags;
        const int verified = searchNormal(alpha, beta, newDepth, false);
        ss->flags = flags;
        ss->staticEval = staticEval;
        if (verified >= beta) return result;
      }
      if (v < -VALUE_DECISIVE) ss->flags |= NODE_NULL_MATE_THREAT;
    }

    // ProbCut: a capture that wins far more than needed refutes the node at reduced depth.
    if (depth >= 5 && !pvNode && allowPruning && std::abs(beta) < VALUE_DECISIVE &&
        !(ss->flags & (NODE_NULL_MATE_THREAT | EVAL_THREAT_SIDE_TO_MOVE)) && threatThem > 150 && threatUs < 110 &&
        threatThem / 2 - 100 + staticEval > beta) {
      const int rBeta = beta + 210 - staticEval;
      const int probeDepth = depth > 7 ? depth - 1 : depth;
      const int tries = depth > 7 ? 4 : 3;
      // An unplayable stored move is no move at all here: the deepening below may find one.
      if (ttMove != MOVE_NONE && !pos.isPseudoLegal(ttMove)) ttMove = MOVE_NONE;
      MovePicker picker(pos, LIST_SHALLOW, ttMove, ss->killers, *this, 0);
      int legal = 0;
      for (Move m; legal < tries && (m = picker.nextMove()) != MOVE_NONE;) {
        if (is_tactical(m) && pos.exchangeValue(m, rBeta - 1, rBeta) < rBeta) continue;
        if (!pos.isLegal(m)) continue;
        ++legal;
        pos.doMove(m, pos.givesCheck(m));
        const int v = -search(-(beta + 210), -(beta + 209), probeDepth - 3, false);
        pos.undoMove();
        if (v >= beta + 210) return v;
      }
    }

    // Internal iterative deepening: without a stored move, a shallower search finds one.
    if (ttMove == MOVE_NONE && depth >= ((pvNode || (ss->flags & EVAL_THREAT_OTHER_SIDE)) ? 5 : 8) &&
        !(!pvNode && staticEval + 90 < beta)) {
      const int iidDepth = depth / 2 + (pvNode ? depth / 4 : 0);
      MovePicker picker(pos, iidDepth <= 6 ? LIST_SHALLOW : LIST_NORMAL, MOVE_NONE, ss->killers, *this, 0);
      int a = alpha;
      for (Move m; (m = picker.nextMove()) != MOVE_NONE;) {
        if (!pos.isLegal(m)) continue;
        pos.doMove(m, pos.givesCheck(m));
        const int v = -search(-beta, -a, iidDepth, true);
        pos.undoMove();
        if (v > a) {
          a = v;
          ttMove = m;
          if (v >= beta) break;
        }
      }
      ss->iidMove = ttMove;
    }

    // Futility: a quiet move here cannot reach alpha; only captures worth enough are tried.
    if (depth < 9 && std::abs(alpha) < VALUE_DECISIVE && !(depth >= 7 && threatThem >= 50) &&
        !(ss->flags & (NODE_NULL_MATE_THREAT | EVAL_THREAT_OTHER_SIDE))) {
      const int q = threatThem / 16;
      const int a = (q + 45) * depth + staticEval;
      int b = (q + 50) * depth + eval;
      if (a > b && ttHit) b += (depth - tte.depth()) * 50;
      const int fut = std::min(a, b) + ((ss->flags & EVAL_QUIET) ? -10 : 10);
      if (fut <= alpha) {
        node.bestValue = fut;
        futility = true;
        futBase = fut + 54;
      }
    }
  } else {
    // Quiescence: the side to move may stand pat on its evaluation, unless a mate threat
    // showed that doing nothing loses.
    if (!(ss->flags & NODE_NULL_MATE_THREAT)) {
      node.bestValue = eval;
      if (eval >= beta ||
          ((ss->flags & EVAL_QUIET) && (depth < -2 || (depth < 0 && !(ss->flags & EVAL_THREAT_OTHER_SIDE))))) {
        if (pvNode) eval = std::min(eval, node.maxValue);
        store(node, MOVE_NONE, eval, node.storeDepth,
              eval >= beta          ? BOUND_LOWER
              : eval > alphaAtEntry ? BOUND_EXACT
                                    : BOUND_UPPER);
        return eval;
      }
      alpha = std::max(alpha, eval);
      futBase = std::max(threatThem, 77) + eval;
    }
    pos.updateCheckInfo();
    futility = !(ss->flags & (NODE_NULL_MATE_THREAT | EVAL_THREAT_OTHER_SIDE));
  }

  // Improving unless the evaluation fell since our last move, with no new pin and no threat to explain it.
  bool improving = depth >= 1;
  if (improving && ply >= 2 && !(ss - 2)->inCheck && staticEval < (ss - 2)->staticEval + 15 &&
      !(ss->flags & (NODE_NULL_MATE_THREAT | EVAL_THREAT_OTHER_SIDE))) {
    const Bitboard pinnedNow = st->pinned & pos.byColour[them] & ~pos.byType[PAWN];
    const bool newPin = !(ss - 1)->inCheck && (pinnedNow & ~(st - 2)->pinned);
    improving = newPin;
  }
  const int moveCountLimit = (!pvNode && depth >= 1 && depth <= 6) ? MOVE_COUNT_LIMITS[depth + 7 * improving] : 255;
  const bool fewMen = staticEval <= 0 && popcount(pos.byColour[them]) < (beta < 0 ? 6 : 4);

  int list = LIST_NORMAL;
  if (depth < -2)
    list = LIST_CAPTURES;
  else if (depth < 0)
    list = (ss->flags & EVAL_THREAT_OTHER_SIDE) ? LIST_SHALLOW : LIST_CAPTURES;
  else if (depth == 0)
    list = (!(ss->flags & EVAL_THREAT_OTHER_SIDE) && staticEval + 250 < alpha) ? LIST_CAPTURES : LIST_SHALLOW;
  else
    list = futility ? LIST_SHALLOW : LIST_NORMAL;
  if (list != LIST_CAPTURES && ttMove != MOVE_NONE && !pos.isPseudoLegal(ttMove)) ttMove = MOVE_NONE;

  MovePicker picker(pos, list, ttMove, ss->killers, *this, 0, safeSquares, (ss->flags & EVAL_QUIET) != 0);
  Move bestMove = MOVE_NONE;
  int moveCount = -1, weightedCount = 0, quietCount = 0;

  for (Move m; (m = picker.nextMove()) != MOVE_NONE;) {
    ++moveCount;
    const bool givesCheck = pos.givesCheck(m);
    const bool tactical = is_tactical(m);
    const Square to = move_to(m);
    const int key = order_key(m);

    // A capture that cannot lift the score to alpha is not worth searching.
    if (futility && tactical) {
      int gain = (m & MOVE_EN_PASSANT) ? SEE_VALUE[PAWN] : SEE_VALUE[pos.board[to]];
      if (m & MOVE_PROMOTION) gain += SEE_VALUE[move_promotion_type(m)] - SEE_VALUE[PAWN];
      // Taking a far-advanced passed pawn is worth more than its material.
      if (type_of(pos.board[to]) == PAWN) {
        const int r = relative_rank(us, to);
        if (r < 4 && !(PassedPawnMask[them][to] & pos.pieces(us, PAWN))) gain = (5 - r) * SEE_VALUE[PAWN];
      }
      if (futBase + gain <= alpha && !givesCheck && !fewMen && !(ss->flags & EVAL_THREAT_OTHER_SIDE)) continue;
    }

    const bool dangerous = picker.genStage < 8 || (m & (TACTICAL_FLAGS | MOVE_CASTLING)) || givesCheck ||
                           (ss->flags & NODE_NULL_MATE_THREAT) || is_passed_push(pos, m);

    // Late quiet moves of a shallow node are dropped once enough have failed.
    if (weightedCount >= moveCountLimit + (key > 0 ? 8 : -8) && !dangerous && std::abs(node.bestValue) < VALUE_DECISIVE)
      continue;
    weightedCount += 3 + (key > -26) + !tactical;

    // Near the horizon, with alpha out of reach, moves that lose material are skipped.
    if (depth < 4 && !givesCheck && futility && !fewMen) {
      const bool good = is_good_capture(pos, m);
      if (depth >= 1 && !good) continue;
      if (threatUs < 330 ? !good : pos.exchangeValue(m, 0, 1) <= 0) continue;
    }

    // The move will be searched: its child's table entry starts loading, unless the previous
    // move's search already fetched it as the next candidate.
    transTable->prefetch(pos.keyAfter(m));
    if (!pos.isLegal(m)) {
      --moveCount;
      continue;
    }

    int ext = isDangerous(m, depth, pvNode, givesCheck);
    if (ext == 0 && same_move(m, ttMove)) {
      if (ss->flags & NODE_SINGULAR_TESTED)
        ext = (ss->flags & NODE_SINGULAR) ? 1 : 0;
      else if (depth >= 7 && ttHit && (tte.bound() & BOUND_LOWER) && std::abs(ttValue) < 1400 &&
               tte.depth() > depth - 3)
        ext = singularExtension(m, ttValue, depth, staticEval, threatUs, ss);
    }

    int r = 0;
    if (depth >= 2) {
      r = Reductions[pvNode][improving][std::min(moveCount, 63)][std::min(depth, 63)];
      if (dangerous || ext == 1) r /= 2;
      if (r != 0 && !tactical) r -= key / 45;
    }

    // The likely next move's child entry loads while this move's subtree is searched.
    if (const Move next = picker.upcoming(); next != MOVE_NONE) transTable->prefetch(pos.keyAfter(next));
    const int v = searchMove(m, givesCheck, alpha, beta, depth - 1 + ext, r, pvNode && moveCount == 0);
    if (checkTime()) return 0;

    if (v > node.bestValue) {
      node.bestValue = v;
      if (v > alpha) {
        bestMove = m;
        if (v >= beta) return cutOff(node, m, v, moveCount, quietCount);
        alpha = v;
      }
    }

    // The reply that refuted this move takes a man of ours: move that man early.
    if (picker.genStage == 8) {
      const Move threat = (ss + 1)->bestMove;
      if ((threat & MOVE_CAPTURE) && move_to(threat) != to) move_to_front(picker, threat);
    }
    if (!tactical && quietCount < MAX_QUIETS_TRIED) ss->quietsTried[quietCount++] = m;
  }

  if (node.bestValue == ply - VALUE_MATE) {
    // Out of check no move is stalemate; in quiescence it only means no capture was left.
    return depth < 1 ? staticEval : 0;
  }
  return finishNode(node, bestMove, quietCount, alphaAtEntry, beta);
}

int Searcher::singularExtension(Move ttMove, int tv, int depth, int staticEval, int threatUs, StackEntry* ss) {
  Position& pos = *position;
  ss->flags |= NODE_SINGULAR_TESTED;

  // A stored move that gains material may be worth more than stored: test a higher value.
  if (pos.exchangeValue(ttMove, -VALUE_MATE, VALUE_MAX) + staticEval > tv + 100) {
    pos.doMove(ttMove, pos.givesCheck(ttMove));
    const int v = -search(-(tv + 61), -(tv + 60), depth / 2 - 1, true);
    pos.undoMove();
    if (v > tv + 60) tv += 60;
  }
  const int sBeta =
      (is_tactical(ttMove) && pos.exchangeValue(ttMove, 50, 51) > 50) ? tv - threatUs / 2 - 11 : tv - (3 * depth) / 2;

  // Singular when every other move fails low against a margin below the stored value.
  MovePicker picker(pos, LIST_NORMAL, MOVE_NONE, ss->killers, *this, 0);
  for (Move m; (m = picker.nextMove()) != MOVE_NONE;) {
    if (same_move(m, ttMove) || !pos.isLegal(m)) continue;
    pos.doMove(m, pos.givesCheck(m));
    const int v = -search(-(sBeta + 1), -sBeta, depth / 2 - 1, true);
    pos.undoMove();
    if (v > sBeta) return 0;
  }
  ss->flags |= NODE_SINGULAR;
  return 1;
}

int Searcher::searchEvasions(int alpha, int beta, int depth, bool /*allowPruning*/) {
  Position& pos = *position;
  const StateRecord* const st = pos.state;
  const int ply = static_cast<int>(pos.ply);

  if (is_draw(pos, true)) return drawScore();

  if (VALUE_MAX - ply < beta) {
    beta = VALUE_MAX - ply;
    if (beta <= alpha) return beta;
  }

  const int alphaAtEntry = alpha;
  // A node in check has no static value of its own.
  Node node{stackAt(ply),      st->key,     ply,    depth,           std::max(depth, 0),
            beta != alpha + 1, -VALUE_MATE, {0, 0}, ply - VALUE_MATE};
  StackEntry* const ss = node.ss;
  const bool pvNode = node.pvNode;
  ss->inCheck = 1;
  ss->flags = 0;
  (ss + 2)->killers[0] = (ss + 2)->killers[1] = MOVE_NONE;

  TTEntry tte{};
  Move ttMove = MOVE_NONE;
  if (transTable->probe(st->key, tte)) {
    const int ttValue = value_from_tt(tte.value(), ply);
    ss->flags = tte.flags() & SEARCH_FLAG_MASK;
    if (!pvNode && tte.depth() >= node.storeDepth && (tte.bound() & (ttValue < beta ? BOUND_UPPER : BOUND_LOWER)))
      return ttValue;
    ttMove = tte.move();
    node.staticEval = tte.eval();
    node.threats[WHITE] = tte.threatWhite() * 4;
    node.threats[BLACK] = tte.threatBlack() * 4;
  }
  ss->staticEval = node.staticEval;

  if (int value; tb_probe_allowed(pos, depth) && probeTablebases(node, alpha, beta, ttMove, value)) return value;

  if (ply > seldepth) {
    if (ply >= MAX_PLY) {
      // The search ends here: a real evaluation, never a value outside the score range.
      if (node.staticEval != -VALUE_MATE) return node.staticEval;
      int threats[2];
      std::uint8_t flags = 0;
      return evaluate_static(*evaluator, pos, threats, flags, nullptr);
    }
    seldepth = ply;
    if (!owner && ply >= 40) write_seldepth(ply);
  }

  pos.updateCheckInfo();
  if (ttMove != MOVE_NONE && !pos.isPseudoLegal(ttMove)) ttMove = MOVE_NONE;

  MovePicker picker(pos, LIST_EVASIONS, ttMove, ss->killers, *this, 1, 0, (ss->flags & EVAL_QUIET) != 0);
  Move bestMove = MOVE_NONE;
  int moveCount = -1, quietCount = 0;

  for (Move m; (m = picker.nextMove()) != MOVE_NONE;) {
    transTable->prefetch(pos.keyAfter(m));
    ++moveCount;
    const bool givesCheck = pos.givesCheck(m);
    const bool tactical = is_tactical(m);

    // Once one evasion holds, quiescence leaves the quiet ones that do not check.
    if (depth < 1 && !givesCheck && !tactical && node.bestValue > -VALUE_DECISIVE && !pvNode) continue;

    // Blocks and captures by unpinned men are legal as generated; king steps and the stored move are not.
    if ((type_of(pos.board[move_from(m)]) == KING || same_move(m, ttMove)) && !pos.isLegal(m)) {
      --moveCount;
      continue;
    }

    int ext = isDangerous(m, depth, pvNode, givesCheck);
    if (ext == 0 && same_move(m, ttMove) && (ss->flags & NODE_SINGULAR_TESTED))
      ext = (ss->flags & NODE_SINGULAR) ? 1 : 0;

    int r = 0;
    if (depth >= 2) {
      r = Reductions[pvNode][1][std::min(moveCount, 63)][std::min(depth, 63)] / 2;
      if (r != 0 && !tactical) r -= order_key(m) / 45;
    }

    if (const Move next = picker.upcoming(); next != MOVE_NONE) transTable->prefetch(pos.keyAfter(next));
    const int v = searchMove(m, givesCheck, alpha, beta, depth - 1 + ext, r, pvNode && moveCount == 0);
    if (checkTime()) return 0;

    if (v > node.bestValue) {
      node.bestValue = v;
      if (v > alpha) {
        bestMove = m;
        if (v >= beta) return cutOff(node, m, v, moveCount, quietCount);
        alpha = v;
      }
    }
    if (!tactical && quietCount < MAX_QUIETS_TRIED) ss->quietsTried[quietCount++] = m;
  }

  // No evasion: mated here.
  if (node.bestValue == ply - VALUE_MATE) return node.bestValue;
  return finishNode(node, bestMove, quietCount, alphaAtEntry, beta);
}

int Searcher::isDangerous(Move m, int depth, bool pvNode, bool givesCheck) {
  const Position& pos = *position;
  if (depth < 1) return 0;
  if (depth <= 4 && givesCheck) return 1;
  const int us = pos.sideToMove;
  const Square from = move_from(m), to = move_to(m);
  const bool pawnMove = type_of(pos.board[from]) == PAWN;

  // A pawn that reaches the seventh rank safely, about to queen or to fork.
  if (depth > 4 && !is_tactical(m) && pawnMove && relative_rank(us, to) == 6 && pos.seeNonNegative(m)) {
    const Square front = us == WHITE ? to + 1 : to - 1;
    if (pos.board[front] == NO_PIECE && is_good_capture(pos, make_promotion(to, front, QUEEN))) return 1;
    if (PawnAttacks[us][to] & pos.byColour[us ^ 1]) return 1;
  }
  if (pvNode && (givesCheck || is_passed_push(pos, m))) return 1;
  // A connected pair of pawns far up the board.
  if ((depth > 4 || pvNode) && pawnMove && (ADVANCED_SQUARES[us] & square_bb(to))) {
    const Bitboard beside = (to >= 8 ? square_bb(to - 8) : 0) | (to < 56 ? square_bb(to + 8) : 0);
    if (beside & pos.pieces(us, PAWN)) return 1;
  }
  if (popcount(pos.occupied()) >= 10 || depth > 4) return 0;
  // A recapture in a sparse ending.
  return ((m & MOVE_CAPTURE) && (pos.state[-1].move & MOVE_CAPTURE)) ? 1 : 0;
}

int Searcher::razorCaptureEstimate(int eval, int base, int bound, StackEntry* stackEntry) {
  if (base >= bound) return base;
  if (stackEntry->flags & EVAL_QUIET) return eval;
  Position& pos = *position;
  pos.updateCheckInfo();
  const int threshold = std::max(bound - base, 1);
  int gain = 0, value = eval;
  Bitboard seen = 0;
  // One capture per target square: the cheapest attacker comes first and decides the exchange.
  MovePicker picker(pos, LIST_CAPTURES, MOVE_NONE, stackEntry->killers, *this, 0);
  for (Move m; (m = picker.nextMove()) != MOVE_NONE;) {
    const Bitboard target = square_bb(move_to(m));
    if ((seen & target) || !pos.isLegal(m)) continue;
    seen |= target;
    const int g = pos.exchangeValue(m, gain, threshold);
    if (g > gain) {
      gain = g;
      if (base + gain > value) {
        value = base + gain;
        if (value >= bound) return value;
      }
    }
  }
  return value;
}

int Searcher::nullCaptureEstimate(int reduction, int bound, StackEntry* stackEntry) {
  Position& pos = *position;
  const int ply = static_cast<int>(pos.ply);
  TTEntry tte{};
  int eval = -VALUE_MATE;
  int threats[2] = {0, 0};
  stackEntry->flags = 0;
  if (transTable->probe(pos.state->key, tte)) {
    const int v = value_from_tt(tte.value(), ply);
    if (tte.bound() & (v >= bound ? BOUND_LOWER : BOUND_UPPER)) return v;
    eval = tte.eval();
    stackEntry->flags = tte.flags() & SEARCH_FLAG_MASK;
    threats[WHITE] = tte.threatWhite() * 4;
    threats[BLACK] = tte.threatBlack() * 4;
  }
  if (eval == -VALUE_MATE) {
    std::uint8_t flags = 0;
    eval = evaluate_static(*evaluator, pos, threats, flags, nullptr);
    stackEntry->flags = flags;
  }
  if (eval >= bound) return eval;
  const int base = eval + threats[pos.sideToMove ^ 1] / (reduction - 2);
  return razorCaptureEstimate(eval, base, bound, stackEntry);
}

}  // namespace zelto
