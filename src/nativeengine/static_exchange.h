#pragma once
// Whether a move loses material on its target square (the exchange test of ordering and
// quiescence), and the quiescence search's delta test of a capture.

#include "nativeengine/ply_record.h"

namespace zeltomax {

// True when the move is safe, false when it loses material (record = the position before it).
// Counting rule: the attackers of the target on an empty board, a slider counted behind other
// attackers of the square and dropped behind anything else; the lowest direct enemy attacker
// decides against a risk above its class, and own defenders must match the enemy's count.
bool StaticExchange(const PlyRecord* record, EngineMove move);

// True when the quiescence search must search the capture; false when it is pruned, in which
// case the record's best rises to the capture's optimistic value.
bool QuiescenceDeltaTest(PlyRecord* record, EngineMove move);

}  // namespace zeltomax
