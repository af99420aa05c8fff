#pragma once
// Making a move: the next PlyRecord becomes the position after the move. Stepping back is
// returning to the previous record.

#include <cstdint>

#include "nativeengine/ply_record.h"

namespace zeltomax {

// Fills record + 1 with the position after `move`: board, square sets, occupancies, keys,
// signature and piece-square sum updated incrementally; the move is marked (capture, passed
// pawn on the seventh, even trade), entered into the context's move path and key history,
// and counted. Returns the abort flag; non-zero means the search must stop.
std::uint8_t MakeMove(PlyRecord* record, EngineMove move);

// MakeMove, then KingAttackers on the new record: its CheckerCode, or ILLEGAL_POSITION.
std::uint8_t MakeAndTest(PlyRecord* record, EngineMove move);

}  // namespace zeltomax
