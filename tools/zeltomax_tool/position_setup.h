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

// Fills the root PlyRecord from a host position record and completes it with BuildRootPly:
// interface piece codes to PieceCodes, castling rights only with king and rook at home, and an
// en-passant square kept only when a pawn of the side to move can take there; it becomes the
// double push {t ^ 3 -> t ^ 1} in the root's own move, with the en-passant flag.
void SetRootFromRecord(const engineapi::PositionRecord& record);

// ReadFen and SetRootFromRecord; also refuses a position whose side not to move is in check.
bool SetRootFromFen(std::string_view fen, std::string* error);

}  // namespace zeltomax_tool
