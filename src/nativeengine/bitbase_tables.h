#pragma once
// The generated tables behind the bitbase probes (bitbase_data.cpp from the solver,
// bitbase_file_tables.cpp from the run that wrote the two files).

#include <cstdint>

namespace zeltomax {

inline constexpr int KING_PAIRS_PAWN = 1806;
inline constexpr int KING_PAIRS_PAWNLESS = 462;

// Pair number of the kings, -1 for kings on the same or adjacent squares. Pawn images: the
// stronger king on files a-d at 4 * rank + file. Pawnless: the stronger king in the triangle
// a1-d1-d4 at TriangleIndex, the weaker king on or below the a1-h8 diagonal when the stronger
// king is on it.
extern const std::int16_t KingPairIndexPawn[32][64];
extern const std::int16_t KingPairIndexPawnless[10][64];
extern const std::int8_t TriangleIndex[64];
// 1 ranks 5-8, 2 files e-h, 16 above the a1-h8 diagonal, 32 on it.
extern const std::uint8_t SymmetryFlags[64];

// Per king pair: KRKN the knight squares guessed won; the files bit (pawn - 8), the guess
// where no capture of the weaker piece decides.
extern const std::uint64_t PreCheckMaskKRKN[KING_PAIRS_PAWNLESS];
extern const std::uint64_t PreCheckMaskKRPKR[KING_PAIRS_PAWN];
extern const std::uint64_t PreCheckMaskKQPKQ[KING_PAIRS_PAWN];

// A file as the generator wrote it together with the masks: size, FNV-1a checksum, and
// positions (probe order) with their answers.
struct BitbaseFileRecord {
  std::uint32_t size;
  std::uint32_t checksum;
  struct {
    std::uint32_t squares[5];
    std::uint32_t answer;
  } samples[16];
};
extern const BitbaseFileRecord BitbaseFileRecordKRPKR;
extern const BitbaseFileRecord BitbaseFileRecordKQPKQ;

}  // namespace zeltomax
