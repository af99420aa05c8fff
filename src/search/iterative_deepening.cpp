// Iterative deepening over the PV lines, with aspiration windows around the expected score.

#include <algorithm>
#include <cstdlib>

#include "chess/position.h"
#include "search/helper_thread.h"
#include "search/searcher.h"

namespace zelto {

namespace {

// Helpers skip depths by row (helper index mod 12) and column ((moves since set-up + ply +
// depth) mod 12), so that the threads spread over different depths.
// clang-format off
constexpr std::uint8_t HELPER_SKIP_TABLE[12][12] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
    {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0},
    {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0},
    {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1},
    {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1},
    {0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0},
    {0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0},
    {1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0},
    {1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1},
};
// clang-format on

// How far a failing side of the window moves after the k-th failed search.
constexpr int ASPIRATION_DELTAS[8] = {8, 14, 21, 30, 55, 100, 200, 500};

// Iterations this shallow always search at least three lines, to order the root moves.
constexpr int SHALLOW_DEPTH = 5;

int initial_half_width(const Searcher& s) {
  if (!s.owner || s.owner->index < 12) return 8;
  if (s.owner->index < 24) return 4;
  return 3 * (s.owner->index / 12) + 8;
}

}  // namespace

void Searcher::iterativeDeepening() {
  Position& pos = *position;
  const SearchLimits& l = *limits;
  // A depth limit below 1 still searches one iteration, so that the move comes from a search.
  const int maxDepth = l.depth ? std::clamp(l.depth, 1, MAX_DEPTH) : MAX_DEPTH;
  const int multiPV = std::max(l.multiPV, 1);
  const int rootCount = static_cast<int>(rootMoves.size());
  const int setupMoves = static_cast<int>(pos.state - pos.stateBase);
  rootDepth = 1;

  for (int d = 1; d <= maxDepth; ++d) {
    if (owner && d > SHALLOW_DEPTH &&
        HELPER_SKIP_TABLE[owner->index % 12][(setupMoves + static_cast<int>(pos.ply) + d) % 12])
      continue;
    rootDepth = d;

    const int lines = std::min(rootCount, d > SHALLOW_DEPTH ? multiPV : std::max(multiPV, 3));
    bool done = false;
    int alive = 0;
    for (int i = 0; i < lines; ++i) {
      const bool last = i == lines - 1;
      aspirationSearch(d - 1, i);
      rootMoves[static_cast<std::size_t>(i)].previousScore = rootMoves[static_cast<std::size_t>(i)].score;
      if (i == 0 || d > SHALLOW_DEPTH) printInfo(d, i, -VALUE_MATE, VALUE_DECISIVE);

      // A mate found with enough depth to trust its distance ends the search.
      const int s = std::abs(rootMoves[0].score);
      if (s > VALUE_DECISIVE && d > SHALLOW_DEPTH && d - 4 >= VALUE_MAX - s && last)
        done = true;
      else if (checkIterationTime(d) && last)
        done = true;

      if (rootMoves[static_cast<std::size_t>(i)].score > -VALUE_DECISIVE) ++alive;
      // A single move that does not lose is played without a deeper search.
      if (!owner && d == SHALLOW_DEPTH && last && alive == 1 && !l.mate && !l.moveTime && !l.depth && !l.nodes &&
          !l.infinite) {
        if (signals->ponder.load())
          signals->bStopOnPonderhit.exchange(true);
        else
          done = true;
      }
    }
    // A search that ends here keeps the order its lines left.
    if (done) break;
    if (d == SHALLOW_DEPTH) {
      // Highest score first, equal scores in their order (an insertion sort allocates nothing).
      for (std::size_t i = 1; i < rootMoves.size(); ++i)
        for (std::size_t j = i; j > 0 && rootMoves[j - 1].score < rootMoves[j].score; --j)
          std::swap(rootMoves[j - 1], rootMoves[j]);
      publishedBestMove.store(rootMoves[0].move, std::memory_order_relaxed);
    }
    if (d > SHALLOW_DEPTH && (owner || helperCount)) promoteThreadBestMoves(lines);
  }

  if (rootDepth > SHALLOW_DEPTH) averageDepth = averageDepth / 3 + 2.0 * rootDepth / 3;
  publishProgress();
  if (signals->ponder.load()) signals->bStopOnPonderhit.exchange(true);
}

void Searcher::aspirationSearch(int depth, int line) {
  const std::size_t index = static_cast<std::size_t>(line);
  int c = rootMoves[index].score;
  if (line > 0 && rootMoves[index].previousScore > -VALUE_MATE) c = std::min(c, rootMoves[index].previousScore);
  c = std::min(c, rootMoves[0].score);
  if (depth < 6 || std::abs(c) >= VALUE_DECISIVE) {
    rootSearch(depth, -VALUE_MATE, VALUE_MAX, line);
    return;
  }

  // With several lines the window spans from the best line to the last one.
  const int multiPV = limits->multiPV;
  int lower = c, upper = c;
  if (multiPV > 1) {
    const std::size_t lastLine = std::min(static_cast<std::size_t>(multiPV), rootMoves.size()) - 1;
    upper = rootMoves[lastLine].score;
    lower = line < multiPV ? rootMoves[0].score : upper;
  }
  const int delta = initial_half_width(*this);
  int alpha = std::max(lower - delta, -VALUE_MATE);
  int beta = std::min(upper + delta, VALUE_MAX);

  for (int k = 1; k <= 7; ++k) {
    const int remembered = rootMoves[0].score;
    const Move rememberedMove = rootMoves[0].move;
    const int v = rootSearch(depth, alpha, beta, line);
    if (v <= alpha || v >= beta) printInfo(depth + 1, line, alpha, beta);
    if (checkTime()) return;

    if (line == 0 && std::abs(v) < VALUE_DECISIVE && std::abs(remembered) < VALUE_DECISIVE) {
      instability = 0.8 * instability + std::abs(v - remembered);
      if (!same_move(rootMoves[0].move, rememberedMove)) instability *= 1.3;
    }
    if (alpha < v && v < beta) return;
    if (std::abs(v) >= VALUE_DECISIVE) break;
    if (v <= alpha) {
      // A falling score needs time to find the way out, and must not end on a ponderhit.
      optimumTime = maximumTime;
      signals->clearStopOnPonderhit();
      alpha = v - ASPIRATION_DELTAS[k];
    }
    if (v >= beta) beta = v + ASPIRATION_DELTAS[k];
    if (alpha < -VALUE_DECISIVE || beta > VALUE_DECISIVE || k == 7) break;
  }
  rootSearch(depth, -VALUE_MATE, VALUE_MAX, line);
}

}  // namespace zelto
