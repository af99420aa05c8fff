/*
 * Sets positions up for evaluation: the root copied into the next record with an open root window,
 * and a tree walk that counts the positions it reaches and, when asked, sums their evaluations.
 */
#include "eval_walk.h"

#include <cstring>

#include "nativeengine/evaluation.h"
#include "nativeengine/ply_stack.h"

namespace zeltomax_tool {

using namespace zeltomax;

PlyRecord* OpenWindowCopyOfRoot() {
  PlyRecord* root = MainSearchContext.root;
  PlyRecord* next = root + 1;
  std::memcpy(static_cast<void*>(next), root, sizeof(PlyRecord));
  next->move = 0;
  next->flags = root->flags & CASTLING_RIGHTS;
  next->checker = NOT_IN_CHECK;
  root->alpha = -32767;
  root->beta = 32767;
  return next;
}

EvalWalkResult EvaluateTree(int depth, bool evaluate) {
  EvalWalkResult result{0, 0};
  WalkLegalTree(MainSearchContext.root, depth, [&](PlyRecord* record) {
    ++result.evaluations;
    if (evaluate) result.valueSum += EvaluatePly(record);
  });
  return result;
}

}  // namespace zeltomax_tool
