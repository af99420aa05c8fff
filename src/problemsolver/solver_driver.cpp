#include "problemsolver/solver_driver.h"

#include <algorithm>
#include <vector>

#include "problemsolver/helpmate_search.h"
#include "problemsolver/mate_search.h"
#include "problemsolver/solver_board.h"
#include "problemsolver/solver_control.h"

namespace kestrin {

ProblemSpec DecodeProblem(const engineapi::TimeControl& time) {
  const std::int32_t flags = time.values[3];
  // A negative or huge length from the host must not wrap around the limit.
  const std::int64_t n = time.values[1];
  const auto limit = [n](std::int64_t extra) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n + extra, 0, SOLVER_MAX_DEPTH));
  };
  const bool variant = flags & 0x80;
  if (flags & 0x10) return {variant ? 4 : 1, limit(1), 0x80};
  if (flags & 0x20) return {variant ? 5 : 2, limit(2), 0};
  if (flags & 0x40) return {variant ? 6 : 3, limit(2), 0};
  return {4, SOLVER_MAX_DEPTH, 0x80};
}

SetupError SetupSolverPosition(const engineapi::SearchPosition& position) {
  const engineapi::PositionRecord& record = position.position;
  SolverSetup setup;
  // The board bytes count whatever the flags say: a request without a position brings an
  // empty board, which has no kings and is refused.
  setup.hasPosition = true;
  std::copy(record.board.begin(), record.board.end(), setup.board);
  setup.side = record.sideToMove;
  setup.castling = record.castling;
  setup.epSquare = record.enPassant;
  std::vector<std::uint32_t> moves(position.moves.values.begin(), position.moves.values.end());
  setup.moves = moves.data();
  setup.moveCount = static_cast<int>(moves.size());
  return SetupSolverPosition(setup);
}

void SolveProblem() {
  solverBoard.ply = 0;
  switch (ProblemKind) {
    case 1:
    case 4: UseHeuristic ? SolveDirectHeuristic() : SolveDirect(); break;
    case 2:
    case 5: UseHeuristic ? SolveSelfHeuristic() : SolveSelf(); break;
    case 3:
    case 6: HelpmateRoot(); break;
    default: break;
  }
}

}  // namespace kestrin
