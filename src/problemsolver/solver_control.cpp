/*
 * Defines the solve's shared state; until a search writes it, it holds a direct mate up to 64
 * plies with the heuristic off.
 */
#include "problemsolver/solver_control.h"

namespace kestrin {

std::atomic<std::int32_t> StopFlag{0};
std::int32_t UseHeuristic = 0;
std::int32_t KingSquaresLimit = 2;
std::int32_t ThreatDepth = 2;
std::int32_t ThreatWithCheck = 0;
std::int32_t ProblemKind = 4;
std::int32_t ProblemLimit = 64;
std::uint64_t NodeCount = 0;

}  // namespace kestrin
