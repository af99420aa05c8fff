#pragma once
// What the UCI thread and the search share: the limits of the running "go", the stop
// and ponder signals, and the lock and condition of their hand-over.

#include <condition_variable>
#include <mutex>

#include "search/search_limits.h"
#include "search/signals.h"

namespace zelto {

// Guards the publication of `limits` and the decisions on stopping a search. The search
// worker waits on searchCondition for a "go"; the end of a ponder or infinite search
// waits on it for "stop", "quit" or "ponderhit".
extern std::mutex searchMutex;
extern std::condition_variable searchCondition;

// Written by "go" under searchMutex while no search runs; read by every searcher.
extern SearchLimits limits;
extern Signals signals;

// The iterations of a ponder or infinite search have ended on their own: the result is
// held until "stop", "quit" or "ponderhit" sets bStop, or until "ponderhit" has already
// turned the search into a normal one. Decided under searchMutex, as "ponderhit" is, so
// that neither side can miss the other.
void wait_for_stop_or_ponderhit();

// "stop": every search thread ends its search; a held result is released.
void request_stop();
// "ponderhit": releases a search that already wants to stop, or turns the ponder search
// into a normal one whose clock rules apply from now on.
void ponderhit();

}  // namespace zelto
