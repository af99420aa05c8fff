#pragma once
// Zobrist keys and the per-move key deltas. Filled once by init_zobrist() at start-up.

#include "chess/types.h"

namespace zelto {

extern Key ZobristPiece[PIECE_CODE_COUNT][64];
extern Key ZobristSide;
extern Key ZobristCastling[16];
extern Key ZobristEnPassant[65];
// Indexed (piece << 12) | (from << 6) | to: moves the piece and flips the side to move;
// castling moves also carry the rook, pawn moves to the last rank a queen promotion.
extern Key MoveKeyTable[PIECE_CODE_COUNT * 64 * 64];

inline Key move_key(Piece p, Square from, Square to) { return MoveKeyTable[(p << 12) | (from << 6) | to]; }

void init_zobrist();

}  // namespace zelto
