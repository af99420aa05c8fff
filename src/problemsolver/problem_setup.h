#pragma once
// Sets the solver's board up from what a host sends: a position (board bytes, side, castling
// flags, en-passant square) and the moves played from it. Everything is checked, since it
// comes from outside: a problem that cannot be a chess position is refused, not searched.

#include <cstdint>

namespace kestrin {

struct SolverSetup {
  bool hasPosition = false;  // without one the board is empty, which is refused
  std::uint8_t board[64] = {};
  std::int32_t side = 0;      // 0 white, anything else black
  std::int32_t castling = 0;  // 1 white a1-side, 2 white h1-side, 4 black a8-side, 8 black h8-side
  std::int32_t epSquare = 0;  // the square behind a pawn that just double-stepped, 0 for none
  const std::uint32_t* moves = nullptr;  // interface moves: bytes from, to, flags, promotion
  int moveCount = 0;
};

enum class SetupError {
  None,
  PieceCode,    // a board byte that is no piece
  PawnRank,     // a pawn on the first or last rank
  KingCount,    // not exactly one king a side
  TooManyMen,   // more than 16 men a side
  EnPassant,    // no pawn can just have double-stepped past that square
  IllegalMove,  // a move of the list that is not legal where it is played
};

// Loads the position and replays the moves; on an error the board must not be searched.
SetupError SetupSolverPosition(const SolverSetup& setup);

}  // namespace kestrin
