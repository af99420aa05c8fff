#pragma once
// From the host's search request to the engine's state: the per-search resets, the root
// position from the host's board and the moves played from it (the tables cleared when it is
// a new one), and the root moves the host leaves out. Everything here runs on the search
// thread (the tool calls the position set-up the same way) unless a word says otherwise.

#include <cstdint>

#include "engineapi/command_records.h"
#include "nativeengine/ply_record.h"

namespace zeltomax {

// The position of the last request that had one (its flags bit 0 clear: none yet).
extern engineapi::PositionRecord LastPositionRecord;

void ResetSearchState();
// Clears the main and pawn hash and the quiet-move order, unless they are clean already.
void ClearTables();

// The start position at the root, white to move, all castling rights.
void SetupRootPosition();
// Exactly one king a side and no pawn on the first or last rank.
bool BoardIsPosition(const engineapi::PositionRecord& position);
// The host's board as the root (no moves played); false when the side not to move is in check.
bool SetRootFromBoard(const engineapi::PositionRecord& position);
// The request's position and the moves played from it; clears the tables when the position
// differs from the last request's.
void SetupRequestPosition(const engineapi::SearchPosition& position);
void SetExcludedMoves(const engineapi::ExcludedMoves& excluded);

EngineMove FromInterfaceMove(const engineapi::InterfaceMove& move);
// Plays a move at the root and makes the position reached the root; false (root unchanged)
// for a move that is not legal there.
bool PlayRootMove(EngineMove move);

}  // namespace zeltomax
