#pragma once
// Entry points of the evaluation and the bitbases that the core calls;
// their bodies here stand in until those parts are built.

#include "nativeengine/ply_record.h"

namespace zeltomax {

// Static value of the record from the view of the side that moved into it (0 for now).
int EvaluatePly(PlyRecord* record);
void LoadBitbases();
void FreeBitbases();

}  // namespace zeltomax
