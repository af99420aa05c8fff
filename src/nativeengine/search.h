#pragma once
// Zeltomax's tree search below the root: the root entry the driver calls once per root move.
// The node kinds, quiescence, pruning, reductions, the bookkeeping of quiet moves, the
// tablebase probe and the time poll live in the search_*.h files beside this one.

#include <cstdint>

#include "nativeengine/ply_record.h"
#include "nativeengine/search_poll.h"

namespace zeltomax {

// Searches `move` from the main search's root, whose window, depth (half plies) and moveCount
// (the move's number from 1) the driver has set: a PV search when the window is open, else a
// zero-window search. The score from the root's view, or SEARCH_ABORTED.
std::int32_t SearchRootMove(EngineMove move);

}  // namespace zeltomax
