#pragma once
// The search's bookkeeping of quiet moves: killers, the QuietOrderTable and the statistics of
// the HistoryTable after a cut-off, and the penalty of a quiet move that did not raise alpha.

#include "nativeengine/ply_record.h"

namespace zeltomax {

// Quiet for the cut-off bookkeeping: no capture, no promotion, not found illegal.
constexpr bool IsQuietCutoffMove(EngineMove move) {
  return (move & (MARK_CAPTURE | MARK_ILLEGAL)) == 0 && !IsPromotionKind(MoveKind(move));
}
// Quiet for the penalty: no capture, no promotion, no killer.
constexpr bool IsPlainQuietMove(EngineMove move) {
  return (move & (MARK_CAPTURE | MARK_KILLER1 | MARK_KILLER2)) == 0 && !IsPromotionKind(MoveKind(move));
}

// A statistics entry [piece][from-to] grows by depth^2; when one passes 2^31 every entry is
// halved, unless the record's search must not touch the statistics (noPoll).
void UpdateHistoryTable(const PlyRecord* record, EngineMove move);

// After a quiet move cut off (or was the best of a PV node): the statistics when enabled, the
// killers, and its QuietOrderTable entry moved toward 65024 in proportion to the depth.
void RecordCutoffMove(PlyRecord* record, EngineMove move);

// A quiet move that did not raise alpha: its QuietOrderTable entry loses entry * depth / 128.
void LowerQuietOrder(const PlyRecord* record, EngineMove move);

}  // namespace zeltomax
