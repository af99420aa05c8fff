#include "syzygy/tb_encoding.h"

#include <array>
#include <utility>

namespace zelto {

std::uint64_t TBBinomial[5][64];
std::uint64_t TBPawnIndex[5][24];
std::uint64_t TBPawnFactor[5][4];

namespace {

constexpr int file_of_tb(int r) { return r & 7; }
constexpr int rank_of_tb(int r) { return r >> 3; }

// Side of the a1-h8 diagonal: +1 above it (rank > file), -1 below, 0 on it.
constexpr int off_diagonal(int r) {
  return rank_of_tb(r) > file_of_tb(r) ? 1 : rank_of_tb(r) < file_of_tb(r) ? -1 : 0;
}
constexpr int flip_diagonal(int r) { return (r >> 3) | ((r & 7) << 3); }

struct SquareTables {
  // Class of a square of the a1-d1-d4 triangle: the six off the diagonal (b1 c1 d1 c2
  // d2 d3) first, then the diagonal a1 b2 c3 d4 as 6..9.
  std::array<int, 64> triangle{};
  // Squares below the diagonal numbered rank by rank, 0..27.
  std::array<int, 64> lower{};
  // Place on the a1-h8 diagonal, 0..7.
  std::array<int, 64> diagonal{};
  // Placements of the king pair: [class of the first king][square of the second]; the
  // 21 placements with both kings on the diagonal come last. -1 where kings touch or
  // the second king is above the diagonal while the first is on it.
  std::array<std::array<int, 64>, 10> kingPair{};
  // Leading pawns: the flap order ranks squares by file (a/h, b/g, c/f, d/e) then rank;
  // the twisted order counts the other leading pawns down from the edge files.
  std::array<int, 64> flap{};
  std::array<int, 64> twist{};
  std::array<int, 24> flapSquare{};
};

constexpr int FILE_TO_FILE[8] = {0, 1, 2, 3, 3, 2, 1, 0};
// Placements of the first group of a pawnless table by encoding type.
constexpr std::uint64_t PIVOT_FACTOR[3] = {31332, 28056, 462};

constexpr SquareTables make_square_tables() {
  SquareTables t{};
  int offClass = 0, lowerIndex = 0;
  for (int r = 0; r < 64; ++r) {
    const int f = file_of_tb(r), k = rank_of_tb(r);
    if (f < 4 && k <= f) t.triangle[r] = k == f ? 6 + f : offClass++;
    if (k < f) t.lower[r] = lowerIndex++;
    if (k == f) t.diagonal[r] = f;
    if (k >= 1 && k <= 6) {
      const int group = FILE_TO_FILE[f];
      t.flap[r] = group * 6 + k - 1;
      t.twist[r] = (3 - group) * 12 + (6 - k) * 2 + (f < 4 ? 1 : 0);
      if (f < 4) t.flapSquare[f * 6 + k - 1] = r;
    }
  }
  int code = 0;
  std::array<std::pair<int, int>, 32> bothOnDiagonal{};
  int deferred = 0;
  for (int c = 0; c < 10; ++c) {
    int first = 0;
    for (int r = 0; r < 64; ++r)
      if (file_of_tb(r) < 4 && rank_of_tb(r) <= file_of_tb(r) && t.triangle[r] == c) first = r;
    for (int r = 0; r < 64; ++r) {
      const int df = file_of_tb(r) - file_of_tb(first), dk = rank_of_tb(r) - rank_of_tb(first);
      t.kingPair[c][r] = -1;
      if (df >= -1 && df <= 1 && dk >= -1 && dk <= 1) continue;
      if (off_diagonal(first) == 0 && off_diagonal(r) > 0) continue;
      if (off_diagonal(first) == 0 && off_diagonal(r) == 0)
        bothOnDiagonal[deferred++] = {c, r};
      else
        t.kingPair[c][r] = code++;
    }
  }
  for (int i = 0; i < deferred; ++i) t.kingPair[bothOnDiagonal[i].first][bothOnDiagonal[i].second] = code++;
  return t;
}

constexpr SquareTables SQ = make_square_tables();
static_assert(SQ.kingPair[9][63] == 461, "462 placements of the king pair");

std::uint64_t choose(int n, int k) {
  if (k < 0 || n < k) return 0;
  std::uint64_t result = 1;
  for (int i = 1; i <= k; ++i) result = result * static_cast<std::uint64_t>(n - k + i) / static_cast<std::uint64_t>(i);
  return result;
}

void sort_ascending(int* first, int* last) {
  for (int* a = first; a < last; ++a)
    for (int* b = a + 1; b < last; ++b)
      if (*a > *b) std::swap(*a, *b);
}

// Index of every group after the first: each group's squares counted by binomials over
// the squares that the earlier groups leave free.
std::uint64_t index_further_groups(int men, int start, int* squares, const std::uint8_t* groups,
                                   const std::uint64_t* factors) {
  std::uint64_t index = 0;
  for (int i = start; i < men;) {
    const int size = groups[i];
    sort_ascending(squares + i, squares + i + size);
    std::uint64_t s = 0;
    for (int m = i; m < i + size; ++m) {
      const int r = squares[m];
      int below = 0;
      for (int l = 0; l < i; ++l) below += r > squares[l];
      s += TBBinomial[m - i][r - below];
    }
    index += s * factors[i];
    i += size;
  }
  return index;
}

}  // namespace

void tb_init_indices() {
  for (int k = 0; k < 5; ++k)
    for (int n = 0; n < 64; ++n) TBBinomial[k][n] = choose(n, k + 1);
  for (int k = 0; k < 5; ++k)
    for (int file = 0; file < 4; ++file) {
      std::uint64_t s = 0;
      for (int j = file * 6; j < file * 6 + 6; ++j) {
        TBPawnIndex[k][j] = s;
        s += k == 0 ? 1 : TBBinomial[k - 1][SQ.twist[SQ.flapSquare[j]]];
      }
      TBPawnFactor[k][file] = s;
    }
}

void tb_group_sizes_piece(int men, int encodingType, const std::uint8_t* pieceOrder, std::uint8_t* groups) {
  for (int i = 0; i < TB_PIECES; ++i) groups[i] = 0;
  groups[0] = encodingType == 0 ? 3 : 2;
  for (int i = groups[0]; i < men; i += groups[i])
    for (int j = i; j < men && pieceOrder[j] == pieceOrder[i]; ++j) ++groups[i];
}

void tb_group_sizes_pawn(int men, const std::uint8_t pawns[2], const std::uint8_t* pieceOrder, std::uint8_t* groups) {
  for (int i = 0; i < TB_PIECES; ++i) groups[i] = 0;
  groups[0] = pawns[0];
  if (pawns[1]) groups[pawns[0]] = pawns[1];
  for (int i = pawns[0] + pawns[1]; i < men; i += groups[i])
    for (int j = i; j < men && pieceOrder[j] == pieceOrder[i]; ++j) ++groups[i];
}

std::uint64_t tb_group_factors_piece(std::uint64_t* factors, int men, int order, const std::uint8_t* groups,
                                     int encodingType) {
  int free = 64 - groups[0];
  std::uint64_t size = 1;
  bool placed = false;
  for (int i = groups[0], k = 0; i < men || k == order; ++k) {
    if (k == order) {
      factors[0] = size;
      size *= PIVOT_FACTOR[encodingType];
      placed = true;
    } else {
      factors[i] = size;
      size *= choose(free, groups[i]);
      free -= groups[i];
      i += groups[i];
    }
  }
  return placed ? size : 0;
}

std::uint64_t tb_group_factors_pawn(std::uint64_t* factors, int men, int order1, int order2,
                                    const std::uint8_t* groups, int file) {
  const int leading = groups[0];
  int i = leading;
  if (order2 < 0x0f) i += groups[i];
  int free = 64 - i;
  std::uint64_t size = 1;
  bool placed1 = false, placed2 = order2 >= 0x0f;
  for (int k = 0; i < men || k == order1 || k == order2; ++k) {
    if (k == order1) {
      factors[0] = size;
      size *= TBPawnFactor[leading - 1][file];
      placed1 = true;
    } else if (k == order2) {
      factors[leading] = size;
      size *= choose(48 - leading, groups[leading]);
      placed2 = true;
    } else {
      factors[i] = size;
      size *= choose(free, groups[i]);
      free -= groups[i];
      i += groups[i];
    }
  }
  return placed1 && placed2 ? size : 0;
}

int tb_pawn_file(int leadingPawns, int* squares) {
  // The leading pawn is the one nearest the edge file, then the lowest.
  for (int i = 1; i < leadingPawns; ++i)
    if (SQ.flap[squares[0]] > SQ.flap[squares[i]]) std::swap(squares[0], squares[i]);
  return FILE_TO_FILE[squares[0] & 7];
}

std::uint64_t tb_index_pieces(int men, int encodingType, int* squares, const std::uint8_t* groups,
                              const std::uint64_t* factors) {
  // Fold the board so that the first man stands in the a1-d1-d4 triangle.
  if (squares[0] & 0x04)
    for (int i = 0; i < men; ++i) squares[i] ^= 0x07;
  if (squares[0] & 0x20)
    for (int i = 0; i < men; ++i) squares[i] ^= 0x38;
  const int firstGroup = encodingType == 0 ? 3 : 2;
  int i = 0;
  while (i < men && off_diagonal(squares[i]) == 0) ++i;
  if (i < firstGroup && off_diagonal(squares[i]) > 0)
    for (int j = 0; j < men; ++j) squares[j] = flip_diagonal(squares[j]);

  std::uint64_t index;
  const int* s = squares;
  if (encodingType == 0) {
    const int a = s[1] > s[0];
    const int b = (s[2] > s[0]) + (s[2] > s[1]);
    if (off_diagonal(s[0]))
      index = SQ.triangle[s[0]] * 63 * 62 + (s[1] - a) * 62 + (s[2] - b);
    else if (off_diagonal(s[1]))
      index = 6 * 63 * 62 + SQ.diagonal[s[0]] * 28 * 62 + SQ.lower[s[1]] * 62 + (s[2] - b);
    else if (off_diagonal(s[2]))
      index = 6 * 63 * 62 + 4 * 28 * 62 + SQ.diagonal[s[0]] * 7 * 28 + (SQ.diagonal[s[1]] - a) * 28 +
              SQ.lower[s[2]];
    else
      index = 6 * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28 + SQ.diagonal[s[0]] * 7 * 6 + (SQ.diagonal[s[1]] - a) * 6 +
              (SQ.diagonal[s[2]] - b);
  } else {
    const int pair = SQ.kingPair[SQ.triangle[s[0]]][s[1]];
    if (pair < 0) return ~std::uint64_t{0};
    index = static_cast<std::uint64_t>(pair);
  }
  return index * factors[0] + index_further_groups(men, firstGroup, squares, groups, factors);
}

std::uint64_t tb_index_pawns(int men, const std::uint8_t pawns[2], int* squares, const std::uint8_t* groups,
                             const std::uint64_t* factors) {
  if (squares[0] & 0x04)
    for (int i = 0; i < men; ++i) squares[i] ^= 0x07;
  // The other leading pawns in falling twisted order: a combination in the number system.
  const int leading = pawns[0];
  for (int i = 1; i < leading; ++i)
    for (int j = i + 1; j < leading; ++j)
      if (SQ.twist[squares[i]] < SQ.twist[squares[j]]) std::swap(squares[i], squares[j]);
  const int others = leading - 1;
  std::uint64_t index = TBPawnIndex[others][SQ.flap[squares[0]]];
  for (int i = others; i > 0; --i) index += TBBinomial[others - i][SQ.twist[squares[i]]];
  index *= factors[0];

  // The other colour's pawns over the 48 pawn squares left free.
  int i = leading;
  const int end = i + pawns[1];
  if (end > i) {
    sort_ascending(squares + i, squares + end);
    std::uint64_t s = 0;
    for (int m = i; m < end; ++m) {
      const int r = squares[m];
      int below = 0;
      for (int k = 0; k < i; ++k) below += r > squares[k];
      s += TBBinomial[m - i][r - below - 8];
    }
    index += s * factors[i];
    i = end;
  }
  return index + index_further_groups(men, i, squares, groups, factors);
}

}  // namespace zelto
