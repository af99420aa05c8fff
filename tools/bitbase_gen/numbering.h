#pragma once
// The numbering of the bitbase images: the king-pair tables, the symmetry tables of the
// pawnless image, and which position (bit b of unit u) each stored bit stands for.
// Squares rank by rank; the stronger side is white and to move.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace bitbase_gen {

struct KingPairs {
  // Stronger king on files a-d (slot 4 * rank + file) and weaker king: pair number or -1
  // for kings on the same or adjacent squares.
  std::int16_t pawn[32][64];
  // Stronger king in the triangle a1-d1-d4 (slot by `triangle`) and weaker king, which
  // stands on or below the a1-h8 diagonal when the stronger king is on it.
  std::int16_t pawnless[10][64];
  std::int8_t triangle[64];   // -1 outside the triangle
  std::uint8_t symmetry[64];  // 1 ranks 5-8, 2 files e-h, 16 above the a1-h8 diagonal, 32 on it
  std::vector<std::pair<int, int>> pawnPairs;      // pair number -> (stronger king, weaker king)
  std::vector<std::pair<int, int>> pawnlessPairs;  // pair number -> (stronger king, weaker king)
};

const KingPairs& king_pairs();

enum class ImageKind { KRKP, KQKP, KRKN, KRPKR, KQPKQ };

struct ImageShape {
  int blocks;         // of 2048 units
  std::size_t units;  // of 32 positions
  int men;
  bool fiveMan;       // the files' code set (literal and three-byte codes)
};

ImageShape image_shape(ImageKind kind);

// The position of bit b of unit u in probe order: stronger king, weaker king, then
// (KRKP, KQKP) the piece and the weaker pawn; (KRKN) the rook and the knight;
// (KRPKR, KQPKQ) the stronger piece, the stronger pawn and the weaker piece.
void unit_position(ImageKind kind, std::size_t unit, int b, int* squares);

// The units of one king pair (KRKN) or one king pair and pawn square (KRKP, KQKP and the
// five-man files) are consecutive: how many, and where each group starts.
std::size_t units_per_group(ImageKind kind);

}  // namespace bitbase_gen
