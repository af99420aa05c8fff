#pragma once
// Zeltomax's static evaluation of a PlyRecord: material with the signature's tables, the
// endgame handlers for small material, a lazy cut against the parent's window, the pawn
// structure through the PawnHashTable, the piece, king-attack, pin, file and square terms of
// both colours, the tapered sum, the side's scale, and the check code. It reads the previous
// record (its quickValue, eval and window) and keeps its working state in its own frame.

#include <cstdint>

#include "nativeengine/endgame_handlers.h"
#include "nativeengine/eval_scratch.h"
#include "nativeengine/ply_record.h"

namespace zeltomax {

// The tempo the side to move is worth, taken off every full evaluation.
constexpr int EVAL_TEMPO = 25;
// The largest static value of either sign, well below the mate scores.
constexpr int EVAL_LIMIT = 30000;

// Evaluates the record: stores and returns eval, the value from the view of the side that
// made the last move; also writes quickValue (the material part in that view), resets the
// VolatilityCounter after a full evaluation, and as its last act stores the CheckerCode in
// record->checker (ILLEGAL_POSITION when the side that moved left its king attacked).
int EvaluatePly(PlyRecord* record);

// The callable form the root set-up uses: the value EvaluatePly returns.
std::int32_t EvaluateRecord(PlyRecord* record);

// EvaluatePly taking the value apart into `trace` (the pawn structure is computed, not read
// from the PawnHashTable), with the given handler table.
int EvaluateTraced(PlyRecord* record, EvalTrace* trace, const EndgameHandler* handlers = EndgameHandlerTable);

}  // namespace zeltomax
