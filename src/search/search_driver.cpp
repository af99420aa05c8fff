// The search of one "go": preparing the searchers, answering a root without moves, running
// the main iterations beside the helpers, and ending with "bestmove".

#include <algorithm>
#include <cstring>

#include "chess/move_list.h"
#include "chess/position.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "search/helper_thread.h"
#include "search/logging.h"
#include "search/search_control.h"
#include "search/search_options.h"
#include "search/searcher.h"
#include "syzygy/tbprobe.h"

namespace zelto {

namespace {

// Whether the side to move could take the enemy king: no search can start from there.
bool king_capturable(const Position& pos) {
  return pos.attackersTo(pos.sideToMove, pos.kingSquare(pos.sideToMove ^ 1)) != 0;
}

bool in_list(const std::vector<Move>& moves, Move m) {
  return std::any_of(moves.begin(), moves.end(), [m](Move s) { return same_move(s, m); });
}

}  // namespace

void Searcher::startSearch() {
  Position& pos = *position;
  limits = &::zelto::limits;
  signals = &::zelto::signals;
  drawValue[pos.sideToMove] = -contempt;
  drawValue[pos.sideToMove ^ 1] = contempt;
  startTime = platform::now_ms();
  stopped = false;
  optimumTime = maximumTime = extendedTime = 1000;
  instability = 0;
  nodeCountdown = NODE_CHECK_INTERVAL;
  pos.nodes = 0;
  pos.ply = 0;
  std::memset(static_cast<void*>(stack), 0, (MAX_PLY + 8) * sizeof(StackEntry));
  // A new game or a position set afresh starts with empty move-ordering tables (tables still
  // clean from a clear just before need no second pass). A helper zeroes its own on its
  // thread as its search starts, so the helpers do it side by side.
  if (pos.state == pos.stateBase) {
    if (owner)
      zeroHistoryOnStart = true;
    else
      clearHistoryIfWritten();
  }
  seldepth = 0;
  publishedNodes.store(0, std::memory_order_relaxed);
  publishedTbHits.store(0, std::memory_order_relaxed);
  if (owner) return;

  transTable->newSearch();

  rootMoves.clear();
  if (!king_capturable(pos)) {
    Move moves[MAX_MOVES];
    const Move* end = legal_moves(pos, *this, stackAt(0)->killers, moves, moves + MAX_MOVES);
    const std::vector<Move>* only = limits->searchmoves;
    for (const Move* m = moves; m < end; ++m)
      if (!only || only->empty() || in_list(*only, *m)) rootMoves.push_back(RootMove{0, -VALUE_MATE, 0, *m, MOVE_NONE});
  }
  pos.updateCheckInfo();
  complexity = rootComplexity();

  tbHits = 0;
  rootInTB = 0;
  probeInSearch = 1;
  const int men = popcount(pos.occupied());
  if (!rootMoves.empty() && men <= TBLargest && men <= optSyzygyProbeLimit && !pos.state->castlingRights) {
    const std::uint64_t n = rootMoves.size();
    const int lines = std::max(limits->multiPV, 1);
    int tbScore = 0;
    if (root_probe(lines, pos, *this, tbScore)) {
      rootInTB = 1;
      tbHits += n;
      probeInSearch = 0;
    } else {
      const bool ok = root_probe_wdl(lines, pos, *this, tbScore);
      rootInTB = ok;
      if (ok) tbHits += n;
      // Inside the tables the search probes only to keep a win.
      probeInSearch = tbScore > 0;
    }
  }
  publishedBestMove.store(rootMoves.empty() ? MOVE_NONE : rootMoves[0].move, std::memory_order_relaxed);

  for (HelperThread* h : helpers) {
    Searcher& s = *h->searcher;
    copy_root_position(pos, *h->position);
    s.startSearch();
    s.rootMoves = rootMoves;
    s.complexity = complexity;
    s.rootInTB = rootInTB;
    s.probeInSearch = probeInSearch;
    s.tbHits = 0;
    s.publishedBestMove.store(publishedBestMove.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
}

bool Searcher::handleNoMoves() {
  if (king_capturable(*position) || rootMoves.empty()) {
    platform::write_lines("bestmove 0000\n");
    if constexpr (LOGGING_BUILD) logLine("bestmove 0000");
    return true;
  }
  return false;
}

void Searcher::think() {
  startSearch();
  if (handleNoMoves()) return;
  for (HelperThread* h : helpers) h->startSearching();

  iterativeDeepening();

  // A ponder or infinite search that ran out of iterations waits for "stop" or "ponderhit";
  // it also ends when a ponderhit has already turned it into a normal search.
  if (!signals->bStop.load() && (signals->ponder.load() || limits->infinite)) wait_for_stop_or_ponderhit();

  if (!helpers.empty()) {
    signals->bStop.exchange(true);
    for (HelperThread* h : helpers) h->waitParked();
  }
  printBestMove();
  if constexpr (LOGGING_BUILD) logBestMove();
}

}  // namespace zelto
