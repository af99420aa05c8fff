#pragma once
// The probe's view of a position: piece counts per side and one square list per side,
// squares numbered rank by rank (a1 0, b1 1, ..., a2 8, ..., h8 63).

#include <cstdint>

namespace nativetablebases {

// White pawns, knights, bishops, rooks, queens, then black in the same order; kings not counted.
struct TbMaterialCounts {
  std::uint32_t count[10];
};

// Entry 0 the king, 4-7 pawns, 8-11 knights, 12-15 bishops, 16-19 rooks, 20-23 queens;
// of each group only as many entries as the material holds are read.
struct TbSquareList {
  std::uint32_t square[24];
};

// First entry of each man's group in a TbSquareList.
inline constexpr int TB_KING_ENTRY = 0;
inline constexpr int TB_PAWN_ENTRY = 4;
inline constexpr int TB_KNIGHT_ENTRY = 8;
inline constexpr int TB_BISHOP_ENTRY = 12;
inline constexpr int TB_ROOK_ENTRY = 16;
inline constexpr int TB_QUEEN_ENTRY = 20;

// The en-passant square handed to an index function when there is none.
inline constexpr std::uint32_t TB_NO_EP = 127;

}  // namespace nativetablebases
