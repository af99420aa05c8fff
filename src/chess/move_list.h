#pragma once
// Move-list fillers: each runs a move picker to the end and writes the legal moves of
// one kind. The history tables only order the moves; every list is complete.
//
// Each writes from `out`, never at or past `outEnd`, and returns the end of what it
// wrote; a buffer of MAX_MOVES words holds every list of any legal position.

#include "chess/history.h"
#include "chess/position.h"

namespace zelto {

// Captures and en passant (in check: the capturing evasions). Out of check each capture
// that promotes is followed, after all others, by its knight, bishop and rook forms.
Move* gen_captures(Position& pos, const HistoryTables& history, Move* out, Move* outEnd);
// Quiet moves and castling: no capture, en passant or promotion.
Move* gen_quiets(Position& pos, const HistoryTables& history, Move* out, Move* outEnd);
// Pawn moves that capture nothing, promotions included.
Move* gen_pawn_quiets(Position& pos, const HistoryTables& history, Move* out, Move* outEnd);
// Moves of the other men that capture nothing, castling included.
Move* gen_piece_quiets(Position& pos, const HistoryTables& history, Move* out, Move* outEnd);
// Every legal move of a side in check.
Move* gen_legal_evasions(Position& pos, const HistoryTables& history, Move* out, Move* outEnd);

// Every legal move in the picker's order: the normal stages out of check, the evasions
// in check. killers: the caller's killer record (killer 0, killer 1, capture move).
Move* legal_moves(Position& pos, const HistoryTables& history, const Move* killers, Move* out, Move* outEnd);

}  // namespace zelto
