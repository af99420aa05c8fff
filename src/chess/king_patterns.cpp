/*
 * Fills all 64 records of KingPatternTable, one for each of the four piece types from knight to
 * queen and each combination of the four flags. Each record is stored at the index that
 * king_pattern_index gives.
 */
#include "chess/king_patterns.h"

#include "chess/eval_tables.h"

namespace zelto {

KingPatternRecord KingPatternTable[64];

void init_king_patterns() {
  constexpr int VALUE[4] = {325, 325, 510, 1010};
  constexpr int PIN_FACTOR[4] = {9, 6, 5, 3};  // in quarters: a pinned piece cannot step out of the threat
  for (int type = KNIGHT; type <= QUEEN; ++type)
    for (int pinned = 0; pinned < 2; ++pinned)
      for (int defended = 0; defended < 2; ++defended)
        for (int lesser = 0; lesser < 2; ++lesser)
          for (int ownToMove = 0; ownToMove < 2; ++ownToMove) {
            const int t = type - KNIGHT;
            const bool hanging = lesser || !defended;
            KingPatternRecord& r = KingPatternTable[king_pattern_index(type, pinned, defended, lesser, ownToMove)];
            r.count = hanging ? 1 : 0;
            r.value = hanging ? VALUE[t] : 0;
            // A pinned piece that hangs to a lesser attacker, with the other side to move, gets
            // 3+1+2+2 = 8. An unpinned defended piece, not attacked by a lesser piece and with its
            // own side to move, gets 1.
            r.level = (hanging ? 3 : 1) + (ownToMove ? 0 : 1) + (pinned ? 2 : 0) + (pinned && lesser ? 2 : 0);
            r.weight = eval_tables::ThreatWeight[t + 4 * lesser + 8 * defended + 16 * ownToMove];
            // A pinned knight's weight grows by 9/4, and a pinned queen's shrinks to 3/4.
            if (pinned) r.weight = (r.weight * PIN_FACTOR[t]) >> 2;
            r.flags = pinned && hanging ? (ownToMove ? 0x80 : 0x40) : 0;
          }
}

}  // namespace zelto
