#pragma once
// The search worker and its hand-over with the UCI thread: "go" publishes the limits and
// wakes the worker, which runs one whole search and prints "bestmove"; "stop",
// "ponderhit" and "quit" end it.

#include <atomic>
#include <sstream>

#include "search/search_control.h"

namespace zelto {

// The worker must leave its loop. Written by "quit" (UCI thread), read by the worker.
extern std::atomic<bool> bQuit;
// A "go" is pending or its search runs. Set by "go" under searchMutex; cleared by the
// worker under searchMutex once "bestmove" has been printed.
extern std::atomic<bool> bSearching;

// Thread body of the search worker.
void uciSearch();

// Publishes the limits of a "go" and wakes the worker; the moves of newLimits' searchmoves
// list are taken over. A search still running is stopped first, so that every "go" gets its
// own "bestmove".
void start_search(SearchLimits& newLimits, bool ponder);

// Stops a running or pending search and returns once its "bestmove" has been printed.
void stop_search();

void onStop(std::istringstream& stream);
void onPonderhit(std::istringstream& stream);
void onQuit(std::istringstream& stream);

}  // namespace zelto
