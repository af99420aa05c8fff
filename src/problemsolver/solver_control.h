#pragma once
// What steers a solve: the stop word, the option values and the problem read for the
// current search, and the node counter.

#include <atomic>
#include <cstdint>

namespace kestrin {

// Set by the stop command on the host's thread, cleared by a search command; the search
// polls it after every move.
extern std::atomic<std::int32_t> StopFlag;

inline bool Stopped() { return StopFlag.load(std::memory_order_relaxed) != 0; }

// Option values of the current search, written by the search thread before it solves.
extern std::int32_t UseHeuristic;
extern std::int32_t KingSquaresLimit;
extern std::int32_t ThreatDepth;
extern std::int32_t ThreatWithCheck;

// 1 and 4 direct mate, 2 and 5 selfmate, 3 and 6 helpmate; written by the search thread.
extern std::int32_t ProblemKind;
// Deepest root depth in plies, at most 64.
extern std::int32_t ProblemLimit;

extern std::uint64_t NodeCount;

}  // namespace kestrin
