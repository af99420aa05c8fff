#pragma once
// The one question the chess engine's search asks of the endgame tablebases, through a global
// pointer: the external library's probe or the built-in reader's sits behind it, with the same
// arguments and result encoding.

#include <cstdint>

#include "nativetablebases/tb_squares.h"

namespace nativetablebases {

// Counts and square lists of the position (squares rank by rank), the side to move (0 white,
// 1 black), the en-passant square (the square behind a pawn that has just advanced two
// squares) or 0, and the result. Non-zero when the position was found; the result then is 0
// for a draw, r > 0 when the side to move mates in r, r < 0 when it is mated in -r. A table
// that holds no value for the position answers 0 with the result 0x7FFFFFFF; no table for the
// material or the side to move answers 0. Callers read the result only after a non-zero answer.
using ProbeFunctionType = std::int32_t (*)(const TbMaterialCounts* counts, const TbSquareList* white,
                                           const TbSquareList* black, std::uint32_t sideToMove,
                                           std::uint32_t enPassant, std::int32_t* result);

// The result of a table that exists but holds no value for the position.
inline constexpr std::int32_t TB_NO_VALUE = 0x7fffffff;

// A probe that finds nothing: what the search asks until a reader is set up.
std::int32_t ProbeNotFound(const TbMaterialCounts* counts, const TbSquareList* white, const TbSquareList* black,
                           std::uint32_t sideToMove, std::uint32_t enPassant, std::int32_t* result);

// Set only while no search runs (start-up, the per-search reset, a new game, release); the
// search thread reads it, the busy flags of the engine keep the two apart.
extern ProbeFunctionType ProbeFunction;

}  // namespace nativetablebases
