#pragma once
// The draw test that runs before every hash probe: the fifty-move rule, repetitions against
// the search line and the game before the root, and the reversal shortcut.

#include "nativeengine/hash_tables.h"
#include "nativeengine/ply_record.h"

namespace zeltomax {

// In order: the reversal result (both bounds 0 at depth 126) when the last move undid the same
// side's previous move, at least 3 reversible plies stand and beta <= 0; the draw result (both
// bounds 0 at depth 127) at 100 reversible plies or on a repetition (two at ply 1); else the
// hash probe of the record's key.
HashResult TestDrawAndProbe(const PlyRecord* record);

// TestDrawAndProbe that also stores the lower-bound depth into the record's hashDepth (127 for a
// draw, -128 when nothing was found) and returns the move found, 0 for none.
EngineMove ProbeHashMove(PlyRecord* record);

}  // namespace zeltomax
