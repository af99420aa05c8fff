/*
 * Stops the search on the clock or on a mode change. PollAfterMoveLoop counts NodeCountdown down
 * once per move loop and, when it drops below 0, calls PollTime, which renews the countdown to
 * POLL_INTERVAL and checks the time budget and SearchMode.
 */
#include "nativeengine/search_poll.h"

#include "nativeengine/ply_stack.h"
#include "nativeengine/search_state.h"

namespace zeltomax {

std::int32_t NodeCountdown = 0;

namespace {

std::int32_t Abort() {
  SearchStatus.fetch_or(STATUS_STOPPED);
  MainAbortFlags[1] = 1;
  return SEARCH_ABORTED;
}

}  // namespace

std::int32_t PollTime() {
  NodeCountdown = POLL_INTERVAL;
  if (CheckTimeBudget(TimeLimit, 0)) return Abort();
  const std::int32_t mode = SearchMode.load();
  if (mode == ActiveSearchMode.load()) return 0;
  if ((mode & MODE_KIND_MASK) == MODE_TIMED) {
    // A ponder hit: the search goes on under its time limit, unless that has already passed.
    ActiveSearchMode.store(mode);
    SearchStatus.fetch_and(~STATUS_PONDERING);
    return (SearchStatus.load() & STATUS_TIME_UP) != 0 ? Abort() : 0;
  }
  // Any other change of mode stops the search.
  return Abort();
}

std::int32_t PollAfterMoveLoop(const PlyRecord* record) {
  if (SearchMode.load(std::memory_order_relaxed) == MODE_ABORT) return SEARCH_ABORTED;
  if (record->noPoll != 0) return 0;
  return --NodeCountdown < 0 ? PollTime() : 0;
}

}  // namespace zeltomax
