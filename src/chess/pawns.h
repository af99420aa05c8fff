#pragma once
// The pawn table's record: the pawn structure's value and the sets that the piece and
// king terms read, computed on a table miss; the king-shelter cache rides along.

#include <cstdint>

#include "chess/score.h"
#include "chess/types.h"

namespace zelto {

struct KingCache {
  std::int32_t kingSquare;      // SQ_NONE: nothing cached
  std::int32_t castlingRights;  // white's rights AND 3, black's AND 12
  Score placement;
  std::int32_t storm;
  std::int32_t shelter;
};

struct PawnEntry {
  Key key;
  Bitboard pawnAttacks[2];
  Bitboard passed[2];  // white's kept on ranks 4-7, black's on ranks 5-2
  Bitboard weak[2];    // backward pawns, and isolated pawns with an enemy pawn in their passed-pawn span
  Bitboard outposts[2];
  Bitboard conditionalOutposts[2];  // outposts that enemy pawns could attack in principle but not safely
  // [0] squares in front of black pawns on ranks 2-4 that no black pawn attacks;
  // [1] squares in front of white pawns on ranks 5-7 that no white pawn attacks.
  Bitboard stopHoles[2];
  Score bishopPawnScore[4];  // white light, white dark, black light, black dark bishop
  Score fileScore[2][8];     // a rook of the side on that file
  std::int16_t passedRace;
  std::uint8_t shelterFile[8];  // pawn cover per file, 0..4
  std::int16_t complexity;
  std::int32_t scoreMg;  // white minus black
  std::int32_t scoreEg;
  KingCache kingCache[2];
};

static_assert(sizeof(PawnEntry) == 248, "7936 KiB for 32768 entries");

}  // namespace zelto
