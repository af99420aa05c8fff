#pragma once
// EndgameHandlerTable: one handler per material phase 0 to 9, called by the evaluation before
// its lazy cut. A handler recognises the material by the piece-count word and the pawn-count
// byte and either returns the running white-view value adjusted (it may also set the stronger
// side's RecordScale in the scratch, or the record's depth, reversible counter and flags), or
// returns EVAL_FINAL after storing the exact white-view value in the scratch's finalValue.

#include <cstdint>

#include "nativeengine/eval_scratch.h"
#include "nativeengine/ply_record.h"

namespace zeltomax {

using EndgameHandler = std::int32_t (*)(PlyRecord* record, std::int32_t value, std::uint32_t pieceCounts,
                                        std::uint8_t pawnCounts, EvalScratch* scratch);

// Phases above this go straight to the general evaluation.
constexpr int ENDGAME_HANDLER_MAX_PHASE = 9;

extern const EndgameHandler EndgameHandlerTable[ENDGAME_HANDLER_MAX_PHASE + 1];

}  // namespace zeltomax
