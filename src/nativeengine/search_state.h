#pragma once
// The words the search driver owns and the search core reads: the request's mode and status
// (the host's threads write some of them too), the time budget, the iteration in progress,
// the root moves' bonuses, the null-move base and the tablebase men limit; and the driver's
// time check, which the core's time poll calls. Each says who writes and who reads it.

#include <atomic>
#include <cstdint>

namespace zeltomax {

// ---- Mode and status of the running search

// SearchMode values: polled by the search; the host's thread sets 1 (stop, move now) and 8
// (ponder hit), the search thread sets the request's mode when it takes it.
inline constexpr std::int32_t MODE_ABORT = 1;
inline constexpr std::int32_t MODE_TIMED = 8;
inline constexpr std::int32_t MODE_PONDER = 9;
inline constexpr std::int32_t MODE_NO_LIMIT = 10;
// A mode whose low four bits are 8 is a ponder hit: the search goes on under its time limit.
inline constexpr std::int32_t MODE_KIND_MASK = 15;
extern std::atomic<std::int32_t> SearchMode;
// The mode the running search accepted; written by the search thread (and by the search as it
// accepts a ponder hit), read by the search.
extern std::atomic<std::int32_t> ActiveSearchMode;

// SearchStatus bits: written by the search thread and the search, read by the service thread
// and the ponder-hit handler.
inline constexpr std::uint32_t STATUS_SEARCHING = 1;
inline constexpr std::uint32_t STATUS_PONDERING = 2;
inline constexpr std::uint32_t STATUS_NO_LIMIT = 4;
inline constexpr std::uint32_t STATUS_STOPPED = 8;  // stop and report nothing more
inline constexpr std::uint32_t STATUS_TIME_UP = 0x10;
extern std::atomic<std::uint32_t> SearchStatus;

// The search core updates the HistoryTable (the request asks for statistics); written by the
// search thread before the search, read by the search.
extern std::atomic<std::uint8_t> HistoryEnabled;

// ---- The iteration (search thread writes; the service thread reads the atomics)

extern std::atomic<std::int32_t> IterationDepth;  // depth of the iteration in progress
extern std::atomic<std::int32_t> RootMoveIndex;   // the root move being searched
// Per root move, 0 except opening-tree moves; the service thread reads an entry atomically.
extern std::int32_t RootMoveBonus[256];
// The depth when an iteration starts, the depth + 1 when it completes; 0 before the first.
extern std::int32_t IterationCount;

// ---- Time budget (search thread only)

extern std::uint32_t TimeLimit;        // maximum time of the search, ms
extern std::uint32_t TargetTime;       // target time, ms
extern std::uint32_t BudgetStartTick;  // tick from which the budget is measured
extern std::int32_t TimeShift;         // 0..3: the budgets of the time checks are divided by 2^TimeShift

// ---- Search parameters (written while no search runs or by the search thread before it)

// The null-move depth reduction in half plies: 8, or 2 with null moves off.
extern std::int32_t NullMoveBase;
// Men besides the kings up to which the search probes tablebases; 0 probes nothing.
extern std::int32_t ProbePieceLimit;

// Whether the search must stop now: the budget (ms, divided by 2^shift) is used up, the
// iterations are far enough along and the search does not ponder. Marks SearchStatus with
// STATUS_TIME_UP once the budget is used up, and with STATUS_STOPPED when it answers true.
bool CheckTimeBudget(std::uint32_t budget, std::int32_t shift);

}  // namespace zeltomax
