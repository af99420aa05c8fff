#include "uci/search_worker.h"

#include <unistd.h>

#include <string>


#include "search/logging.h"
#include "search/searcher.h"
#include "uci/uci_loop.h"

namespace zelto {

std::atomic<bool> bQuit{false};
std::atomic<bool> bSearching{false};

void uciSearch() {
  std::unique_lock lock(searchMutex);
  while (true) {
    // A "go" that came before the worker first waited is still pending here: bSearching
    // is cleared only after a search, never at the top of the loop.
    searchCondition.wait(lock, [] { return bSearching.load() || bQuit.load(); });
    if (!bSearching.load()) break;  // quit with no search pending
    lock.unlock();
    // A search pending at "quit" still runs: bStop is set, so it answers at once.
    mainSearcher->think();
    lock.lock();
    bSearching.exchange(false);
    searchCondition.notify_all();  // whoever waits for the search to end
  }
  if constexpr (LOGGING_BUILD) logLine("uciSearch ended, pid=" + std::to_string(static_cast<int>(getpid())));
}

void start_search(SearchLimits& newLimits, bool ponder) {
  if (bSearching.load()) stop_search();  // every "go" gets its own "bestmove"
  {
    std::lock_guard lock(searchMutex);
    std::vector<Move>* list = limits.searchmoves;
    list->swap(*newLimits.searchmoves);  // taken over, not copied: nothing to allocate here
    limits = newLimits;
    limits.searchmoves = list;
    signals.bStop.exchange(false);
    signals.bStopOnPonderhit.exchange(false);
    signals.ponder.exchange(ponder);
    bSearching.exchange(true);
  }
  searchCondition.notify_all();
}

void stop_search() {
  request_stop();
  std::unique_lock lock(searchMutex);
  searchCondition.wait(lock, [] { return !bSearching.load(); });
}

void onStop(std::istringstream&) { stop_search(); }

void onPonderhit(std::istringstream& stream) {
  std::string ignored;
  stream >> ignored;
  ponderhit();
}

void onQuit(std::istringstream&) {
  {
    std::lock_guard lock(searchMutex);
    signals.bStop.exchange(true);
    bQuit.exchange(true);
  }
  searchCondition.notify_all();
}

}  // namespace zelto
