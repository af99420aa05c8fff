// The search's forward pruning and its checks: the static margin, the null move, and the
// exclusion search of the singular test.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "nativeengine/hash_tables.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/move_ordering.h"
#include "nativeengine/position_keys.h"
#include "nativeengine/search_nodes.h"
#include "nativeengine/search_reductions.h"
#include "nativeengine/search_state.h"

namespace zeltomax {

namespace {

// This cost is subtracted from the static value after a null move. It is also the margin by which
// stand pat must beat the bound before a null move is tried.
constexpr int NULL_MOVE_EVAL_COST = 15;
// Caps the extra reduction the null move adds for a high static value.
constexpr int NULL_MOVE_EXTRA_REDUCTION = 6;
// A stored exclusion move is tried first only when its stored depth plus 12 reaches the current
// depth.
constexpr int HASH_MOVE_SLACK = 12;

// Division rounded toward minus infinity.
constexpr int FloorDiv(int numerator, int denominator) {
  const int quotient = numerator / denominator;
  // Example: -7 / 2 gives quotient -3 and remainder -1 with differing signs, so the result is -4;
  // 7 / 2 stays 3.
  return (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) ? quotient - 1 : quotient;
}

// Only the low 16 bits are compared. A zero word matches nothing, so an absent hash or exclusion
// move causes no move to be skipped.
bool SameMove(EngineMove move, std::uint32_t word) { return word != 0 && (move & 0xffff) == word; }

std::int32_t ExclusionFailHigh(PlyRecord* r, EngineMove move, std::int32_t score) {
  // A move above the bound is recorded as best and stored as a lower bound under the exclusion
  // key. The return value 0 tells the caller the test failed high.
  SetBestMove(r, move);
  StoreExclusionLowerWithMove(r, MateAdjusted(score));
  return 0;
}

// The moves of the singular test other than the hash move: 0 as soon as one scores above the
// bound (the node's alpha), 1 when none does.
std::int32_t ExclusionMoveLoop(PlyRecord* r) {
  const int depth = r->depth;
  const std::int32_t bound = r->alpha;
  r->moveCount = 0;
  const std::uint32_t hashWord = r->hashMove;
  EngineMove first = 0;
  // The candidate from the exclusion probe comes first, provided it is not the hash move under
  // test. If TestPseudoLegal returns 0, there is no candidate.
  if (r->exclusionMove != 0 && r->exclusionMove != hashWord && r->exclusionDepth + HASH_MOVE_SLACK >= depth)
    first = TestPseudoLegal(r, r->exclusionMove);
  // With no candidate, at depth 8 or more in an expected cut node, a pass 6 half plies shallower
  // looks for one. exclusionDepth is set first, so a nested pass would need depth - 12 > depth -
  // 6, which never holds.
  if (first == 0 && depth >= 8 && (r->flags & FLAG_EXPECTED_CUT) != 0 && depth - 6 > r->exclusionDepth) {
    r->exclusionDepth = DepthByte(depth - 6);
    r->depth = DepthByte(depth - 6);
    SetBestMove(r, 0);
    const std::int32_t shallow = ExclusionMoveLoop(r);
    r->depth = DepthByte(depth);
    if (shallow == SEARCH_ABORTED) return SEARCH_ABORTED;
    // The flag and the move count are set back for the full-depth pass.
    r->flags |= FLAG_EXPECTED_CUT;
    r->moveCount = 0;
    // A shallow fail-high left its move in bestMove. That move becomes the candidate and the
    // stored exclusion move.
    if (shallow == 0 && r->bestMove != 0) {
      first = TestPseudoLegal(r, r->bestMove & 0xffff);
      r->exclusionMove = static_cast<std::uint16_t>(first & 0xffff);
    }
  }
  const std::uint32_t exclusionWord = r->exclusionMove;
  // The list is cleared only after the shallow pass, whose moves it held.
  MoveListEntry* const list = ClearMoveList(r);
  if (first != 0) {
    AddMoveCount(r, 1);
    EngineMove move = first;
    const std::int32_t score = SearchChild(r, move, Entry::Exclusion);
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    if (score > bound) return ExclusionFailHigh(r, move, score);
  }
  auto search = [&](EngineMove move, int count, std::int32_t& score) {
    // Captures add 2 to the move count and quiets add 1. A reduced search that beats the bound is
    // repeated as ExclusionResearch before its score counts.
    AddMoveCount(r, count);
    score = SearchChild(r, move, Entry::Exclusion);
    if (score != SEARCH_ABORTED && score > bound && r->reduction != 0)
      score = SearchChild(r, move, Entry::ExclusionResearch);
  };
  GenerateCaptures(r);
  ScoreCaptures(r, list, r->listEnd);
  for (EngineMove move; (move = PickSafeCapture(r)) != 0;) {
    // The hash move, which the test excludes, and the candidate already searched are both skipped.
    if (SameMove(move, hashWord) || SameMove(move, exclusionWord)) continue;
    std::int32_t score;
    search(move, 2, score);
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    if (score > bound) return ExclusionFailHigh(r, move, score);
  }
  MoveListEntry* const quiets = r->listEnd;
  GenerateQuiets(r);
  ScoreQuiets(r, quiets, r->listEnd);
  for (EngineMove move; (move = PickBestMove(r)) != 0;) {
    if (SameMove(move, hashWord) || SameMove(move, exclusionWord)) continue;
    std::int32_t score;
    search(move, 1, score);
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    if (score > bound) return ExclusionFailHigh(r, move, score);
  }
  // This point is reached only when no move beat the bound.
  if (PollAfterMoveLoop(r) == SEARCH_ABORTED) return SEARCH_ABORTED;
  return 1;
}

// The singular test at the node's depth (already lowered) and window (bound, bound + 1).
std::int32_t ExclusionVerdict(PlyRecord* r, std::int32_t bound) {
  const int depth = r->depth;
  const HashResult hash = ProbeHash(ExclusionKey(r));
  r->exclusionMove = hash.move;
  r->exclusionDepth = hash.lowerDepth;
  // A hash lower bound above the bound at enough depth answers 0 without any search. An upper
  // bound at or below the bound answers 1.
  if (hash.lowerDepth >= depth && hash.lower >= bound + 1) return 0;
  if (hash.upperDepth >= depth && hash.upper <= bound) return 1;
  const std::int32_t standPat = -r->eval;
  // At depth 10 or less, after more than 3 moves at the parent, a static value that stays above
  // the bound after StaticMarginValue's margin answers 0.
  if (depth <= 10 && r[-1].moveCount > 3 && StaticMarginValue(r, depth) > bound) return 0;
  // At depth 8 or less, when the static value is far below the bound, the tactical search under
  // the exclusion key decides.
  if (depth <= 8 && (r->flags & FLAG_NO_RAZOR) == 0 && standPat + RazorMargin(depth) < bound) {
    const std::int32_t tactical = TacticalSearch(r, standPat, TacticalMode::Exclusion);
    if (tactical == SEARCH_ABORTED) return SEARCH_ABORTED;
    return tactical > bound ? 0 : 1;
  }
  // The null move needs depth 4, a piece besides pawns and the king, stand pat more than 15 above
  // the bound, and no flag barring or following a null move.
  if (depth >= 4 && HasPieces(r) && standPat - NULL_MOVE_EVAL_COST > bound &&
      (r->flags & (FLAG_NO_NULL | FLAG_AFTER_NULL)) == 0) {
    const std::int32_t nullScore = NullMoveSearch(r);
    if (nullScore == SEARCH_ABORTED) return SEARCH_ABORTED;
    if (nullScore > bound) {
      StoreExclusionLower(r, nullScore);
      return 0;
    }
  }
  // Otherwise every other move is searched at the lowered depth.
  return ExclusionMoveLoop(r);
}

}  // namespace

// The margin is the ceiling of (96 * depth + 128) * (64 - m) / 64, where m is the parent's move
// count capped at 32. Depth 4 gives 512 for m = 0 and 256 for m = 32.
std::int32_t StaticMarginValue(const PlyRecord* record, int depth) {
  const int moveNumber = std::min<int>(record[-1].moveCount, 32);
  const int numerator = (96 * depth + 128) * (64 - moveNumber);
  // -FloorDiv(-n, 64) rounds up, so n = 100 gives 2.
  const int margin = -FloorDiv(-numerator, 64);  // rounded up
  return -record->eval - margin;
}

bool HasPieces(const PlyRecord* record) {
  // The low bit of side picks the colour; pawns and the king do not count.
  const int side = record->side & 1;
  return (record->pieces[KNIGHT | side] | record->pieces[BISHOP | side] | record->pieces[ROOK | side] |
          record->pieces[QUEEN | side]) != 0;
}

std::int32_t NullMoveSearch(PlyRecord* p) {
  PlyRecord* n = p + 1;
  SearchContext& context = *p->context;
  const int ply = p->ply;
  // Path slot ply marks the null move with 0, and the next slot gets MOVE_PATH_END.
  Publish(context.movePath[ply], 0);
  Publish(context.movePath[ply + 1], MOVE_PATH_END);
  // One copy covers every field from board up to, but not including, listEnd, so it depends on the
  // order of the fields in PlyRecord.
  std::memcpy(n->board, p->board, offsetof(PlyRecord, listEnd) - offsetof(PlyRecord, board));
  n->whiteKing = p->whiteKing;
  n->blackKing = p->blackKing;
  n->ply = static_cast<std::uint8_t>(ply + 1);
  // Only the flags kept by a move pass on. After-null, which the exclusion test's null-move
  // condition checks, and expected cut are added, and FLAG_ALTERNATE is flipped.
  n->flags = ((p->flags & FLAGS_KEPT_BY_MOVE) | FLAG_AFTER_NULL | FLAG_EXPECTED_CUT) ^ FLAG_ALTERNATE;
  // Only the side-to-move key changes. The new key is entered in the history keys so that
  // repetition tests below see the null-move position.
  n->key = p->key ^ KeyTable.side[1];
  HistoryKey(context, ply + 1) = n->key;
  const std::uint64_t nodes = context.nodes + 1;
  Publish(context.nodes, nodes);
  n->nodeNumber = static_cast<std::uint32_t>(nodes);
  n->pieceKey = p->pieceKey;
  n->pawnKey = p->pawnKey;
  n->signature = p->signature;
  n->volatility = p->volatility;
  n->pstPair = p->pstPair;
  Publish(n->move, 0);
  Publish(n->side, p->side ^ 1);
  n->checker = NOT_IN_CHECK;
  // Saturates at 255 to fit the byte.
  n->reversible = static_cast<std::uint8_t>(p->reversible < 255 ? p->reversible + 1 : 255);
  n->quickValue = -p->quickValue;
  // The value is negated for the other side, less the null move's cost.
  n->eval = -p->eval - NULL_MOVE_EVAL_COST;
  n->listEnd = p->listEnd;
  n->abortFlag = p->abortFlag;
  n->context = p->context;
  // The abort is tested only after the child is filled in.
  if (n->abortFlag[1] != 0) return SEARCH_ABORTED;
  // The further the static value stands above alpha, the more the depth is cut.
  const int reduction =
      NullMoveBase + std::min(NULL_MOVE_EXTRA_REDUCTION, FloorDiv(3 * (n->eval - p->alpha), 256));
  const int depth = p->depth - reduction;
  n->depth = DepthByte(depth);
  Publish(p->reduction, reduction - 2);
  const std::int32_t score =
      depth <= 1 || n->ply >= SEARCH_PLY_LIMIT ? HashedQuiescence(n, Window::Full) : ZeroWindowNode(n);
  return score == SEARCH_ABORTED ? SEARCH_ABORTED : -score;
}

std::int32_t ExclusionSearch(PlyRecord* r, std::int32_t bound) {
  // Depth, window and flags are saved and restored around the test, which runs 8 half plies
  // shallower with window (bound, bound + 1). The exclusion move, its depth and the best move stay
  // as the test left them.
  const std::int8_t depth = r->depth;
  const std::int32_t alpha = r->alpha, beta = r->beta;
  const std::uint32_t flags = r->flags;
  r->depth = DepthByte(depth - 8);
  SetWindow(r, bound, bound + 1);
  const std::int32_t verdict = ExclusionVerdict(r, bound);
  r->depth = depth;
  SetWindow(r, alpha, beta);
  r->flags = flags;
  return verdict;
}

}  // namespace zeltomax
