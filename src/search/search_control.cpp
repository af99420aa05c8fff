#include "search/search_control.h"

#include <vector>

namespace zelto {

std::mutex searchMutex;
std::condition_variable searchCondition;

namespace {
std::vector<Move> searchmovesList;  // lives as long as the program, like `limits`
}

SearchLimits limits{&searchmovesList};
Signals signals;

void request_stop() {
  {
    std::lock_guard lock(searchMutex);
    signals.bStop.exchange(true);
  }
  searchCondition.notify_all();
}

void ponderhit() {
  {
    // Decided under the lock of the end-of-search wait: either the held result is
    // released, or the search goes on as a normal one and the wait will not begin.
    std::lock_guard lock(searchMutex);
    if (signals.bStopOnPonderhit.load())
      signals.bStop.exchange(true);
    else
      signals.ponder.exchange(false);
  }
  searchCondition.notify_all();
}

void wait_for_stop_or_ponderhit() {
  std::unique_lock lock(searchMutex);
  signals.bStopOnPonderhit.exchange(true);
  searchCondition.wait(lock, [] { return signals.bStop.load() || (!signals.ponder.load() && !limits.infinite); });
}

}  // namespace zelto
