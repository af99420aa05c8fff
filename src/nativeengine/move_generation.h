#pragma once
// Move generators of Zeltomax's core. Each appends pseudo-legal moves (with score 0) to the
// move list of a record, from its listEnd on, and moves listEnd past them; a move that leaves
// the own king attacked is found when it is made. A generator that finds fewer entries left in
// the move buffer than it could write generates nothing.

#include <cstdint>

#include "nativeengine/ply_record.h"

namespace zeltomax {

// Captures and promotions: pawn captures toward the lower file, then the higher; knight,
// diagonal, line and king captures; non-capturing promotions; en passant. Under-promotions
// only when the record's depth exceeds 8 half plies.
void GenerateCaptures(PlyRecord* record);

// Quiet moves: pawn pushes (files a-d singles, their double pushes, then files e-h), knights,
// diagonal and line sliders, the king, then castling (not tested against check here).
void GenerateQuiets(PlyRecord* record);

// Captures then quiet moves; returns the number of moves written.
int GenerateMoves(PlyRecord* record);

// Moves out of check: captures of a single checker, interpositions against a distant slider,
// king steps to unattacked squares off the checking line, en passant of a checking pawn.
void GenerateEvasions(PlyRecord* record);

// Quiet moves that give check (direct checks, and the moves of a man that uncovers a line
// piece onto the enemy king); a blocking queen's moves are not generated.
void GenerateQuietChecks(PlyRecord* record);

// A move from the hash table or the killer store, checked against the position: the complete
// move with its kind rebuilt from the board (castling, double push, en passant; a promotion
// keeps the given piece, a queen when none is given), or 0 when it does not fit.
EngineMove TestPseudoLegal(const PlyRecord* record, std::uint32_t move);

}  // namespace zeltomax
