#include "nativeengine/search_state.h"

#include "platform/tick_count.h"

namespace zeltomax {

std::atomic<std::int32_t> SearchMode{0};
std::atomic<std::int32_t> ActiveSearchMode{0};
std::atomic<std::uint32_t> SearchStatus{0};
std::atomic<std::uint8_t> HistoryEnabled{0};

std::atomic<std::int32_t> IterationDepth{0};
std::atomic<std::int32_t> RootMoveIndex{0};
std::int32_t RootMoveBonus[256] = {};
std::int32_t IterationCount = 0;

std::uint32_t TimeLimit = 0;
std::uint32_t TargetTime = 0;
std::uint32_t BudgetStartTick = 0;
std::int32_t TimeShift = 0;

std::int32_t NullMoveBase = 8;
std::int32_t ProbePieceLimit = 0;

bool CheckTimeBudget(std::uint32_t budget, std::int32_t shift) {
  if ((SearchStatus.load() & STATUS_NO_LIMIT) != 0) return false;
  // Tick arithmetic wraps like the tick count itself.
  const std::uint32_t elapsed = platform::tick_count() - BudgetStartTick;
  if ((budget >> shift) >= elapsed) return false;
  // The first iterations always finish, and the budget may be overrun up to (shift + 2) times
  // the elapsed time before the eighth.
  const std::uint64_t stretched = static_cast<std::uint64_t>(shift + 2) * elapsed;
  if (IterationCount < 2 || (TimeLimit >= stretched && IterationCount < 8)) return false;
  SearchStatus.fetch_or(STATUS_TIME_UP);
  if ((SearchStatus.load() & STATUS_PONDERING) != 0) return false;
  SearchStatus.fetch_or(STATUS_STOPPED);
  return true;
}

}  // namespace zeltomax
