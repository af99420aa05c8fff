#include "nativeengine/eval_tables.h"

namespace zeltomax {

namespace {

constexpr int Abs(int x) { return x < 0 ? -x : x; }
constexpr int Min(int a, int b) { return a < b ? a : b; }
constexpr int Max(int a, int b) { return a > b ? a : b; }
// Steps from the board's edge toward the centre along one coordinate: 0 on a/h (1/8) .. 3 on d/e (4/5).
constexpr int EdgeSteps(int x) { return Min(x, 7 - x); }
// Rings from the centre outward along one coordinate: 0 on d/e (4/5) .. 3 on a/h (1/8).
constexpr int CentreRing(int x) { return Abs(2 * x - 7) >> 1; }

// One side's material correction by its queens, rooks, bishops and knights; the table is
// white's minus black's, so equal material (the start position above all) scores 0 and a
// colour swap negates every entry. Lone pieces carry the given corrections (queen -111,
// rook +5, bishop -20, knight -66, measured against an empty side); two bishops earn a pair
// bonus of 50, a second rook loses 16 for redundancy, and a queen loses 8 per rook beside it.
constexpr int SideMaterial(int queens, int rooks, int bishops, int knights) {
  return -111 * queens + 5 * rooks - 20 * bishops - 66 * knights + (bishops >= 2 ? 50 : 0) - (rooks >= 2 ? 16 : 0) -
         8 * queens * rooks;
}

constexpr std::array<std::int16_t, 4096> MakeMaterialTable() {
  std::array<std::int16_t, 4096> t{};
  for (int index = 0; index < 4096; ++index) {
    // Indices from 2916 on are reached only when counts above two alias; they decode with the
    // top digit (black knights) above two and get the same formula.
    const int rest = index >> 2;
    const int whiteQueens = index & 1, blackQueens = (index >> 1) & 1;
    const int whiteRooks = rest % 3, blackRooks = rest / 3 % 3, whiteBishops = rest / 9 % 3,
              blackBishops = rest / 27 % 3, whiteKnights = rest / 81 % 3, blackKnights = rest / 243;
    t[index] = static_cast<std::int16_t>(SideMaterial(whiteQueens, whiteRooks, whiteBishops, whiteKnights) -
                                         SideMaterial(blackQueens, blackRooks, blackBishops, blackKnights));
  }
  return t;
}

// What a rook loses per rook for its side's pawns: linear in the pawn count (eight pawns give
// the stated samples), and by phase piecewise linear through the stated points 0 at phase 0,
// 9 at 4, 5 at 12 and 2 at 24, staying at 2 above 24. Counts above 8 read the row of 8.
constexpr std::array<std::array<std::uint16_t, 32>, 16> MakeRookPawnTable() {
  std::array<std::array<std::uint16_t, 32>, 16> t{};
  for (int pawns = 0; pawns < 16; ++pawns) {
    const int n = Min(pawns, 8);
    for (int phase = 0; phase < 32; ++phase) {
      // The phase profile in quarter units.
      const int quarters = phase <= 4    ? 9 * phase
                           : phase <= 12 ? 36 - 2 * (phase - 4)
                           : phase <= 24 ? 20 - (phase - 12)
                                         : 8;
      t[pawns][phase] = static_cast<std::uint16_t>((n * quarters + 16) / 32);
    }
  }
  return t;
}

// -120 in the corners, rising by 40 per step toward the centre along each coordinate, +120 on
// d4, d5, e4 and e5.
constexpr std::array<std::int16_t, 64> MakeCentreTable() {
  std::array<std::int16_t, 64> t{};
  for (int s = 0; s < 64; ++s) t[s] = static_cast<std::int16_t>(40 * (EdgeSteps(s >> 3) + EdgeSteps(s & 7)) - 120);
  return t;
}

// For a bishop on dark squares: -16 on the long dark diagonal (a1 and h8 are the corners where
// the mate can be forced), 112 in the light corners a8 and h1, rising evenly with the distance
// |file - rank| from that diagonal. Sixteen per step would stop at 96 after the seven steps to
// a8, so the rise is spread evenly (18 or 19 per step) to meet both stated corners.
constexpr std::array<std::int16_t, 64> MakeBishopCornerTable() {
  std::array<std::int16_t, 64> t{};
  for (int s = 0; s < 64; ++s) {
    const int d = Abs((s >> 3) - (s & 7));
    t[s] = static_cast<std::int16_t>(-16 + (128 * d + 3) / 7);
  }
  return t;
}

// For a bishop on dark squares: -48 in the corners of the bishop's colour (a1, h8), where the
// lone king is in danger; along the edges it rises by 6 per step away from them to -6 in the
// light corners, and toward the centre it fades linearly with the ring to 0 on d4, d5, e4, e5.
constexpr std::array<std::int16_t, 64> MakeBishopColourCornerTable() {
  std::array<std::int16_t, 64> t{};
  for (int s = 0; s < 64; ++s) {
    const int d = Abs((s >> 3) - (s & 7));
    const int ring = Max(CentreRing(s >> 3), CentreRing(s & 7));
    t[s] = static_cast<std::int16_t>(-(16 - 2 * d) * ring);
  }
  return t;
}

// Concentric rings: 0 on the edge, 4 on the next ring (b2-g2 .. b7-g7), 8, then 12 on d4, d5, e4, e5.
constexpr std::array<std::int8_t, 64> MakePawnColourWeights() {
  std::array<std::int8_t, 64> t{};
  for (int s = 0; s < 64; ++s) t[s] = static_cast<std::int8_t>(4 * Min(EdgeSteps(s >> 3), EdgeSteps(s & 7)));
  return t;
}

}  // namespace

constinit const std::array<std::int16_t, 4096> MaterialTable = MakeMaterialTable();
constinit const std::array<std::array<std::uint16_t, 32>, 16> RookPawnTable = MakeRookPawnTable();
constinit const std::array<std::int16_t, 64> CentreTable = MakeCentreTable();
constinit const std::array<std::int16_t, 64> BishopCornerTable = MakeBishopCornerTable();
constinit const std::array<std::int16_t, 64> BishopColourCornerTable = MakeBishopColourCornerTable();
constinit const std::array<std::int8_t, 64> PawnColourWeights = MakePawnColourWeights();

}  // namespace zeltomax
