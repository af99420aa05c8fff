/*
 * Holds the endgame-pattern set-up entry point, whose body does nothing.
 */
#include "nativeengine/pending_entries.h"

namespace zeltomax {

void InitEndgamePatterns() {}

}  // namespace zeltomax
