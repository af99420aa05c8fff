#pragma once
// Threat patterns of an attacked piece, one record per (type, pinned, defended,
// attacked by a lesser enemy, own side to move). Built once by init_king_patterns()
// at start-up; read without locks afterwards.

#include <cstdint>

#include "chess/types.h"

namespace zelto {

struct KingPatternRecord {
  std::int32_t count;   // 1 when the piece hangs (attacked by a lesser enemy or undefended)
  std::int32_t level;   // how urgent the threat is
  std::int32_t weight;  // its cost before the level scales it
  std::int32_t value;   // material at stake
  std::uint8_t flags;   // 0x80 a pinned hanging piece of the side to move, 0x40 of the other side
};

extern KingPatternRecord KingPatternTable[64];

constexpr int king_pattern_index(int type, bool pinned, bool defended, bool lesser, bool ownToMove) {
  return 16 * (type - KNIGHT) + 8 * pinned + 4 * defended + 2 * lesser + ownToMove;
}

void init_king_patterns();

}  // namespace zelto
