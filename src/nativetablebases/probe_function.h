#pragma once
// The one call through which Zeltomax's search asks the tablebases about a position: the
// built-in reader's ProbeBuiltinTablebase or the external library's probe, never known apart.

#include <cstdint>

#include "nativetablebases/tb_squares.h"

namespace nativetablebases {

// (counts, white's squares, black's squares, side to move 0 white / 1 black, en-passant
// square or 0, result out) -> non-zero when found. Result: 0 draw, r > 0 the side to move
// mates in r, r < 0 it is mated in -r. A table that holds no value for the position sets
// TB_PROBE_NO_VALUE and answers 0; no table for the material or the side to move answers 0
// and may leave the result alone. Callers read the result only after a non-zero answer.
using TbProbeFunction = std::int32_t (*)(const TbMaterialCounts* counts, const TbSquareList* white,
                                         const TbSquareList* black, std::uint32_t sideToMove,
                                         std::uint32_t epSquare, std::int32_t* result);

inline constexpr std::int32_t TB_PROBE_NO_VALUE = 0x7FFFFFFF;

// Finds nothing: what the search reaches before the start-up installs a probe.
std::int32_t ProbeNothing(const TbMaterialCounts* counts, const TbSquareList* white, const TbSquareList* black,
                          std::uint32_t sideToMove, std::uint32_t epSquare, std::int32_t* result);

// Written by the start-up and unload threads while no search runs; read by the search threads.
extern TbProbeFunction ProbeFunction;

}  // namespace nativetablebases
