#pragma once
// King and pawn against king: one win/draw bit per position, generated at start-up by
// retrograde iteration and read without locks afterwards.
//
// Index, with the pawn's side ("strong") normalised to white and the pawn to files a-d:
// bit 0 strong side to move; bits 1-6 strong king XOR 7; bits 7-12 weak king;
// bits 13-17 pawn as 6 × file + (6 − rank), rank 1..6.

#include <cstdint>

#include "chess/types.h"

namespace zelto {

constexpr int KPK_INDEX_COUNT = 196608;
constexpr int KPK_WORDS = KPK_INDEX_COUNT / 32;

// A set bit: the side with the pawn wins.
extern std::uint32_t KpkBitbase[KPK_WORDS];

// Values of the generator's work array, one byte per index.
enum KpkValue : std::uint8_t { KPK_DRAW = 0, KPK_WIN = 1, KPK_INVALID = 2, KPK_UNDECIDED = 255 };

// Successors of a position: pawn pushes and king steps.
constexpr int KPK_MAX_STEPS = 10;

constexpr int kpk_index(bool strongToMove, Square strongKing, Square weakKing, Square pawn) {
  return (strongToMove ? 1 : 0) | ((strongKing ^ 7) << 1) | (weakKing << 7) |
         ((6 * file_of(pawn) + 6 - rank_of(pawn)) << 13);
}

// Index of a real position: `strong` owns the pawn on `pawn`; the board is mirrored to
// put the pawn on files a-d and the strong side on white's side.
inline int kpk_probe_index(int strong, int sideToMove, Square strongKing, Square weakKing, Square pawn) {
  if (file_of(pawn) >= 4) strongKing ^= 56, weakKing ^= 56, pawn ^= 56;
  if (strong == BLACK) strongKing ^= 7, weakKing ^= 7, pawn ^= 7;
  return kpk_index(sideToMove == strong, strongKing, weakKing, pawn);
}

inline bool kpk_probe(int index) { return (KpkBitbase[index >> 5] >> (index & 31)) & 1; }

// Fills the KpkBitbase.
void kpk_generate();

// The generator's first pass and iteration over `work` (KPK_INDEX_COUNT bytes): every
// index ends as KPK_INVALID, KPK_WIN, KPK_DRAW or, where neither side forces a
// result, KPK_UNDECIDED.
void kpk_classify(std::uint8_t* work);

// Writes the successor indices of `index` whose work value is not KPK_INVALID into
// `list`, ended by −1 (at most KPK_MAX_STEPS entries before it); returns their number.
int kpk_king_steps(const std::uint8_t* work, int index, int* list);

}  // namespace zelto
