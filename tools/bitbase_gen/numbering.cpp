/*
 * Builds, once, the tables that number king placements and maps image units back to squares. build
 * fills the symmetry flags, the 32 pawn slots and the 10 triangle slots with their running pair
 * numbers and pair lists, and king_pairs caches the result. image_shape and unit_position both
 * derive from the pair counts. A unit index splits as unit & 1, which selects the half of the
 * board the last man's 32 bits cover, then the rest in mixed radix: the inner square (48 pawn
 * squares or 64 squares), then the pair number.
 */
#include "numbering.h"

#include <stdexcept>

#include "board.h"

namespace bitbase_gen {
namespace {

KingPairs build() {
  KingPairs p{};
  for (int strong = 0; strong < 64; ++strong) {
    const int f = file_of(strong), r = rank_of(strong);
    // For example, c6 (file 2, rank 5) gets 1 | 16 = 17.
    p.symmetry[strong] = static_cast<std::uint8_t>((r >= 4 ? 1 : 0) | (f >= 4 ? 2 : 0) | (r > f ? 16 : 0) |
                                                   (r == f ? 32 : 0));
    p.triangle[strong] = -1;
  }
  // Pawn images: the stronger king on the a-d half, rank by rank.
  for (int slot = 0; slot < 32; ++slot) {
    // A slot maps to a square on files a-d: slot 9 is rank 2, file 1, which is b3 (square 17).
    const int strong = (slot / 4) * 8 + slot % 4;
    for (int weak = 0; weak < 64; ++weak) {
      // The same square or adjacent squares get no pair number, and the count skips them.
      if (king_distance(strong, weak) <= 1) {
        p.pawn[slot][weak] = -1;
        continue;
      }
      p.pawn[slot][weak] = static_cast<std::int16_t>(p.pawnPairs.size());
      p.pawnPairs.emplace_back(strong, weak);
    }
  }
  // Pawnless image: a1, b1, c1, d1, b2, c2, d2, c3, d3, d4.
  int t = 0;
  for (int r = 0; r < 4; ++r)
    for (int f = r; f < 4; ++f) {
      const int strong = r * 8 + f;
      p.triangle[strong] = static_cast<std::int8_t>(t);
      for (int weak = 0; weak < 64; ++weak) {
        const bool aboveDiagonal = rank_of(weak) > file_of(weak);
        // With the stronger king on the diagonal, only weaker kings on or below it are numbered.
        if (king_distance(strong, weak) <= 1 || (r == f && aboveDiagonal)) {
          p.pawnless[t][weak] = -1;
          continue;
        }
        p.pawnless[t][weak] = static_cast<std::int16_t>(p.pawnlessPairs.size());
        p.pawnlessPairs.emplace_back(strong, weak);
      }
      ++t;
    }
  return p;
}

}  // namespace

const KingPairs& king_pairs() {
  // The function-local static is built once on first use, and C++ guarantees that initialisation
  // runs only once even across threads.
  static const KingPairs pairs = build();
  return pairs;
}

ImageShape image_shape(ImageKind kind) {
  const KingPairs& p = king_pairs();
  std::size_t units = 0;
  int men = 4;
  switch (kind) {
    case ImageKind::KRKP:
    // The weaker pawn's 48 squares are ranks 2-7, times 2 halves of 32 squares for the last man.
    case ImageKind::KQKP: units = p.pawnPairs.size() * 48 * 2; break;
    case ImageKind::KRKN: units = p.pawnlessPairs.size() * 64 * 2; break;
    case ImageKind::KRPKR:
    case ImageKind::KQPKQ:
      units = p.pawnPairs.size() * 48 * 64 * 2;
      men = 5;
      break;
  }
  // The block count rounds up, so the last block may be partial, as encode_image allows.
  return {static_cast<int>((units + 2047) / 2048), units, men, men == 5};
}

std::size_t units_per_group(ImageKind kind) {
  switch (kind) {
    case ImageKind::KRKP:
    case ImageKind::KQKP: return 2;
    // A group is 64 knight or piece squares times 2 halves, all sharing one pair (and pawn
    // square).
    case ImageKind::KRKN: return 128;
    case ImageKind::KRPKR:
    case ImageKind::KQPKQ: return 128;
  }
  throw std::logic_error("image kind");
}

void unit_position(ImageKind kind, std::size_t unit, int b, int* squares) {
  const KingPairs& p = king_pairs();
  const int half = static_cast<int>(unit & 1);
  // For example, half 1 with b = 4 puts the last man on square 36.
  const int last = half * 32 + b;  // the man whose square the unit's 32 bits run over
  std::size_t rest = unit >> 1;
  switch (kind) {
    case ImageKind::KRKP:
    case ImageKind::KQKP: {
      // The pawn index 0..47 becomes squares 8..55. For example, rest = 3 * 48 + 5 gives pawn
      // square 13 and pair number 3.
      const int pawn = static_cast<int>(rest % 48) + 8;
      const auto [strong, weak] = p.pawnPairs[rest / 48];
      squares[0] = strong, squares[1] = weak, squares[2] = last, squares[3] = pawn;
      return;
    }
    case ImageKind::KRKN: {
      const int knight = static_cast<int>(rest % 64);
      const auto [strong, weak] = p.pawnlessPairs[rest / 64];
      squares[0] = strong, squares[1] = weak, squares[2] = last, squares[3] = knight;
      return;
    }
    case ImageKind::KRPKR:
    case ImageKind::KQPKQ: {
      const int piece = static_cast<int>(rest % 64);
      rest /= 64;
      // The piece square is the innermost radix, so 128 consecutive units share one pair and pawn
      // square.
      const int pawn = static_cast<int>(rest % 48) + 8;
      const auto [strong, weak] = p.pawnPairs[rest / 48];
      squares[0] = strong, squares[1] = weak, squares[2] = piece, squares[3] = pawn, squares[4] = last;
      return;
    }
  }
}

}  // namespace bitbase_gen
