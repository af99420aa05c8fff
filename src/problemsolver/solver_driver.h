#pragma once
// From a host's search request to a solve: the problem's kind and length from the
// `TimeControl`, the position from the `SearchPosition`, and the search of the kind.

#include <cstdint>

#include "engineapi/command_records.h"
#include "problemsolver/problem_setup.h"

namespace kestrin {

struct ProblemSpec {
  std::int32_t kind;              // 1 and 4 direct mate, 2 and 5 selfmate, 3 and 6 helpmate
  std::int32_t limit;             // deepest root depth in plies
  std::int32_t captureOrderMask;  // 0x80 for direct mates
};

// Reads t3 as the problem flags (0x10 direct mate, 0x20 selfmate, 0x40 helpmate, 0x80
// variant) and t1 as the length N (2M - 1 for a problem in M moves).
ProblemSpec DecodeProblem(const engineapi::TimeControl& time);

// Loads the request's position and replays its moves, refusing what is no chess position.
SetupError SetupSolverPosition(const engineapi::SearchPosition& position);

// Runs the search of ProblemKind on the board as set up.
void SolveProblem();

}  // namespace kestrin
