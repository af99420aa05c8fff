#pragma once
// Position keys and the MaterialSignature: fixed random keys by piece code and square, by
// castling-and-en-passant flags and by side, the exclusion keys of the singular test, and the
// signature increment of each piece code. All fixed data, built at compile time.

#include <array>
#include <cstdint>

#include "nativeengine/ply_record.h"

namespace zeltomax {

struct KeyTables {
  std::uint64_t piece[PIECE_CODES][64];  // rows 0 and 1 are zero: no piece adds nothing
  std::uint64_t castle[32];              // by flags & 31: the castling rights and the en-passant bit
  std::uint64_t side[2];                 // side[WHITE] is 0
};

struct ExclusionKeyTables {
  std::uint64_t from[64];  // by the hash move's from- and to-square
  std::uint64_t to[64];
};

// MaterialSignature increment of a piece code: 4-bit piece counts in the high word, pawn counts in
// bits 24-31, the phase count in bits 16-23 and the material index in bits 0-11. Kings add nothing.
constexpr std::uint64_t SignatureIncrement(PieceCode code) {
  switch (code) {
    case WHITE_PAWN: return std::uint64_t{1} << 24;
    case BLACK_PAWN: return std::uint64_t{1} << 28;
    case WHITE_KNIGHT: return (std::uint64_t{1} << 32) + (1 << 16) + 4 * 81;
    case BLACK_KNIGHT: return (std::uint64_t{1} << 36) + (1 << 16) + 4 * 243;
    case WHITE_BISHOP: return (std::uint64_t{1} << 40) + (1 << 16) + 4 * 9;
    case BLACK_BISHOP: return (std::uint64_t{1} << 44) + (1 << 16) + 4 * 27;
    case WHITE_ROOK: return (std::uint64_t{1} << 48) + (2 << 16) + 4 * 1;
    case BLACK_ROOK: return (std::uint64_t{1} << 52) + (2 << 16) + 4 * 3;
    case WHITE_QUEEN: return (std::uint64_t{1} << 56) + (4 << 16) + 1;
    case BLACK_QUEEN: return (std::uint64_t{1} << 60) + (4 << 16) + 2;
    default: return 0;
  }
}

extern const KeyTables KeyTable;
extern const ExclusionKeyTables ExclusionKeys;
extern const std::array<std::uint64_t, PIECE_CODES> SignatureIncrements;

}  // namespace zeltomax
