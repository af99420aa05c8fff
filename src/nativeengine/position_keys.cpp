/*
 * Builds the piece, castling, side and exclusion keys and the signature increments at compile time
 * from two fixed-seed sequences; constinit fixes every table before run time.
 */
#include "nativeengine/position_keys.h"

namespace zeltomax {

namespace {

// Any fixed values serve; these come from one seeded sequence.
struct KeySequence {
  std::uint64_t state;
  constexpr std::uint64_t next() {
    // Each call advances the state by a fixed step and mixes it with shift-XOR and multiply
    // rounds.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

constexpr KeyTables MakeKeyTables() {
  KeyTables t{};
  KeySequence sequence{0x5a17c0de2024ULL};
  // Rows start at WHITE_PAWN, leaving rows 0 and 1 zero so an empty square adds nothing.
  for (int code = WHITE_PAWN; code < PIECE_CODES; ++code)
    for (int s = 0; s < 64; ++s) t.piece[code][s] = sequence.next();
  for (auto& key : t.castle) key = sequence.next();
  // Entry 0, no rights and no en-passant bit, is zeroed so such positions XOR in nothing.
  t.castle[0] = 0;
  t.side[WHITE] = 0;
  t.side[BLACK] = sequence.next();
  return t;
}

constexpr ExclusionKeyTables MakeExclusionKeys() {
  ExclusionKeyTables t{};
  KeySequence sequence{0xe8c15ea1ULL};
  for (auto& key : t.from) key = sequence.next();
  for (auto& key : t.to) key = sequence.next();
  return t;
}

constexpr std::array<std::uint64_t, PIECE_CODES> MakeSignatureIncrements() {
  std::array<std::uint64_t, PIECE_CODES> t{};
  for (int code = 0; code < PIECE_CODES; ++code) t[code] = SignatureIncrement(static_cast<PieceCode>(code));
  return t;
}

}  // namespace

constinit const KeyTables KeyTable = MakeKeyTables();
constinit const ExclusionKeyTables ExclusionKeys = MakeExclusionKeys();
constinit const std::array<std::uint64_t, PIECE_CODES> SignatureIncrements = MakeSignatureIncrements();

}  // namespace zeltomax
