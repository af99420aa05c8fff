#include "search/searcher.h"

#include <algorithm>
#include <cmath>

#include "chess/bitboard.h"
#include "chess/position.h"
#include "search/helper_thread.h"

namespace zelto {

int Reductions[2][2][64][64];

namespace {

constexpr Move ORDER_KEY_MASK = 0xff000000;
constexpr Move KILLER_FIRST_KEY = Move{64} << 24;
constexpr Move KILLER_SECOND_KEY = Move{20} << 24;
constexpr Move MAIN_HISTORY_LIMIT = 870;
constexpr int CONT_HISTORY_LIMIT[2] = {675, 500};

// Null moves and empty slots have equal from and to squares.
constexpr bool is_real(Move m) { return move_from(m) != move_to(m); }

void fill_reductions() {
  for (int pv = 0; pv < 2; ++pv)
    for (int improving = 0; improving < 2; ++improving)
      for (int i = 0; i < 64; ++i)
        for (int d = 0; d < 64; ++d) {
          int& r = Reductions[pv][improving][i][d];
          if (i == 0 || d == 0) {
            r = 0;
            continue;
          }
          const double r0 = 0.513 * std::log(i + 1.0) * std::log(static_cast<double>(d));
          // A node that is neither PV nor improving gives up late moves more readily.
          const double add = (pv == 0 && improving == 0 && r0 >= 1.5) ? 1.5 : 0.5;
          r = std::min(d - 1, static_cast<int>(r0 + add - pv));
        }
}

// Deeper results move the histories less per update, so one deep cut-off does not drown the rest.
constexpr int history_shift(int depth) {
  return depth <= 1 ? 7 : depth <= 3 ? 6 : depth <= 5 ? 5 : depth <= 8 ? 4 : depth <= 10 ? 3 : 2;
}

inline int move_key(const Position& pos, Move m) { return history_key(pos.pieceOn(move_from(m)), move_to(m)); }
inline int played_key(const StateRecord* st) { return history_key(st->moved, move_to(st->move)); }

// The exchange routines value moves of the side to move: the opponent's capture is valued
// with the turn handed over by a null move, which leaves the position as it was.
bool opponent_wins_capture(Position& pos, Move capture) {
  const std::uint64_t nodes = pos.nodes;
  pos.doNullMove();
  pos.updateCheckInfo();
  const bool wins = pos.exchangeValue(capture, 0, 1) > 0;
  pos.undoNullMove();
  pos.nodes = nodes;  // a test, not a node searched
  return wins;
}

// Whether the man that the opponent just moved wins the man of `m` on its from-square:
// a quiet move that only escapes such a threat is no killer for sibling nodes.
bool threatened_by_last_move(Position& pos, Move m, Move last) {
  const Square attackerSquare = move_to(last), from = move_from(m);
  const Piece attacker = pos.pieceOn(attackerSquare);
  if (attacker == NO_PIECE || !(PseudoAttacksByPiece[attacker][attackerSquare] & square_bb(from))) return false;
  switch (type_of(attacker)) {
    case PAWN:
    case KNIGHT:
      return true;
    case KING:
      return false;
    default:
      if (BetweenMask[attackerSquare][from] & pos.occupied()) return false;
      return opponent_wins_capture(pos, make_move(attackerSquare, from, MOVE_CAPTURE));
  }
}

}  // namespace

Searcher::Searcher(Position* position_, Evaluator* evaluator_, TransTable* transTable_)
    : position(position_), evaluator(evaluator_), transTable(transTable_) {
  rootMoves.reserve(MAX_MOVES);
  clear();
}

Searcher::~Searcher() {
  if (!owner) setThreads(1);
}

void Searcher::clear() {
  clearHistory();
  averageDepth = 96.0;
  if (owner) return;
  fill_reductions();
  for (HelperThread* h : helpers) h->searcher->clear();
}

void Searcher::updateHistory(Move bestMove, int depth, const Move* quietsTried, int count) {
  const Position& pos = *position;
  const int s = history_shift(depth);
  std::int32_t* const h = *mainHistory[pos.inCheck() ? 1 : 0];
  std::int32_t* const c1 = (*contHistory[0])[played_key(pos.state - 1)];
  std::int32_t* const c2 = (*contHistory[1])[played_key(pos.state - 2)];
  constexpr auto H = static_cast<std::int32_t>(MAIN_HISTORY_LIMIT);
  constexpr std::int32_t C1 = CONT_HISTORY_LIMIT[0], C2 = CONT_HISTORY_LIMIT[1];
  historyWritten = true;

  // Each update moves an entry a fraction of the way to its limit, so the values stay bounded.
  const int k = move_key(pos, bestMove);
  h[k] += (H - h[k]) >> s;
  c1[k] += (C1 - c1[k]) >> (s - 1);
  c2[k] += (C2 - c2[k]) >> (s - 1);
  for (int i = 0; i < count; ++i) {
    const int q = move_key(pos, quietsTried[i]);
    h[q] -= (h[q] + H) >> s;
    c1[q] -= (c1[q] + C1) >> (s - 1);
    c2[q] -= (c2[q] + C2) >> (s - 1);
  }
}

void Searcher::updateKillers(Move bestMove, StackEntry* stackEntry) {
  Position& pos = *position;
  const Move m = bestMove & 0x7fffff;
  const StateRecord* const previous = pos.state - 1;
  const bool previousIsReal = is_real(previous->move);

  if (!same_move(m, stackEntry->killers[0]) &&
      !(previousIsReal && is_real(stackEntry->killers[1]) && threatened_by_last_move(pos, m, previous->move))) {
    stackEntry->killers[1] = (stackEntry->killers[0] & ~ORDER_KEY_MASK) | KILLER_SECOND_KEY;
    stackEntry->killers[0] = m | KILLER_FIRST_KEY;
  }

  const Move answer = m | KILLER_SECOND_KEY;
  historyWritten = true;
  if (previousIsReal) {
    std::uint32_t* const pair = (*counterMoves)[played_key(previous)];
    if (!same_move(answer, pair[0])) {
      pair[1] = pair[0];
      pair[0] = answer;
    }
  }
  const StateRecord* const twoBack = pos.state - 2;
  if (same_move((stackEntry - 1)->iidMove, previous->move) && is_real(twoBack->move))
    (*followupMoves)[played_key(twoBack)] = answer;
}

}  // namespace zelto
