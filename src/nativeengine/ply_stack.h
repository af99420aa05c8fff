#pragma once
// The main search's context and its PlyStack: one zeroed block holding the record before the
// root, the root and PLIES_AFTER_ROOT records after it, and the move buffer its lists share.
// Allocated by the start-up thread, used by one search at a time.

#include <cstdint>

#include "nativeengine/ply_record.h"

namespace zeltomax {

extern SearchContext MainSearchContext;
// The main search's abort pair: the second byte is the flag that MakeMove reports. The search
// thread clears it at every search start.
extern std::uint8_t MainAbortFlags[2];

// Allocates the PlyStack and the move buffer (releasing earlier ones) and runs ResetPlyStack;
// false, with a null root, when either allocation fails.
bool AllocPlyStack();
void FreePlyStack();
// Per-search reset of the root and the records after it: abort pair, context, counters,
// hash moves, killers and the no-poll byte.
void ResetPlyStack();

std::uint64_t TotalNodeCount();
std::uint64_t TotalTablebaseHits();

}  // namespace zeltomax
