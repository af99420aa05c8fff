// When to stop: node and time limits at the nodes, the time budget after each PV line, and
// the complexity of the root moves that scales that budget.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "chess/position.h"
#include "platform/clock.h"
#include "search/searcher.h"

namespace zelto {

namespace {

std::int32_t clock_of(const SearchLimits& l, int colour) { return colour == WHITE ? l.timeWhite : l.timeBlack; }
std::int32_t increment_of(const SearchLimits& l, int colour) { return colour == WHITE ? l.incWhite : l.incBlack; }

// A depth, node or mate limit normally replaces the clock; given together with a clock the
// clock's hard limit still holds, so such a search never loses on time.
bool has_fixed_limit(const SearchLimits& l) { return l.depth || l.nodes || l.mate; }

}  // namespace

void Searcher::publishProgress() {
  publishedNodes.store(position->nodes, std::memory_order_relaxed);
  publishedTbHits.store(tbHits, std::memory_order_relaxed);
}

bool Searcher::checkClock() {
  nodeCountdown = NODE_CHECK_INTERVAL;
  publishProgress();
  const SearchLimits& l = *limits;
  if (l.infinite) return false;
  // Each thread counts its own nodes against the limit.
  if (l.nodes && position->nodes >= l.nodes) {
    stopped = true;
    return true;
  }
  if (owner) return false;
  const bool clockGiven = clock_of(l, position->sideToMove) > 0;
  if (has_fixed_limit(l) && !l.moveTime && !clockGiven) return false;

  const std::int64_t elapsed = platform::now_ms() - startTime;
  if (elapsed < 0) {
    stopped = true;
    return true;
  }
  if (l.moveTime) {
    // A fixed move time ends even a ponder search.
    if (elapsed >= l.moveTime) {
      stopped = true;
      return true;
    }
    return false;
  }
  if (elapsed >= maximumTime) {
    if (signals->ponder.load())
      signals->bStopOnPonderhit.exchange(true);
    else {
      stopped = true;
      return true;
    }
  }
  return false;
}

bool Searcher::checkIterationTime(int depth) {
  if (signals->bStop.load()) {
    stopped = true;
    return true;
  }
  if (checkTime()) return true;
  if (owner) return false;
  const SearchLimits& l = *limits;
  const Position& pos = *position;
  const int us = pos.sideToMove, them = us ^ 1;
  const int s = rootMoves[0].score;

  // "go mate N" goes no deeper than the first iteration d with N <= 2d - 1, so that a search
  // with no mate in sight ends too; a proven mate in at most N moves ends it sooner.
  if (l.mate) {
    const std::int64_t plies = 2 * std::int64_t{l.mate} - 1;
    if (l.mate <= 2 * depth - 1 || (s > VALUE_DECISIVE && VALUE_MATE - s <= plies)) {
      signals->bStopOnPonderhit.exchange(true);
      stopped = true;
      return true;
    }
  }
  if (l.moveTime || l.infinite) return false;
  const bool fixedLimit = has_fixed_limit(l);
  if (fixedLimit && clock_of(l, us) <= 0) return false;

  const double timeUs = clock_of(l, us), timeThem = clock_of(l, them);
  const double incUs = increment_of(l, us), incThem = increment_of(l, them);
  const double drift = std::max(13 - 0.033 * std::abs(s), 0.0);
  double mtg = drift + 12, maxRatio = 0.6, maxScale = 5.8;
  if (l.movesToGo) {
    mtg = l.movesToGo;
  } else if (incUs == 0) {
    // Sudden death: spread the clock over more moves and keep a reserve.
    mtg = drift + 25;
    maxRatio = 0.1;
    maxScale = 5.0;
  }
  const double avail = std::max(timeUs - (helperCount + 5) * 10, 1.0);
  double base = (incUs * mtg + avail) * 0.94 / mtg;
  // Pondering gains back part of the time spent, so each move may take a little more.
  if (l.ponderOption) base += base * 0.28 * std::min(mtg / 25, 1.0);
  base *= complexity;
  if (incUs == incThem) {
    if (20 * incUs < timeUs && timeUs > 1.75 * timeThem) base *= 1.1;
    if (10 * incUs < timeUs && timeUs > 3 * timeThem) base *= 1.2;
  }
  if (s < -10) base *= 1.07;
  const double f = std::atan(instability / 21 - 2) + 1.8;
  base *= f;
  if (f < 1) {
    // A stable search already deeper than usual has little to gain from more time.
    if (depth >= averageDepth + 2)
      base *= (complexity + 1) * 0.15;
    else if (depth >= averageDepth + 1)
      base *= (complexity + 1) * 0.35;
  }
  const Move best = rootMoves[0].move;
  if (!(best & (MOVE_CAPTURE | MOVE_EN_PASSANT | MOVE_PROMOTION)) && (pos.state[-1].move & MOVE_CAPTURE))
    base *= 1.1;  // the opponent just took something: a recapture may be missing
  if (s > 70 && pos.state->rule50 >= 56 && pos.state->rule50 <= 64) base *= 1.8;

  maximumTime = static_cast<std::int64_t>(std::min(base * maxScale, avail * maxRatio));
  optimumTime = static_cast<std::int64_t>(base * 0.43);
  extendedTime = std::max(optimumTime, static_cast<std::int64_t>(std::min(avail * maxRatio, base * 3)));
  if (fixedLimit) return false;

  if (platform::now_ms() - startTime >= static_cast<std::int64_t>(base * 0.52)) {
    if (signals->ponder.load()) {
      signals->bStopOnPonderhit.exchange(true);
      return false;
    }
    stopped = true;
  }
  return stopped;
}

double Searcher::rootComplexity() {
  Position& pos = *position;
  if (pos.inCheck()) return 1.0;
  pos.updateCheckInfo();
  int equal = 0, losing = 0, winning = 0, tactical = 0, checks = 0, safeChecks = 0;
  for (const RootMove& rm : rootMoves) {
    const Move m = rm.move;
    const int e = pos.exchangeValue(m, -VALUE_MATE, VALUE_MAX);
    if (e == 0)
      ++equal;
    else if (e < 0)
      ++losing;
    else
      ++winning;
    if (m & (MOVE_CAPTURE | MOVE_EN_PASSANT | MOVE_PROMOTION)) ++tactical;
    if (pos.givesCheck(m)) {
      ++checks;
      if (e >= 0) ++safeChecks;
    }
  }
  const double n = static_cast<double>(rootMoves.size());
  double q = (losing + 60) / 64.0 * (n + 400) / 425.0 * (std::min(tactical, 5) + 19) / 21.0;
  if (winning > 1)
    q *= (winning + 10) / 11.0;
  else if (winning == 1 && safeChecks == 0)
    q *= 0.9;
  if (losing >= equal)
    q *= 1.2;
  else if (2 * losing >= equal)
    q *= 1.1;
  else if (3 * losing >= equal)
    q *= 1.05;
  if (equal > 5 * losing)
    q *= 0.9;
  else if (equal > 4 * losing)
    q *= 0.95;
  q *= (std::min(checks, 4) + 25) / 26.0 * (std::min(safeChecks, 3) + 15) / 16.0;
  return (std::min(std::max(q, 0.7), 1.5) + 2.1) / 3;
}

}  // namespace zelto
