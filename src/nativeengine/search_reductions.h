#pragma once
// Depth reductions and margins of the search: the late-move ReductionTable and the razoring
// margins, both in half plies or score units by remaining depth.

#include <array>
#include <cstdint>

namespace zeltomax {

inline constexpr int REDUCTION_ROWS = 64;
inline constexpr int REDUCTION_MOVES = 64;  // move numbers 1..63; column 0 is unused

// Late-move reductions in half plies by [row][move number]: row = (child depth + 2) / 2, move
// numbers above 63 read column 63. Non-decreasing along every row and down every column.
using ReductionRow = std::array<std::uint8_t, REDUCTION_MOVES>;
extern const std::array<ReductionRow, REDUCTION_ROWS> ReductionTable;

// The reduction of the move numbered `moveNumber` whose child depth after extensions is
// `childDepth`; both are clamped into the table, so the deepest root depths read row 63.
int LateMoveReduction(int childDepth, int moveNumber);

// Razoring margin of a zero-window node at `depth` half plies (used up to depth 8).
int RazorMargin(int depth);

}  // namespace zeltomax
