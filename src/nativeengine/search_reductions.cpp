#include "nativeengine/search_reductions.h"

#include <array>
#include <initializer_list>

namespace zeltomax {

namespace {

// A row given as the move numbers from which each reduction starts: {from, reduction}.
struct Step {
  int from;
  int reduction;
};
using Row = ReductionRow;

constexpr Row RowFromSteps(std::initializer_list<Step> steps) {
  Row row{};
  for (const Step& step : steps)
    for (int move = step.from; move < REDUCTION_MOVES; ++move) row[move] = static_cast<std::uint8_t>(step.reduction);
  return row;
}

// The anchor rows; every other row lies between its two neighbouring anchors.
struct Anchor {
  int row;
  Row values;
};
constexpr Anchor ANCHORS[] = {
    {1, RowFromSteps({})},
    {2, RowFromSteps({{10, 2}})},
    {4, RowFromSteps({{4, 2}, {10, 3}, {27, 4}})},
    {8, RowFromSteps({{4, 2}, {6, 3}, {10, 4}, {19, 5}, {38, 6}})},
    {16, RowFromSteps({{3, 2}, {4, 3}, {7, 4}, {10, 5}, {16, 6}, {27, 7}, {46, 8}})},
    {32, RowFromSteps({{3, 2}, {4, 3}, {5, 4}, {7, 5}, {10, 6}, {15, 7}, {22, 8}, {33, 9}})},
    {63, RowFromSteps({{3, 2}, {4, 4}, {6, 5}, {8, 6}, {10, 7}, {14, 8}, {20, 9}})},
};

// Rows between two anchors interpolate linearly, rounded down: a weighted mean of two
// non-decreasing rows is non-decreasing, and it grows with the row since each anchor holds
// at least the values of the one above it.
constexpr std::array<Row, REDUCTION_ROWS> BuildTable() {
  std::array<Row, REDUCTION_ROWS> table{};
  for (std::size_t a = 0; a + 1 < std::size(ANCHORS); ++a) {
    const Anchor& low = ANCHORS[a];
    const Anchor& high = ANCHORS[a + 1];
    for (int row = low.row; row <= high.row; ++row)
      for (int move = 0; move < REDUCTION_MOVES; ++move) {
        const int span = high.row - low.row;
        const int lowValue = low.values[move], highValue = high.values[move];
        table[row][move] = static_cast<std::uint8_t>(lowValue + (highValue - lowValue) * (row - low.row) / span);
      }
  }
  return table;
}

constexpr std::array<Row, REDUCTION_ROWS> TABLE = BuildTable();

constexpr bool Monotone() {
  for (int row = 0; row < REDUCTION_ROWS; ++row)
    for (int move = 1; move < REDUCTION_MOVES; ++move) {
      if (move > 1 && TABLE[row][move] < TABLE[row][move - 1]) return false;
      if (row > 0 && TABLE[row][move] < TABLE[row - 1][move]) return false;
    }
  return true;
}
static_assert(Monotone());

}  // namespace

// Row 0 stays all zero: the anchors are interpolated from row 1 on.
constinit const std::array<ReductionRow, REDUCTION_ROWS> ReductionTable = TABLE;

int LateMoveReduction(int childDepth, int moveNumber) {
  int row = (childDepth + 2) / 2;
  row = row < 0 ? 0 : row > REDUCTION_ROWS - 1 ? REDUCTION_ROWS - 1 : row;
  const int column = moveNumber < 1 ? 1 : moveNumber > REDUCTION_MOVES - 1 ? REDUCTION_MOVES - 1 : moveNumber;
  return ReductionTable[row][column];
}

int RazorMargin(int depth) {
  // Depths 0 and 1 reach a zero-window node only through a re-search; they take the margin of
  // the shallowest band.
  if (depth <= 3) return 128;
  if (depth <= 5) return 256;
  if (depth <= 7) return 384;
  return 512;
}

}  // namespace zeltomax
