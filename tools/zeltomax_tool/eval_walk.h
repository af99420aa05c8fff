#pragma once
// Evaluating positions the way the engine reaches them: the root copied into the record after
// it (as the root set-up evaluates the root), and a walk over the legal move tree below the
// root with every parent's window open, so that each evaluation is a full one.

#include <cstdint>

#include "nativeengine/make_move.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/ply_record.h"

namespace zeltomax_tool {

// The main search's root copied into the record after it, with move 0, only the castling
// flags and no check, and the root's window open: evaluating it gives the full evaluation.
zeltomax::PlyRecord* OpenWindowCopyOfRoot();

// Calls visit(record) for every position reached by a legal move within `depth` plies below
// `record`, after making the move (the new record's checker is set); parents' windows are opened.
template <class Visit>
void WalkLegalTree(zeltomax::PlyRecord* record, int depth, Visit&& visit) {
  using namespace zeltomax;
  record->alpha = -32767;
  record->beta = 32767;
  MoveListEntry* const first = record->listEnd;
  GenerateMoves(record);
  MoveListEntry* const last = record->listEnd;
  const bool inCheck = record->checker != NOT_IN_CHECK;
  for (const MoveListEntry* e = first; e < last; ++e) {
    if (inCheck && IsCastlingKind(MoveKind(e->move))) continue;
    if (MakeAndTest(record, e->move) == ILLEGAL_POSITION) continue;
    visit(record + 1);
    if (depth > 1) WalkLegalTree(record + 1, depth - 1, visit);
  }
  record->listEnd = first;
}

struct EvalWalkResult {
  std::uint64_t evaluations;
  std::int64_t valueSum;
};
// Evaluates every position within `depth` plies of the main search's root (with `evaluate`
// false, only walks the tree, for timing the walk alone).
EvalWalkResult EvaluateTree(int depth, bool evaluate);

}  // namespace zeltomax_tool
