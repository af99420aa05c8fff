#pragma once
// Fixed geometry of the solver's board: edge masks and steps, king distances, line
// directions and the check-geometry table of square differences.

#include <cstdint>

namespace kestrin {

// One step on the board and the edge-mask bits of the squares it cannot be taken from.
struct Step {
  std::int8_t delta;
  std::uint8_t block;
};

// Edge masks: 0x01 rank 8, 0x02 rank 7, 0x04 file a, 0x08 file b, 0x10 rank 1, 0x20 rank 2,
// 0x40 file h, 0x80 file g.
struct EdgeTable {
  std::uint8_t mask[64];
  constexpr EdgeTable() : mask() {
    for (int s = 0; s < 64; ++s) {
      const int file = s >> 3, rank = s & 7;
      std::uint8_t m = 0;
      if (rank == 7) m |= 0x01;
      if (rank == 6) m |= 0x02;
      if (file == 0) m |= 0x04;
      if (file == 1) m |= 0x08;
      if (rank == 0) m |= 0x10;
      if (rank == 1) m |= 0x20;
      if (file == 7) m |= 0x40;
      if (file == 6) m |= 0x80;
      mask[s] = m;
    }
  }
};
inline constexpr EdgeTable EDGE;

inline constexpr Step KING_STEPS[8] = {{-9, 0x14}, {-8, 0x04}, {-7, 0x05}, {-1, 0x10},
                                       {1, 0x01},  {7, 0x50},  {8, 0x40},  {9, 0x41}};
inline constexpr Step KNIGHT_STEPS[8] = {{-17, 0x1c}, {-15, 0x0d}, {15, 0xd0}, {17, 0xc1},
                                         {-10, 0x34}, {-6, 0x07},  {6, 0x70},  {10, 0x43}};
inline constexpr Step DIAGONAL_STEPS[4] = {{-9, 0x14}, {7, 0x50}, {9, 0x41}, {-7, 0x05}};
inline constexpr Step ORTHOGONAL_STEPS[4] = {{-8, 0x04}, {-1, 0x10}, {8, 0x40}, {1, 0x01}};
// Where a pawn stands that takes onto a square: white from one rank below, black from one above.
inline constexpr Step PAWN_SOURCES_WHITE[2] = {{-9, 0x14}, {7, 0x50}};
inline constexpr Step PAWN_SOURCES_BLACK[2] = {{9, 0x41}, {-7, 0x05}};

constexpr const Step& StepOf(int direction) {
  switch (direction) {
    case -9: return KING_STEPS[0];
    case -8: return KING_STEPS[1];
    case -7: return KING_STEPS[2];
    case -1: return KING_STEPS[3];
    case 1: return KING_STEPS[4];
    case 7: return KING_STEPS[5];
    case 8: return KING_STEPS[6];
    default: return KING_STEPS[7];
  }
}

// Square-pair tables: king distance, file plus rank distance, and the king step that leads
// from the first square toward the second along a line (0 when they share none).
struct PairTables {
  std::uint8_t distance[64][64];
  std::uint8_t manhattan[64][64];
  std::int8_t direction[64][64];
  constexpr PairTables() : distance(), manhattan(), direction() {
    for (int a = 0; a < 64; ++a) {
      for (int c = 0; c < 64; ++c) {
        const int df = (c >> 3) - (a >> 3), dr = (c & 7) - (a & 7);
        const int af = df < 0 ? -df : df, ar = dr < 0 ? -dr : dr;
        distance[a][c] = static_cast<std::uint8_t>(af > ar ? af : ar);
        manhattan[a][c] = static_cast<std::uint8_t>(af + ar);
        int dir = 0;
        if (a != c && (df == 0 || dr == 0 || af == ar)) {
          const int sf = df > 0 ? 1 : df < 0 ? -1 : 0, sr = dr > 0 ? 1 : dr < 0 ? -1 : 0;
          dir = sf * 8 + sr;
        }
        direction[a][c] = static_cast<std::int8_t>(dir);
      }
    }
  }
};
inline constexpr PairTables KING_GEOMETRY;

inline constexpr bool KnightJump(int a, int c) {
  const int df = (c >> 3) - (a >> 3), dr = (c & 7) - (a & 7);
  return df * df + dr * dr == 5;
}

// Whether a pawn of `white` colour on `pawn` takes on `target`.
inline constexpr bool PawnTakes(bool white, int pawn, int target) {
  const int df = (target >> 3) - (pawn >> 3), dr = (target & 7) - (pawn & 7);
  return (df == 1 || df == -1) && dr == (white ? 1 : -1);
}

// Check geometry by (king square - square), -63..63. It looks at the difference only, so
// it may see a line across the board edge: a filter that errs toward "may check".
constexpr int GEO_KNIGHT = 1, GEO_LINE = 2, GEO_DIAGONAL = 4, GEO_PAWN = 8;
struct CheckGeometry {
  std::uint8_t bits[127];
  constexpr CheckGeometry() : bits() {
    for (int d = -63; d <= 63; ++d) {
      const int a = d < 0 ? -d : d;
      int v = 0;
      if (a == 6 || a == 10 || a == 15 || a == 17) v |= GEO_KNIGHT;
      if ((a >= 1 && a <= 7) || (a != 0 && a % 8 == 0)) v |= GEO_LINE;
      if (a != 0 && (a % 7 == 0 || a % 9 == 0)) v |= GEO_DIAGONAL;
      if (a == 7 || a == 9) v |= GEO_PAWN;
      bits[d + 63] = static_cast<std::uint8_t>(v);
    }
  }
  constexpr int At(int difference) const { return bits[difference + 63]; }
};
inline constexpr CheckGeometry CHECK_GEOMETRY;

}  // namespace kestrin
