#include "problemsolver/mate_search.h"

#include <cstring>

#include "problemsolver/solver_board.h"
#include "problemsolver/solver_control.h"
#include "problemsolver/solver_report.h"

namespace kestrin {

namespace {

SolverBoard& b = solverBoard;

// Killers of each root move, kept across the depths of one problem; root moves past the
// slots are searched with the killers ply 1 has.
KillerPair rootKillers[SOLVER_MAX_ROOT_MOVES];

enum class DirectKind { Plain, Heuristic, Threat };

inline int MatedScore() { return b.ply - (WIN_SCORE - 1); }

template <DirectKind Kind>
int DirectSearch(int alpha, int beta, int depth);

// The defender passes and the attacker looks for a mate within the threat depth: a defender
// who faces no threat is not worth following.
bool AttackerThreatensMate() {
  SolverMakePass();
  bool threat = false;
  for (int d = 1; d <= 2 * ThreatDepth - 1 && !threat; d += 2) {
    const int m = ThreatWithCheck ? DirectSearch<DirectKind::Threat>(0, WIN_SCORE, d)
                                  : DirectSearch<DirectKind::Plain>(0, WIN_SCORE, d);
    threat = m > 0;
  }
  SolverUnmakePass();
  return threat;
}

template <DirectKind Kind>
int DirectSearch(int alpha, int beta, int depth) {
  ++NodeCount;
  if (SolverOpponentKingCapturable()) return WIN_SCORE - b.ply;
  if (depth < 0 || SolverIsRepetition()) return 0;
  // In check is asked only where it decides something; -1 means not yet known.
  int inCheck = -1;
  const bool defender = b.ply & 1;
  if (depth == 0 || (Kind == DirectKind::Threat && defender) || (Kind == DirectKind::Heuristic && defender)) {
    inCheck = SolverSideToMoveInCheck();
    // Only a side in check can be mated on the spot, and a threat must check at every move.
    if (!inCheck && (depth == 0 || Kind == DirectKind::Threat)) return 0;
  }
  if constexpr (Kind == DirectKind::Heuristic) {
    if (defender && depth > 0) {
      if (KingSquaresLimit < 8 && SolverFreeFlights() > KingSquaresLimit) return 0;
      if (!inCheck && ThreatDepth > 0 && depth > 2 * ThreatDepth && !AttackerThreatensMate()) return 0;
      if (Stopped()) return 0;
    }
  }
  int best = MatedScore();
  const int first = b.top;
  SolverGenerateMoves();
  const int end = b.top;
  // The attacker's last move must check, or the defender cannot be mated next: the others
  // are marked tried before the picking starts.
  if (depth == 1) {
    for (int i = first; i < end; ++i)
      if (!SolverGivesCheck(b.stack[i])) b.stack[i].score = MOVE_TRIED;
  }
  for (int i; (i = SolverPickMove(first, end, depth)) >= 0;) {
    SolverMakeMove(i);
    const int score = -DirectSearch<Kind>(-beta, -alpha, depth - 1);
    SolverUnmakeMove(i);
    if (score > best) {
      best = score;
      if (score >= beta) {
        SolverBumpHistory(b.stack[i]);
        break;
      }
      if (score > alpha) alpha = score;
    }
    if (Stopped()) break;
  }
  b.top = first;
  if (Stopped()) return 0;
  if (best == MatedScore() && depth > 0) {
    if (inCheck < 0) inCheck = SolverSideToMoveInCheck();
    if (!inCheck) best = 0;
  }
  return best;
}

template <bool Heuristic>
int SelfSearch(int alpha, int beta, int depth) {
  ++NodeCount;
  if (SolverOpponentKingCapturable()) return WIN_SCORE - b.ply;
  if (depth < 0) return 0;
  int inCheck = -1;
  if (depth == 0) {
    inCheck = SolverSideToMoveInCheck();
    if (!inCheck) return 0;
  }
  if (SolverIsRepetition()) return 0;
  if constexpr (Heuristic) {
    if (depth > 0 && b.sideToMove == BLACK) {
      if (KingSquaresLimit < 8 && SolverFreeFlights() > KingSquaresLimit) return 0;
      if (Stopped()) return 0;
    }
  }
  // Each side picks the move worst for itself: the side to be mated seeks the mate and the
  // side that must give it is forced into it.
  int h = WIN_SCORE;
  const int illegal = MatedScore();
  const int first = b.top;
  SolverGenerateMoves();
  const int end = b.top;
  for (int i; (i = SolverPickMove(first, end, 0)) >= 0;) {
    SolverMakeMove(i);
    const int o = -SelfSearch<Heuristic>(-beta, -alpha, depth - 1);
    SolverUnmakeMove(i);
    if (o != illegal && o < h) {
      h = o;
      if (o <= alpha) {
        SolverBumpHistory(b.stack[i]);
        break;
      }
      if (o < beta) beta = o;
    }
    if (Stopped()) break;
  }
  b.top = first;
  if (Stopped()) return 0;
  if (h != WIN_SCORE) return h;
  if (inCheck < 0) inCheck = SolverSideToMoveInCheck();
  return inCheck ? MatedScore() : 0;
}

// Root moves are generated once, legal only, behind the reserved stack entry.
int GenerateRootMoves() {
  const int first = b.top;
  SolverGenerateMoves();
  SolverKeepLegalMoves(first);
  return first;
}

// Searches one root move with its own killers at ply 1.
template <typename Search>
int SearchRootMove(int index, int j, Search search) {
  SolverMakeMove(index);
  KillerPair* killers = j < SOLVER_MAX_ROOT_MOVES ? &rootKillers[j] : nullptr;
  if (killers && killers->first.from != killers->first.to) b.killers[1] = *killers;
  const int h = search();
  if (killers) *killers = b.killers[1];
  SolverUnmakeMove(index);
  return -h;
}

template <DirectKind Kind>
void SolveDirectDriver() {
  constexpr bool heuristic = Kind == DirectKind::Heuristic;
  // The plain driver announces from depth 7 on, the heuristic one from depth 5.
  constexpr int quiet = heuristic ? 3 : 5;
  SolverResetTables();
  if (SolverOpponentKingCapturable()) return;
  const int first = GenerateRootMoves();
  const int n = b.top - first;
  for (int i = 1; i < ProblemLimit; i += 2) {
    int best = 0;
    if (i > quiet) ReportDepth(i);
    for (int j = 0; j < n; ++j) {
      const SolverMove& move = b.stack[first + j];
      if (move.from == move.to) continue;
      if (i > quiet) ReportCurrentMove(move, j + 1, n);
      const int score = SearchRootMove(first + j, j, [i] {
        return DirectSearch<Kind>(i - (WIN_SCORE - 1), i - (WIN_SCORE - 2), i - 1);
      });
      if (score > best) best = score;
      if (score > 0 && score == best) {
        if (i <= 3) {
          if (heuristic) {
            ReportCurrentMove(move, j + 1, n);
            ReportDepth(i);
          } else {
            ReportDepth(i);
            ReportCurrentMove(move, j + 1, n);
          }
        }
        ReportSolution(move, score);
      }
      if (Stopped()) return;
    }
    if (best != 0) return;
  }
}

template <bool Heuristic>
void SolveSelfDriver() {
  SolverResetTables();
  if (SolverOpponentKingCapturable()) return;
  const int first = GenerateRootMoves();
  const int n = b.top - first;
  for (int i = 2; i <= ProblemLimit; i += 2) {
    int best = 0;
    if (i > 2) ReportDepth(i);
    for (int j = 0; j < n; ++j) {
      const SolverMove& move = b.stack[first + j];
      if (move.from == move.to) continue;
      if (i > 4) ReportCurrentMove(move, j + 1, n);
      const int score = SearchRootMove(first + j, j, [i] {
        return SelfSearch<Heuristic>(WIN_SCORE - 2 - i, WIN_SCORE - 1 - i, i - 1);
      });
      if (score < best) best = score;
      // A negative score: the side that moved first is mated, as a selfmate asks.
      if (score < 0 && score == best) {
        if (i <= 4) {
          ReportDepth(i);
          ReportCurrentMove(move, j + 1, n);
        }
        ReportSolution(move, score);
      }
      if (Stopped()) return;
    }
    if (best != 0) return;
  }
}

}  // namespace

void SolverResetTables() {
  NodeCount = 0;
  b.top = 1;
  b.ply = 0;
  std::memset(&b.stack[0], 0, sizeof b.stack[0]);
  std::memset(b.killers, 0, sizeof b.killers);
  std::memset(rootKillers, 0, sizeof rootKillers);
}

int SolverFreeFlights() {
  const int king = b.sideToMove == WHITE ? b.whiteKing : b.blackKing;
  const int first = b.top;
  SolverGenerateMovesFrom(king);
  // Lifted, the king no longer shields the squares behind it from a checking line.
  const std::uint8_t piece = b.board[king];
  b.board[king] = 0;
  int free = 0;
  for (int i = first; i < b.top; ++i)
    if (!SolverIsAttacked(b.stack[i].to, b.sideToMove ^ BLACK)) ++free;
  b.board[king] = piece;
  b.top = first;
  return free;
}

int DirectNode(int alpha, int beta, int depth) { return DirectSearch<DirectKind::Plain>(alpha, beta, depth); }
int DirectNodeHeuristic(int alpha, int beta, int depth) {
  return DirectSearch<DirectKind::Heuristic>(alpha, beta, depth);
}
int ThreatNode(int alpha, int beta, int depth) { return DirectSearch<DirectKind::Threat>(alpha, beta, depth); }
int SelfNode(int alpha, int beta, int depth) { return SelfSearch<false>(alpha, beta, depth); }
int SelfNodeHeuristic(int alpha, int beta, int depth) { return SelfSearch<true>(alpha, beta, depth); }

void SolveDirect() { SolveDirectDriver<DirectKind::Plain>(); }
void SolveDirectHeuristic() { SolveDirectDriver<DirectKind::Heuristic>(); }
void SolveSelf() { SolveSelfDriver<false>(); }
void SolveSelfHeuristic() { SolveSelfDriver<true>(); }

}  // namespace kestrin
