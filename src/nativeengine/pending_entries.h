#pragma once
// The entry point of the endgame patterns that the core calls; its body here stands in
// until the patterns are built.

#include "nativeengine/ply_record.h"

namespace zeltomax {

void InitEndgamePatterns();

}  // namespace zeltomax
