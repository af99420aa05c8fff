/*
 * Turns a time control into the search's target time, maximum time, depth limit and draw score.
 * ComputeTimeBudget uses a fixed minimum budget when the clock does not apply, and otherwise
 * ClockBudget's estimate, then bounds the result. AllocateTime stores the result in the
 * search-state globals and marks an unlimited search in SearchStatus and ProgressFlags. It
 * therefore has to run before the search reads TimeLimit or TargetTime.
 */
#include "nativeengine/time_allocation.h"

#include <algorithm>

#include "nativeengine/engine_options.h"
#include "nativeengine/engine_state.h"
#include "nativeengine/search_request_queue.h"

namespace zeltomax {

std::int32_t MaxDepth = MAX_SEARCH_DEPTH;
std::int32_t DrawScore = 0;

namespace {

// A moves-to-go at or above this counts as no count given.
constexpr std::int64_t NO_MOVES_TO_GO = 32767;
constexpr std::int32_t CLOCK_APPLIES = 0x01;
constexpr std::int32_t DEPTH_LIMIT_BITS = 0x02 | 0x10;
constexpr std::int32_t LONGER_SHARE = 0x01;

// x × 1.25 and x × 3 in double precision, truncated toward zero.
std::int64_t Scaled(std::int64_t x, double factor) { return static_cast<std::int64_t>(static_cast<double>(x) * factor); }

// The clock's target and maximum in ms, before the final bounds.
void ClockBudget(const engineapi::TimeControl& time, std::int64_t& target, std::int64_t& maximum) {
  const auto& c = time.clocks[0].values;
  const std::int64_t c0 = c[0], c1 = c[1], c2 = c[2], c6 = c[6], c7 = c[7];
  const bool longer = (time.values[4] & LONGER_SHARE) != 0;
  // R, ten times c0, is the amount that the fixed constants below (3500, 4500, 35) are compared
  // with.
  const std::int64_t R = 10 * c0;
  std::int64_t m = std::min(c2, NO_MOVES_TO_GO);
  if (c1 > 0) {
    if (c2 >= NO_MOVES_TO_GO) {
      // With c1 above zero and no move count, 13 moves are planned.
      m = 13;
    } else if (m > 2) {
      // A clock at or below zero makes this share 0 or less: the smallest budget, no division.
      const std::int64_t share = (((m - 1) * c1 + c0) * 10) / m;
      if (share <= 0) {
        target = maximum = 0;
        return;
      }
      m = std::max<std::int64_t>(R / share, 1);
    }
  }
  // Moves to go of 0 or less are this move's control: it counts as the last move before it.
  if (m < 1) m = 1;
  std::int64_t T = 0, M = 0;
  // No count and c1 not above zero. For example, c0 6000 gives R 60000, x 53000 and T 2304, raised
  // to 2880 when c6 is 0; M = min(8640, 12000) = 8640.
  if (m == NO_MOVES_TO_GO) {
    std::int64_t x = R - 3500;
    if (!longer) x -= 3500;
    x = std::max<std::int64_t>(x, 35);
    T = std::max<std::int64_t>(x / 23, 35);
    if (T / 10 > c6 * 10 && Scaled(T, 1.25) < 3500) T = Scaled(T, 1.25);
    M = std::min(Scaled(T, 3), 2 * c0);
  } else {
    const std::int64_t p = R / m, R4 = R - 4500;
    if (c2 >= NO_MOVES_TO_GO) {
      // R4 plus twelve c1 terms, spread over the 13 planned moves.
      T = (R4 + (m - 1) * c1 * 10) / m;
      if (T / 10 > c6 * 10 && Scaled(T, 1.25) < R4) T = Scaled(T, 1.25);
      M = std::max(std::min(Scaled(T, 3), R4), T);
    } else {
      // r is a reserve kept per move: the larger of q/8 and 4 × c1 (35 without c1), where q comes
      // from c6 and c7 when given, else from p.
      const std::int64_t q = c6 > 0 && c7 + m != 0 ? (c6 + c0) * 10 / (c7 + m) : p;
      const std::int64_t r = std::max<std::int64_t>(q / 8, c1 > 0 ? 4 * c1 : 35);
      if (m > 1) {
        // For example, c0 6000, 40 moves, c1 0 and c6 0 give p 1500, r 187, T 1875 → 2343, K 48020
        // and M 7029.
        T = p + p * 25 / 100;
        if (longer) T += T * 10 / 100;
      } else {
        T = R4;
      }
      if (T / 10 > c6 * 10 && Scaled(T, 1.25) < R4) T = Scaled(T, 1.25);
      if (m <= 5 && c6 > 0 && c7 + m != 0) T = std::min(T, 2 * ((c6 + c0) * 10 / (c7 + m)));
      // K holds r back for each of the m moves out of R4, and T never exceeds it.
      const std::int64_t K = R4 - r * m;
      T = std::min(T, K);
      if (T < 500 && m > 1 && R > 2250) T = std::max(T, R4 * 50 / (m * 100));
      T = std::max<std::int64_t>(T, c1 > 0 ? 4 * c1 : 35);
      // When the per-move share p does not exceed the reserve, the maximum equals the target.
      M = p <= r ? T : std::max(std::min(Scaled(T, 3), K), T);
    }
  }
  target = T;
  maximum = M;
}

}  // namespace

TimeBudget ComputeTimeBudget(const engineapi::TimeControl& time) {
  TimeBudget budget;
  const std::int32_t mode = time.values[3];
  budget.noLimit = (mode & NO_LIMIT_BITS) != 0;
  // Without the clock a fixed minimum budget applies. Depth-limited requests get their depth
  // capped at MAX_SEARCH_DEPTH; all others search to full depth with a draw score of 0.
  if ((mode & CLOCK_APPLIES) == 0) {
    budget.target = MIN_TARGET_MS;
    budget.maximum = MIN_MAXIMUM_MS;
    if ((mode & DEPTH_LIMIT_BITS) != 0) {
      budget.maxDepth = std::min(time.values[1], MAX_SEARCH_DEPTH);
    } else {
      budget.drawScoreZero = true;
      budget.maxDepth = MAX_SEARCH_DEPTH;
    }
    return budget;
  }
  std::int64_t target = 0, maximum = 0;
  ClockBudget(time, target, maximum);
  target = std::max<std::int64_t>(target, MIN_TARGET_MS);
  maximum = std::max<std::int64_t>(maximum, MIN_MAXIMUM_MS);
  // Both values are first raised to their minimums, and only then is the target held to the
  // maximum.
  target = std::min(target, maximum);
  // A clock far beyond any game still fits the 32-bit tick arithmetic.
  constexpr std::int64_t LONGEST = 0x3fffffff;
  budget.target = static_cast<std::uint32_t>(std::min(target, LONGEST));
  budget.maximum = static_cast<std::uint32_t>(std::min(maximum, LONGEST));
  budget.maxDepth = MAX_SEARCH_DEPTH;
  return budget;
}

void AllocateTime(const engineapi::TimeControl& time) {
  const TimeBudget budget = ComputeTimeBudget(time);
  // The configured draw value applies unless the request had neither a clock nor a depth limit.
  DrawScore = budget.drawScoreZero ? 0 : DrawValueSetting;
  TargetTime = budget.target;
  TimeLimit = budget.maximum;
  MaxDepth = budget.maxDepth;
  if (budget.noLimit) {
    SearchStatus.fetch_or(STATUS_NO_LIMIT);
    ProgressFlags.fetch_or(PROGRESS_NO_LIMIT);
  }
}

}  // namespace zeltomax
