#pragma once
// Entry points of the endgame patterns and the bitbases that the core calls;
// their bodies here stand in until those parts are built.

#include "nativeengine/ply_record.h"

namespace zeltomax {

void InitEndgamePatterns();
void LoadBitbases();
void FreeBitbases();

}  // namespace zeltomax
