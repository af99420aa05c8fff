#pragma once
// The evaluation's fixed tables: the parameter block (shelter, storm, passed-pawn, pawn-square
// and king-attack tables), the material table and the small square tables of the endgame
// rules. All of it is compile-time data in white's view: square tables are indexed by square
// (8 * file + rank), black reads them at the rank-mirrored square (square ^ 7).

#include <array>
#include <cstdint>

namespace zeltomax {

// ---- Pawn shelter and storm, by the rank index (0 none, 1 rank 2 .. 7 rank 8) of the nearest
// pawn on a file: an own pawn for the shelter tables, an enemy pawn for the storm table.
inline constexpr std::int16_t ShelterOuterFile[8] = {-90, 0, -17, -60, -73, -90, -90, 0};
inline constexpr std::int16_t ShelterMiddleFile[8] = {-180, 0, -34, -120, -146, -180, -180, 0};
inline constexpr std::int16_t StormTable[8] = {16, 0, 187, 52, 25, 0, 0, 0};

// ---- Passed pawns by rank index (0 = rank 1).
inline constexpr std::int16_t PasserOpening[8] = {0, 0, 0, 39, 116, 232, 386, 0};
inline constexpr std::int16_t PasserEndgame[8] = {0, 12, 12, 27, 57, 102, 162, 0};
inline constexpr std::int16_t PasserKingDistanceFactor[8] = {0, 0, 0, 5, 16, 31, 52, 0};
inline constexpr std::int16_t CandidateOpening[8] = {0, 0, 0, 31, 90, 181, 301, 0};
inline constexpr std::int16_t CandidateEndgame[8] = {0, 1, 1, 14, 40, 79, 130, 0};

// ---- Pawn tables.
// Connected-duo bonus by square (both halves): rows by file, entries by rank index.
inline constexpr std::array<std::int16_t, 64> ConnectedPawnBonus = [] {
  // Rows a/b/f/g, c/e, d; the h-file has none.
  constexpr std::int16_t ROWS[3][8] = {{0, 1, 1, 5, 8, 64, 96, 0}, {0, 1, 1, 8, 16, 64, 96, 0}, {0, 1, 5, 16, 32, 64, 96, 0}};
  std::array<std::int16_t, 64> t{};
  for (int file = 0; file < 7; ++file) {
    const int row = file == 3 ? 2 : (file == 2 || file == 4) ? 1 : 0;
    for (int rank = 0; rank < 8; ++rank) t[file * 8 + rank] = ROWS[row][rank];
  }
  return t;
}();
// A lever (an enemy pawn diagonally in front on the next file) by file a..h.
inline constexpr std::int16_t LeverOpening[8] = {8, 4, 4, 0, -4, -4, -8, 0};
inline constexpr std::int16_t LeverEndgame[8] = {-4, -2, -2, 0, 2, 2, 4, 0};
// Doubled pawn, endgame half, by the side's pawn count.
inline constexpr std::int16_t DoubledPawnEndgame[9] = {-40, -40, -40, -35, -30, -25, -25, -25, -25};
// Moves a pawn needs to promote, by rank index.
inline constexpr std::int8_t MovesToPromote[8] = {0, 5, 5, 4, 3, 2, 1, 0};
// Passed-pawn weight by square for the rook endings: rows by file pair, entries by rank index.
inline constexpr std::array<std::int8_t, 64> PassedPawnWeight = [] {
  // Rows a/h, b/g, c/f, d/e.
  constexpr std::int8_t ROWS[4][8] = {
      {0, 4, 5, 7, 10, 14, 22, 0}, {0, 4, 4, 6, 9, 13, 19, 0}, {0, 3, 4, 5, 8, 11, 17, 0}, {0, 2, 3, 5, 7, 10, 15, 0}};
  std::array<std::int8_t, 64> t{};
  for (int file = 0; file < 8; ++file)
    for (int rank = 0; rank < 8; ++rank) t[file * 8 + rank] = ROWS[file < 4 ? file : 7 - file][rank];
  return t;
}();

// ---- King attack: scale of the attack weight by attacker count. The count can reach 10 (pawns,
// two knights, two bishops, two rooks counted twice, a queen); readers clamp it to the last entry.
inline constexpr std::int16_t KingAttackScale[10] = {0, -1, 37, 71, 100, 128, 128, 128, 128, 128};
constexpr int KING_ATTACK_COUNT_MAX = 9;

// ---- Structure scale index by [files holding own pawns][distance between the outermost ones].
inline constexpr std::uint8_t PawnFileScale[9][8] = {
    {52, 52, 52, 52, 52, 52, 52, 52}, {40, 40, 40, 40, 40, 40, 40, 40}, {40, 32, 30, 28, 26, 24, 22, 20},
    {40, 32, 24, 22, 20, 18, 16, 14}, {40, 32, 24, 16, 13, 10, 7, 4},   {40, 32, 24, 16, 0, 0, 0, 0},
    {40, 32, 24, 16, 0, 0, 0, 0},     {40, 32, 24, 16, 0, 0, 0, 0},     {40, 32, 24, 16, 0, 0, 0, 0}};
// A side's scale factor is at most 63 sixty-fourths.
constexpr int SCALE_MAX = 63;

// ---- Tables of the material part.

// MaterialTable by the signature's material index (white queens + 2 * black queens + 4 * (white
// rooks + 3 * black rooks) + 36 * (white bishops + 3 * black bishops) + 324 * (white knights +
// 3 * black knights)).
extern const std::array<std::int16_t, 4096> MaterialTable;
// RookPawnTable[pawn count][phase]: what each rook of a side loses for that side's pawns.
extern const std::array<std::array<std::uint16_t, 32>, 16> RookPawnTable;

// ---- Square tables of the endgame rules and the bishop's colour term.
extern const std::array<std::int16_t, 64> CentreTable;
extern const std::array<std::int16_t, 64> BishopCornerTable;
extern const std::array<std::int16_t, 64> BishopColourCornerTable;
extern const std::array<std::int8_t, 64> PawnColourWeights;

// A dark square (a1 is dark); the bishop's colour term and the pawn colour balance count by it.
constexpr bool IsDarkSquare(int square) { return ((square >> 3) + (square & 7)) % 2 == 0; }

}  // namespace zeltomax
