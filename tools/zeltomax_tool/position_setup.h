#pragma once
// The tool's way to a root position: a FEN becomes the host's PositionRecord, and the record
// becomes the main search's root the way a host's search request sets it up.

#include <string>
#include <string_view>

#include "engineapi/command_records.h"

namespace zeltomax_tool {

// Reads the board, side, castling and en-passant fields of a FEN (the move counters are
// ignored). False, with a reason, for a FEN that is not a position with one king per side.
bool ReadFen(std::string_view fen, engineapi::PositionRecord& record, std::string* error);

// The root from a host position record through the engine's request set-up (castling rights
// only with king and rook at home, an en-passant square only where it can be one); false, with
// the root as set, when the side not to move is in check.
bool SetRootFromRecord(const engineapi::PositionRecord& record);

// ReadFen and SetRootFromRecord.
bool SetRootFromFen(std::string_view fen, std::string* error);

}  // namespace zeltomax_tool
