#include "nativeengine/draw_test.h"

namespace zeltomax {

namespace {
constexpr HashResult DRAW = {0, 0, RESULT_DRAW_DEPTH, RESULT_DRAW_DEPTH, 0, 0};
constexpr HashResult REVERSAL = {0, 0, RESULT_REVERSAL_DEPTH, RESULT_REVERSAL_DEPTH, 0, 0};

// The from-to-kind word of a move with from and to exchanged.
constexpr std::uint32_t Reversed(EngineMove move) {
  return static_cast<std::uint32_t>(MoveTo(move)) | static_cast<std::uint32_t>(MoveFrom(move)) << 6 | MoveKind(move);
}
}  // namespace

HashResult TestDrawAndProbe(const PlyRecord* record) {
  const int reversible = record->reversible;
  const int ply = record->ply;
  // The record two plies up exists from ply 1 on: the stack keeps one record before the root.
  if (reversible >= 3 && ply >= 1 && record->beta <= 0 && Reversed(record->move) == (record[-2].move & 0xffff))
    return REVERSAL;
  if (reversible >= 4) {
    if (reversible >= 100) return DRAW;
    SearchContext& context = *record->context;
    int matches = 0;
    for (int back = 4; back <= reversible; back += 2) {
      if (HistoryKey(context, ply - back) != record->key) continue;
      if (ply != 1 || ++matches == 2) return DRAW;
    }
  }
  return ProbeHash(record->key);
}

EngineMove ProbeHashMove(PlyRecord* record) {
  const HashResult result = TestDrawAndProbe(record);
  record->hashDepth = result.lowerDepth;
  return result.move;
}

}  // namespace zeltomax
