#pragma once
// The generator's own chess board: 64 signed bytes (a1 0, b1 1, ..., h8 63), a man's type
// positive for white and negative for black, and a legal-move generator over it. No
// castling; en passant only as a move offered by the caller.

#include <cstdint>
#include <string>

#include "reference_index.h"

namespace nalimov {

enum Type : int { NONE = 0, PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6 };
enum Colour : int { WHITE = 0, BLACK = 1 };

struct Board {
  std::int8_t sq[64] = {};
  int stm = WHITE;
  int ep = -1;  // a capture square offered to the side to move, or -1
};

struct Move {
  int from, to;
  int promotion;  // type, or NONE
  bool capture;
  bool enPassant;
};

// The longest list a position of at most five men can need.
inline constexpr int MAX_MOVES = 128;

inline int ColourOf(std::int8_t man) { return man < 0 ? BLACK : WHITE; }
inline int TypeOf(std::int8_t man) { return man < 0 ? -man : man; }
inline std::int8_t MakeMan(int colour, int type) { return static_cast<std::int8_t>(colour == WHITE ? type : -type); }
int TypeOfLetter(char c);

// Is `square` attacked by a man of `by`?
bool Attacked(const Board& b, int square, int by);
int KingSquare(const Board& b, int colour);
bool InCheck(const Board& b, int colour);
// The legal moves of the side to move; returns their number.
int LegalMoves(const Board& b, Move* moves);
// The position after `m`, the other side to move, no en-passant square.
Board Play(const Board& b, const Move& m);

// A class position on a board: the first-named side is white unless `pos.swap`; `side` 0
// puts the first-named side to move. False when two men share a square.
bool ToBoard(const std::string& className, const ClassPosition& pos, int side, Board& out);

// Men on distinct squares, kings apart, pawns on ranks 2-7, the side not to move not in
// check; with an en-passant square, the pawn that just advanced two squares stands in front
// of it with both squares it crossed empty, and a pawn of the side to move can take it.
bool Legal(const Board& b);

}  // namespace nalimov
