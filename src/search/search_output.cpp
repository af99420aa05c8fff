// What the search tells the host: the "info" line of a finished PV line, with the PV read
// back from the transposition table, and the closing "info" and "bestmove" lines.

#include <algorithm>
#include <cstdlib>
#include <string>

#include "chess/move_text.h"
#include "chess/position.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "search/helper_thread.h"
#include "search/logging.h"
#include "search/searcher.h"

namespace zelto {

namespace {

// The walk stops at a draw, as the search would.
bool is_draw_at(const Position& pos) {
  const StateRecord* st = pos.state;
  if (st->rule50 > 99 && !st->checkers) return true;
  const int limit = std::min(st->rule50, static_cast<int>(st - pos.stateBase));
  for (int k = 4; k <= limit; k += 2)
    if ((st - k)->key == st->key) return true;
  return false;
}

bool usable(Position& pos, Move m) { return m != MOVE_NONE && pos.isPseudoLegal(m) && pos.isLegal(m); }

std::string score_text(int s) {
  if (s < -31808) return "mate -" + std::to_string((s + VALUE_MATE) / 2);
  if (s > 31807) return "mate +" + std::to_string((VALUE_MAX - s) / 2 + 1);
  if (s >= VALUE_DECISIVE) return "cp " + std::to_string(s - 7000);
  if (s <= -VALUE_DECISIVE) return "cp " + std::to_string(s + 7000);
  return "cp " + std::to_string(s);
}

std::uint64_t per_second(std::uint64_t count, std::int64_t ms) {
  return count * 1000 / static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 1));
}

}  // namespace

std::uint64_t Searcher::totalNodes() const {
  std::uint64_t n = position->nodes;
  for (const HelperThread* h : helpers) n += h->searcher->publishedNodes.load(std::memory_order_relaxed);
  return n;
}

std::uint64_t Searcher::totalTbHits() const {
  std::uint64_t n = tbHits;
  for (const HelperThread* h : helpers) n += h->searcher->publishedTbHits.load(std::memory_order_relaxed);
  return n;
}

void Searcher::printInfo(int depth, int line, int alpha, int beta) {
  Position& pos = *position;
  RootMove& rm = rootMoves[static_cast<std::size_t>(line)];
  const std::uint64_t nodesBefore = pos.nodes;  // the walk is no search

  // The PV follows stored moves whose value agrees with the line's score.
  // Helpers walk the line for its ponder move and the table's generations but print nothing.
  std::string pv;
  const auto append = [&](Move m) {
    if (owner) return;
    pv += ' ';
    pv += move_to_text(pos, m, true);
  };
  int v = rm.score;
  bool rootEntryFound = false;
  Move rootReply = MOVE_NONE;
  for (Move m = rm.move;;) {
    append(m);
    if (pos.ply == 1) rm.ponder = m;
    pos.doMove(m, pos.givesCheck(m));
    pos.updateCheckInfo();
    v = -v;
    TTEntry tte{};
    const bool hit = transTable->probe(pos.state->key, tte);
    if (pos.ply == 1 && hit) {
      rootEntryFound = true;
      rootReply = tte.move();
    }
    if (!hit || value_from_tt(tte.value(), static_cast<int>(pos.ply)) != v || !usable(pos, tte.move()) ||
        (pos.ply >= 2 && is_draw_at(pos)) || pos.ply >= MAX_PLY)
      break;
    m = tte.move();
  }
  // A one-move PV still offers the stored reply as the move to ponder on.
  if (pos.ply == 1 && rm.ponder == MOVE_NONE && rootEntryFound && usable(pos, rootReply)) {
    rm.ponder = rootReply;
    append(rootReply);
  }
  while (pos.ply > 0) pos.undoMove();
  pos.nodes = nodesBefore;
  if (owner) return;

  int s = rm.score;
  if (rootInTB && std::abs(s) <= 31807) s = rm.tbScore;
  const std::uint64_t nodes = totalNodes();
  const std::int64_t ms = platform::now_ms() - startTime;
  std::string text =
      "info depth " + std::to_string(depth) + " seldepth " + std::to_string(seldepth) + " score " + score_text(s);
  if (!rootInTB && std::abs(s) <= VALUE_DECISIVE) {
    if (s <= alpha)
      text += " upperbound";
    else if (s >= beta)
      text += " lowerbound";
  }
  const std::string counters = " nodes " + std::to_string(nodes) + " nps " + std::to_string(per_second(nodes, ms)) +
                               " tbhits " + std::to_string(totalTbHits()) + " time " + std::to_string(ms) +
                               " multipv " + std::to_string(line + 1);
  platform::write_lines(text + counters + " pv" + pv + "\n");
  if constexpr (LOGGING_BUILD) {
    const std::size_t scoreStart = text.find(" score ");
    logLine("info depth " + std::to_string(depth) + text.substr(scoreStart) + counters +
            " ponder=" + (signals->ponder.load() ? "1" : "0") +
            " bStopOnPonderhit=" + (signals->bStopOnPonderhit.load() ? "1" : "0") + ", pv " + pv);
  }
}

void Searcher::printBestMove() {
  // The helpers are parked: their counters are final.
  for (const HelperThread* h : helpers) h->searcher->publishProgress();
  const std::uint64_t nodes = totalNodes();
  const std::int64_t ms = platform::now_ms() - startTime;
  platform::write_lines("info nodes " + std::to_string(nodes) + " nps " + std::to_string(per_second(nodes, ms)) +
                        " tbhits " + std::to_string(totalTbHits()) + " hashfull " +
                        std::to_string(transTable->hashfull()) + " time " + std::to_string(ms) + "\n");
  const RootMove& best = rootMoves[0];
  std::string line = "bestmove " + move_to_text(*position, best.move, true);
  if (move_from(best.ponder) != move_to(best.ponder)) line += " ponder " + move_to_text(*position, best.ponder, true);
  platform::write_lines(line + "\n");
}

void Searcher::logBestMove() const {
  // The ponder field is written even when it holds no move.
  const RootMove& best = rootMoves[0];
  logLine("bestmove " + move_to_text(*position, best.move, true) + " ponder " +
          move_to_text(*position, best.ponder, true));
}

}  // namespace zelto
