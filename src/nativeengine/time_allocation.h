#pragma once
// The time budget of a search from the host's clock: the target and the maximum time in ms,
// the depth limit and whether the search has no time limit.

#include <cstdint>

#include "engineapi/command_records.h"

namespace zeltomax {

// The smallest budget any clock gets.
inline constexpr std::uint32_t MIN_TARGET_MS = 35;
inline constexpr std::uint32_t MIN_MAXIMUM_MS = 50;
inline constexpr std::int32_t MAX_SEARCH_DEPTH = 60;

struct TimeBudget {
  std::uint32_t target = MIN_TARGET_MS;
  std::uint32_t maximum = MIN_MAXIMUM_MS;
  std::int32_t maxDepth = MAX_SEARCH_DEPTH;
  bool drawScoreZero = false;  // a search without clock nor depth limit scores draws as 0
  bool noLimit = false;        // t3 asks for a search without time limit
};

// The budget of the request's TimeControl (first SideClock c0..c8, t0..t6); no globals touched.
TimeBudget ComputeTimeBudget(const engineapi::TimeControl& time);

// Depth limit of the running request (search thread writes before the search, the driver reads).
extern std::int32_t MaxDepth;
// The request's draw value in search units.
extern std::int32_t DrawScore;

// ComputeTimeBudget applied: TargetTime, TimeLimit, MaxDepth, DrawScore and, for a search
// without time limit, SearchStatus 4 and ProgressFlags 1.
void AllocateTime(const engineapi::TimeControl& time);

}  // namespace zeltomax
