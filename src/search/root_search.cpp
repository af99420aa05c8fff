// The root search of one PV line, and the soft time limit tested between root moves.

#include <algorithm>
#include <cstdio>

#include "chess/bitboard.h"
#include "chess/evaluator.h"
#include "chess/move_text.h"
#include "chess/position.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "search/logging.h"
#include "search/searcher.h"

namespace zelto {

namespace {

// Root moves searched before the soft time limit may end the search.
constexpr int ROOT_MOVES_BEFORE_SOFT_STOP = 5;
// After this long the root search reports which move it is on.
constexpr std::int64_t CURRMOVE_DELAY_MS = 3000;

void write_currmove(const Position& pos, int depth, Move m, int number) {
  char line[80];
  const int n = std::snprintf(line, sizeof line, "info depth %d currmove %s currmovenumber %d\n", depth,
                              move_to_text(pos, m, true).c_str(), number);
  platform::write_lines(std::string_view(line, static_cast<std::size_t>(n)));
}

// One line of the main search's trace: "<what> <move>=<value>".
void log_root_move(const char* what, const Position& pos, Move m, int value) {
  logLine(std::string(what) + move_to_text(pos, m, true) + "=" + std::to_string(value));
}

// Brings the record at `from` to index `to` (to ≤ from), the records between moving down one place.
void move_to_index(std::vector<RootMove>& moves, std::size_t from, std::size_t to) {
  std::rotate(moves.begin() + static_cast<std::ptrdiff_t>(to), moves.begin() + static_cast<std::ptrdiff_t>(from),
              moves.begin() + static_cast<std::ptrdiff_t>(from) + 1);
}

}  // namespace

int Searcher::rootSearch(int depth, int alpha, int beta, int line) {
  Position& pos = *position;
  const int us = pos.sideToMove;
  StackEntry* const ss = stackAt(0);
  int bestValue = -VALUE_MATE;

  int score = 0, threats[2];
  std::uint8_t flags = 0;
  evaluator->evaluate(score, threats, flags);
  ss->inCheck = pos.inCheck() ? 1 : 0;
  ss->staticEval = us == WHITE ? score : -score;

  const std::size_t first = static_cast<std::size_t>(line);
  if (first >= rootMoves.size()) return -VALUE_MATE;
  const Bitboard enemyPawns = pos.pieces(us ^ 1, PAWN);
  // The record at index i leads the line; a new first move is shown to the other threads at once.
  const auto toFront = [&](std::size_t i) {
    move_to_index(rootMoves, i, first);
    if (first == 0) publishedBestMove.store(rootMoves[0].move, std::memory_order_relaxed);
  };

  for (std::size_t i = first; i < rootMoves.size(); ++i) {
    const Move m = rootMoves[i].move;
    if (!owner && platform::now_ms() - startTime > CURRMOVE_DELAY_MS)
      write_currmove(pos, depth + 1, m, static_cast<int>(i) + 1);

    const bool givesCheck = pos.givesCheck(m);
    const Square to = move_to(m);
    const bool passedPush = type_of(pos.board[move_from(m)]) == PAWN && relative_rank(us, to) >= 5 &&
                            !(PassedPawnMask[us][to] & enemyPawns);
    const bool tactical = ss->inCheck || (m & (MOVE_CAPTURE | MOVE_EN_PASSANT | MOVE_PROMOTION | MOVE_CASTLING)) ||
                          givesCheck || passedPush;
    const int ext = isDangerous(m, depth, true, givesCheck);
    int r = 0;
    if (!tactical && ext != 1 && depth >= 2) {
      r = Reductions[1][1][std::min<int>(static_cast<int>(i - first), 63)][std::min(depth, 63)];
      // The move's record in this search's history moves its reduction by one ply.
      const int history = (*mainHistory[ss->inCheck])[history_key(pos.board[move_from(m)], to)];
      if (r != 0) r += history < 0 ? 1 : history > 0 ? -1 : 0;
    }

    pos.doMove(m, givesCheck);
    int v;
    if (i == first) {
      v = -search(-beta, -alpha, depth + ext, true);
      if constexpr (LOGGING_BUILD) {
        if (!owner && i == 0)
          logLine("\trootSearch: first move " + move_to_text(pos, m, true) + "=" + std::to_string(v) + " (" +
                  std::to_string(alpha) + ", " + std::to_string(beta) + ")");
      }
      if (v >= beta) checkRootTime(static_cast<int>(i));
    } else {
      v = -search(-alpha - 1, -alpha, depth + ext - r, true);
      if (v > alpha && v < beta && !checkTime()) {
        if constexpr (LOGGING_BUILD) {
          if (!owner) log_root_move("rootMove: fail high on ", pos, m, v);
        }
        rootMoves[i].score = v;
        v = -search(-beta, -alpha, depth + ext, true);
        if constexpr (LOGGING_BUILD) {
          if (!owner) log_root_move("rootMove: fail high research on ", pos, m, v);
        }
        if (checkTime()) {
          if constexpr (LOGGING_BUILD) {
            if (!owner) log_root_move("WARNING: fail high research stopped. ", pos, m, rootMoves[i].score);
          }
          // Interrupted: the move beat alpha at the null window, so it leads the line with that value.
          pos.undoMove();
          toFront(i);
          return rootMoves[first].score;
        }
        // A new best move that is not clearly winning deserves more time.
        if (rootMoves[first].score < 200) optimumTime = extendedTime;
      }
    }
    pos.undoMove();
    if (checkTime()) return bestValue;

    rootMoves[i].score = v;
    if (v > bestValue) {
      bestValue = v;
      if (v <= alpha) {
        // The line fails low: take all the time there is, and do not stop on a ponderhit.
        optimumTime = maximumTime;
        signals->clearStopOnPonderhit();
      } else {
        alpha = v;
        toFront(i);
        if (v >= beta) return v;
      }
    }
    if (checkRootTime(static_cast<int>(i))) return bestValue;
  }
  return bestValue;
}

bool Searcher::checkRootTime(int moveIndex) {
  if (signals->bStop.load()) {
    stopped = true;
    return true;
  }
  if (checkTime()) return true;
  const SearchLimits& l = *limits;
  if (owner || moveIndex < ROOT_MOVES_BEFORE_SOFT_STOP || l.mate || l.moveTime || l.depth || l.nodes || l.infinite)
    return false;
  if (platform::now_ms() - startTime >= optimumTime) {
    if (!signals->ponder.load()) {
      stopped = true;
      return true;
    }
    signals->bStopOnPonderhit.exchange(true);
  }
  return false;
}

}  // namespace zelto
