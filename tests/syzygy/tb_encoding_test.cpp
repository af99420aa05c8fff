// Index encoding over every placement: each canonical placement has its own index, the
// indexes fill the part exactly, and symmetric images share one index.
#include "syzygy/tb_encoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "syzygy/tb_registry.h"

namespace zelto {
namespace {

using Transform = std::function<int(int)>;

// The eight symmetries of the board in Syzygy numbering.
std::vector<Transform> board_symmetries() {
  std::vector<Transform> all;
  for (int t = 0; t < 8; ++t)
    all.push_back([t](int r) {
      // Bit 0 mirrors the file (r ^ 7), bit 1 the rank (r ^ 56), and bit 2 swaps rank and file:
      // with t = 4, square 1 becomes 8.
      if (t & 1) r ^= 7;
      if (t & 2) r ^= 56;
      if (t & 4) r = (r >> 3) | ((r & 7) << 3);
      return r;
    });
  return all;
}

class TbEncodingTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any index is computed.
  static void SetUpTestSuite() { tb_init(""); }
  const std::uint8_t groups[TB_PIECES] = {};
  const std::uint64_t factors[TB_PIECES] = {1};
};

TEST_F(TbEncodingTest, PawnlessFirstGroupsFillTheirRange) {
  const auto symmetries = board_symmetries();
  // Three unique men: 31332 placements; the two kings: 462.
  for (const int men : {3, 2}) {
    const int type = men == 3 ? 0 : 2;
    const std::uint64_t size = men == 3 ? 31332 : 462;
    std::uint8_t first[TB_PIECES] = {static_cast<std::uint8_t>(men)};
    std::vector<bool> used(size);
    for (int a = 0; a < 64; ++a)
      for (int b = 0; b < 64; ++b)
        for (int c = 0; c < (men == 3 ? 64 : 1); ++c) {
          if (a == b || (men == 3 && (c == a || c == b))) continue;
          // Two kings are skipped when their files and ranks both differ by at most one, that is,
          // when they touch.
          if (men == 2 && std::abs((a & 7) - (b & 7)) <= 1 && std::abs((a >> 3) - (b >> 3)) <= 1) continue;
          std::uint64_t index = 0;
          // All eight images of a placement must give the index of the untransformed one (t == 0).
          for (std::size_t t = 0; t < symmetries.size(); ++t) {
            int squares[TB_PIECES] = {symmetries[t](a), symmetries[t](b), symmetries[t](c)};
            const std::uint64_t i = tb_index_pieces(men, type, squares, first, factors);
            if (t == 0) index = i;
            ASSERT_EQ(i, index) << a << " " << b << " " << c << " symmetry " << t;
          }
          ASSERT_LT(index, size);
          used[index] = true;
        }
    // With every index checked below `size`, no unused slot means the indexes cover 0 to size-1
    // exactly.
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << men << " men";
  }
  // Touching kings have no index inside the part.
  std::uint8_t pair[TB_PIECES] = {2};
  // Squares 0 and 9 touch diagonally.
  int squares[TB_PIECES] = {0, 9};
  EXPECT_GE(tb_index_pieces(2, 2, squares, pair, factors), 462u);
}

TEST_F(TbEncodingTest, LeadingPawnsFillEachFile) {
  for (int count = 1; count <= 4; ++count) {
    std::vector<bool> used[4];
    // Each leading-pawn file gets as many slots as TBPawnFactor gives for this pawn count.
    for (int f = 0; f < 4; ++f) used[f].assign(TBPawnFactor[count - 1][f], false);
    const std::uint8_t pawns[2] = {static_cast<std::uint8_t>(count), 0};
    std::uint8_t first[TB_PIECES] = {static_cast<std::uint8_t>(count)};
    // Every set of `count` pawn squares, as increasing indexes into the 48 squares.
    std::vector<int> pick(count);
    for (int i = 0; i < count; ++i) pick[i] = i;
    for (;;) {
      std::uint64_t index[2];
      int file[2];
      for (int mirror = 0; mirror < 2; ++mirror) {
        int squares[TB_PIECES];
        // 8 + pick spans the 48 squares from index 8 to 55; the mirror pass XORs with 7 to flip
        // each pawn's file, and both passes must agree on file and index.
        for (int i = 0; i < count; ++i) squares[i] = (8 + pick[i]) ^ (mirror ? 7 : 0);
        file[mirror] = tb_pawn_file(count, squares);
        index[mirror] = tb_index_pawns(count, pawns, squares, first, factors);
      }
      ASSERT_EQ(file[0], file[1]);
      ASSERT_EQ(index[0], index[1]);
      ASSERT_LT(index[0], used[file[0]].size());
      used[file[0]][index[0]] = true;
      // Steps to the next combination: find the rightmost pick below its top value 48 - count + i,
      // raise it by one, and make the later picks follow it. With count 2, {5, 47} becomes {6, 7}.
      // The loop stops after {46, 47}.
      int i = count - 1;
      while (i >= 0 && pick[i] == 48 - count + i) --i;
      if (i < 0) break;
      ++pick[i];
      for (int j = i + 1; j < count; ++j) pick[j] = pick[j - 1] + 1;
    }
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ(std::count(used[f].begin(), used[f].end(), false), 0) << count << " pawns, file " << f;
  }
}

}  // namespace
}  // namespace zelto
