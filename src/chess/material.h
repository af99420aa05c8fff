#pragma once
// The material table's record: everything the evaluation derives from the material
// alone, computed on a table miss and reused for every position of that material.

#include <cstdint>

#include "chess/score.h"
#include "chess/types.h"

namespace zelto {

// Material values (mg, eg).
inline constexpr Score PieceValue[7] = {
    0, make_score(83, 103), make_score(310, 267), make_score(337, 290), make_score(532, 477), make_score(1011, 932), 0};

constexpr int STRONG_SIDE_NONE = 2;

struct MaterialEntry {
  Key key;
  Score score;                     // material, imbalance corrections and bishop pair, white minus black
  std::int32_t scaleStrongToMove;  // endgame scale factors out of 64
  std::int32_t scaleWeakToMove;
  std::int32_t endgameClass;
  std::int32_t strongSide;            // 0 white, 1 black, STRONG_SIDE_NONE
  std::int32_t oppositeBishopsBonus;  // endgame addition with bishops of opposite colours
  std::int16_t oppositeBishopsScale;  // out of 64 for the pawn endgame terms; 0 when not one bishop each with pawns
  std::int16_t pieceWeight[2];        // 15 per queen, 5 per rook, 3 per knight, 2 per bishop
  std::int16_t phase;                 // 0..64; 64 weighs the middlegame value fully
  std::int16_t kingDangerWeight;      // 0, or 13..64
};

static_assert(sizeof(MaterialEntry) == 48, "768 KiB for 16384 entries");

}  // namespace zelto
