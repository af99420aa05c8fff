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

void wait_for_stop_or_ponderhit() {
  std::unique_lock lock(searchMutex);
  signals.bStopOnPonderhit.exchange(true);
  searchCondition.wait(lock, [] { return signals.bStop.load() || (!signals.ponder.load() && !limits.infinite); });
}

}  // namespace zelto
