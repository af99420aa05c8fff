#include "nativeengine/search.h"

#include "nativeengine/draw_test.h"
#include "nativeengine/evaluation.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/make_move.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/move_ordering.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/search_history.h"
#include "nativeengine/search_nodes.h"
#include "nativeengine/search_probe.h"
#include "nativeengine/search_reductions.h"
#include "nativeengine/search_state.h"
#include "nativeengine/static_exchange.h"

namespace zeltomax {

namespace {

constexpr std::uint32_t NODE_TYPE_BITS = FLAG_ALTERNATE | FLAG_EXPECTED_CUT;
constexpr int EXTENSION = 2;
constexpr int SINGULAR_MIN_DEPTH = 16;
constexpr int SINGULAR_DEPTH_CUT = 8;
constexpr int SINGULAR_HASH_SLACK = 6;
constexpr std::int32_t SINGULAR_ALPHA_LIMIT = 24576;
constexpr std::int32_t SINGULAR_MARGIN = 48;
constexpr int PV_REDUCTION = 2;
constexpr int PV_REDUCTION_MIN_DEPTH = 8;
constexpr int PV_REDUCTION_MIN_MOVE = 6;
constexpr int HASH_MOVE_SLACK = 12;
constexpr std::uint8_t PV_VOLATILITY = 32;

bool InCheck(const PlyRecord* record) { return record->checker != NOT_IN_CHECK; }

bool IsPvEntry(Entry entry) {
  return entry == Entry::PvFirst || entry == Entry::PvResearch || entry == Entry::PvZeroWindow;
}

// A capture on the square where the previous move made an even trade.
bool IsRecapture(const PlyRecord* parent, EngineMove move) {
  return (parent->move & MARK_EVEN_TRADE) != 0 && (move & MARK_CAPTURE) != 0 && MoveTo(move) == MoveTo(parent->move);
}

// A pawn arriving on its seventh rank (white) or second rank (black).
bool PawnToSeventh(const PlyRecord* parent, EngineMove move) {
  const PieceCode mover = parent->board[MoveFrom(move)];
  return KindOf(mover) == PAWN && RankOf(MoveTo(move)) == (ColourOf(mover) == WHITE ? 6 : 1);
}

int PvExtension(const PlyRecord* parent, EngineMove move) {
  if (IsRecapture(parent, move) || PawnToSeventh(parent, move) || InCheck(parent)) return EXTENSION;
  return 0;
}

// Moves that are never reduced: captures, killers, passed pawns reaching the seventh rank and,
// unless the singular test is searching, promotions.
bool Reducible(EngineMove move, bool promotionsReducible) {
  if ((move & (MARK_CAPTURE | MARK_KILLER1 | MARK_KILLER2 | MARK_PASSER_SEVENTH)) != 0) return false;
  return promotionsReducible || !IsPromotionKind(MoveKind(move));
}

// The node-type bits of a child: zero-window children flip both relative to the parent; the
// re-search of a reduced move is no expected cut node; PV children are none either, and the
// children of a PV node's zero-window entry are both.
void SetNodeType(PlyRecord* child, Entry entry) {
  std::uint32_t flags = child->flags;
  switch (entry) {
    case Entry::ZeroWindowFirst:
    case Entry::ZeroWindowLater:
    case Entry::Evasion:
    case Entry::Exclusion: flags ^= NODE_TYPE_BITS; break;
    case Entry::PvZeroWindow: flags |= NODE_TYPE_BITS; break;
    case Entry::ZeroWindowResearch:
    case Entry::ExclusionResearch:
    case Entry::PvFirst:
    case Entry::PvResearch: flags = (flags ^ FLAG_ALTERNATE) & ~FLAG_EXPECTED_CUT; break;
  }
  child->flags = flags;
}

// The hash move of a node, when its lower bound is not too shallow and it fits the board.
EngineMove KeptHashMove(const PlyRecord* record) {
  if (record->hashMove == 0 || record->hashDepth + HASH_MOVE_SLACK < record->depth) return 0;
  return TestPseudoLegal(record, record->hashMove);
}

// The best move an internal deepening run found becomes the node's hash move.
EngineMove TakeDeepeningMove(PlyRecord* record) {
  const EngineMove found = record->bestMove != 0 ? TestPseudoLegal(record, record->bestMove & 0xffff) : 0;
  if (found != 0) record->hashMove = static_cast<std::uint16_t>(found & 0xffff);
  SetBestMove(record, 0);
  return found;
}

bool SameMove(EngineMove move, EngineMove other) { return other != 0 && (move & 0xffff) == (other & 0xffff); }

// The singular test of a hash move: whether the move is the only one that holds the node.
// Returns the extension it earns (0 or 2), or SEARCH_ABORTED; the move is made again.
std::int32_t SingularExtension(PlyRecord* parent, EngineMove& move, Entry entry, int depth) {
  PlyRecord* child = parent + 1;
  const std::int32_t alpha = parent->alpha, beta = parent->beta;
  std::int32_t bound = alpha - SINGULAR_MARGIN;
  if (entry == Entry::PvFirst) {
    // A PV node measures the move first, at a reduced depth.
    child->depth = DepthByte(depth - SINGULAR_DEPTH_CUT);
    const std::int32_t value = PvNode(child);
    if (value == SEARCH_ABORTED) return SEARCH_ABORTED;
    bound = -value - SINGULAR_MARGIN;
  }
  const std::int32_t singular = ExclusionSearch(parent, bound);
  if (singular == SEARCH_ABORTED) return SEARCH_ABORTED;
  const int extension = singular == 1 ? EXTENSION : 0;
  parent->singularExt = static_cast<std::uint8_t>(extension);
  SetWindow(parent, alpha, beta);
  SetBestMove(parent, 0);
  parent->moveCount = 0;
  const ChildState again = EnterChild(parent, move, IsPvEntry(entry));
  if (again == ChildState::Aborted) return SEARCH_ABORTED;
  SetNodeType(child, entry);
  return extension;
}

}  // namespace

EngineMove PickSafeCapture(PlyRecord* record) {
  const MoveListEntry* const best = BestListEntry(record);
  if (best == nullptr || (best->move & MARK_SAFE_CAPTURE) == 0) return 0;
  return PickBestMove(record);
}

ChildState EnterChild(PlyRecord* parent, EngineMove& move, bool pvChild) {
  if (MakeMove(parent, move) != 0) return ChildState::Aborted;
  PlyRecord* child = parent + 1;
  if (pvChild) child->volatility = PV_VOLATILITY;
  child->eval = EvaluatePly(child);
  move = child->move;
  const std::uint8_t checker = child->checker;
  if (checker == ILLEGAL_POSITION) {
    move |= MARK_ILLEGAL;
    return ChildState::Illegal;
  }
  return checker == NOT_IN_CHECK ? ChildState::NotInCheck : ChildState::InCheck;
}

std::int32_t SearchChild(PlyRecord* parent, EngineMove& move, Entry entry) {
  const bool pvEntry = IsPvEntry(entry);
  const ChildState state = EnterChild(parent, move, pvEntry);
  if (state == ChildState::Aborted) return SEARCH_ABORTED;
  Publish(parent->reduction, 0);
  if (state == ChildState::Illegal) return WORST_SCORE;
  PlyRecord* child = parent + 1;
  const bool inCheck = state == ChildState::InCheck;
  SetNodeType(child, entry);
  int depth = child->depth;  // the evaluation may have cut it
  const bool withinLimit = child->ply < SEARCH_PLY_LIMIT;
  // The root's own moves (children at ply 1) are not extended.
  const bool pvExtendable = child->ply > 1;
  int extension = 0, reduction = 0;
  bool singularCandidate = false;
  if (withinLimit) switch (entry) {
      case Entry::PvFirst:
      case Entry::PvResearch:
        if (pvExtendable) extension = PvExtension(parent, move);
        singularCandidate = entry == Entry::PvFirst && extension == 0 && !inCheck;
        break;
      case Entry::PvZeroWindow:
        if (inCheck) {
          if (pvExtendable && InCheck(parent) && MoveTo(move) != MoveTo(parent->move)) extension = EXTENSION;
        } else {
          if (pvExtendable) extension = PvExtension(parent, move);
          if (depth + extension >= PV_REDUCTION_MIN_DEPTH && parent->moveCount >= PV_REDUCTION_MIN_MOVE &&
              (move & (MARK_CAPTURE | MARK_KILLER1 | MARK_KILLER2 | MARK_PASSER_SEVENTH)) == 0)
            reduction = PV_REDUCTION;
        }
        break;
      case Entry::ZeroWindowFirst:
      case Entry::ZeroWindowLater:
      case Entry::Exclusion:
        if (inCheck) break;
        if (IsRecapture(parent, move)) {
          extension = EXTENSION;
        } else if (entry == Entry::ZeroWindowFirst) {
          singularCandidate = (parent->flags & FLAG_ALTERNATE) != 0 && parent->move != 0 &&
                              parent->alpha >= -SINGULAR_ALPHA_LIMIT && parent->alpha <= SINGULAR_ALPHA_LIMIT;
        } else if (Reducible(move, entry == Entry::Exclusion)) {
          reduction = LateMoveReduction(depth, parent->moveCount);
        }
        break;
      case Entry::ZeroWindowResearch:
        // Extended when the node itself was entered by a reduced move.
        if (!inCheck && parent[-1].reduction != 0) extension = EXTENSION;
        break;
      case Entry::ExclusionResearch:
        if (!inCheck) extension = EXTENSION;
        break;
      case Entry::Evasion:
        if (!inCheck && ((parent->move & MARK_EVEN_TRADE) != 0 || MoveTo(move) != MoveTo(parent->move)))
          extension = EXTENSION;
        break;
    }
  if (singularCandidate && depth >= SINGULAR_MIN_DEPTH && parent->hashDepth + SINGULAR_HASH_SLACK >= depth) {
    const std::int32_t singular = SingularExtension(parent, move, entry, depth);
    if (singular == SEARCH_ABORTED) return SEARCH_ABORTED;
    extension = singular;
    depth = child->depth;
  }
  Publish(parent->reduction, reduction);

  const int childDepth = depth + extension - reduction;
  child->depth = DepthByte(childDepth);
  const bool research = entry == Entry::ZeroWindowResearch || entry == Entry::ExclusionResearch;
  const bool pvNode = entry == Entry::PvFirst || entry == Entry::PvResearch;
  const bool quiescence = !withinLimit || (childDepth <= 1 && !research);
  std::int32_t score;
  if (quiescence && !inCheck) {
    if (!pvNode) child->depth = 0;
    score = QuiescenceChild(child, pvNode ? Window::Full : Window::Zero);
  } else {
    if (quiescence) score = QuiescenceEvasion(child, pvNode ? Window::Full : Window::Zero);
    else if (pvNode) score = PvNode(child);
    else score = inCheck ? InCheckNode(child) : ZeroWindowNode(child);
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    score = -score;
  }
  if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
  // A zero-window node stops expecting a cut once one move that gives no check was searched.
  if (!pvEntry && !inCheck) parent->flags &= ~FLAG_EXPECTED_CUT;
  return score;
}

std::int32_t SearchRootMove(EngineMove move) {
  PlyRecord* root = MainSearchContext.root;
  return SearchChild(root, move, root->alpha + 1 < root->beta ? Entry::PvResearch : Entry::PvZeroWindow);
}

// ---- PV node

namespace {

// Moves of a PV node from the hash move on, at the record's depth and window.
std::int32_t PvMoveLoop(PlyRecord* r, EngineMove hashMove) {
  SetBest(r, WORST_SCORE);
  SetBestMove(r, 0);
  r->moveCount = 0;
  MoveListEntry* const first = ClearMoveList(r);
  const bool inCheck = InCheck(r);
  std::int32_t best = WORST_SCORE;
  EngineMove bestMove = 0;
  // Takes one result; true (with the node's score in `cut`) on a cut-off.
  auto take = [&](EngineMove move, std::int32_t score, std::int32_t& cut) {
    if (score >= r->beta) {
      if (!inCheck) RecordCutoffMove(r, move);
      cut = MateAdjusted(score);
      SetBest(r, cut);
      SetBestMove(r, move);
      StoreLowerWithMove(r, cut);
      return true;
    }
    if (score > best) {
      best = score;
      SetBest(r, best);
    }
    if (score > r->alpha) {
      SetWindow(r, score, r->beta);
      bestMove = move;
      SetBestMove(r, move);
    } else if (IsPlainQuietMove(move)) {
      LowerQuietOrder(r, move);
    }
    return false;
  };

  std::int32_t cut = 0;
  if (hashMove != 0) {
    AddMoveCount(r, 1);
    EngineMove move = hashMove;
    const std::int32_t score = SearchChild(r, move, Entry::PvFirst);
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    if (take(move, score, cut)) return cut;
  }
  if (inCheck) {
    GenerateEvasions(r);
    ScoreEvasions(r, first, r->listEnd);
  } else {
    GenerateCaptures(r);
    ScoreCaptures(r, first, r->listEnd);
    MoveListEntry* const quiets = r->listEnd;
    GenerateQuiets(r);
    ScoreEvasions(r, quiets, r->listEnd);
  }
  for (EngineMove move; (move = PickBestMove(r)) != 0;) {
    if (SameMove(move, hashMove)) continue;
    AddMoveCount(r, 1);
    std::int32_t score;
    if (best > WORST_SCORE) {
      score = SearchChild(r, move, Entry::PvZeroWindow);
      if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
      if (score > best && score > r->alpha) score = SearchChild(r, move, Entry::PvResearch);
    } else {
      score = SearchChild(r, move, Entry::PvResearch);
    }
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    if (take(move, score, cut)) return cut;
  }
  if (PollAfterMoveLoop(r) == SEARCH_ABORTED) return SEARCH_ABORTED;
  if (bestMove != 0) {
    if (!inCheck) RecordCutoffMove(r, bestMove);
    const std::int32_t exact = MateAdjusted(best);
    SetBest(r, exact);
    StoreExact(r, exact);
    return exact;
  }
  // No legal move out of check is a stalemate.
  const std::int32_t upper = best == WORST_SCORE && !inCheck ? 0 : MateAdjusted(best);
  SetBest(r, upper);
  StoreUpperWithFlags(r, upper);
  return upper;
}

}  // namespace

std::int32_t PvNode(PlyRecord* r) {
  const PlyRecord* parent = r - 1;
  SetWindow(r, -parent->beta, -parent->alpha);
  SetBest(r, WORST_SCORE);
  SetBestMove(r, 0);
  r->moveCount = 0;
  const HashResult hash = TestDrawAndProbe(r);
  r->hashMove = hash.move;
  r->hashDepth = hash.lowerDepth;
  r->hashFlags = hash.flags;
  if (hash.lowerDepth == RESULT_DRAW_DEPTH) return 0;
  std::int32_t tablebase = 0;
  if (ProbeTablebaseAtNode(r, &tablebase)) return tablebase;

  EngineMove hashMove = KeptHashMove(r);
  const int depth = r->depth;
  if (hashMove == 0 && depth >= 6 && depth - 4 > r->hashDepth) {
    // Internal iterative deepening: the moves at depth - 4 find the move to search first.
    const std::int32_t alpha = r->alpha, beta = r->beta;
    r->hashDepth = DepthByte(depth - 4);
    r->depth = DepthByte(depth - 4);
    const std::int32_t score = PvMoveLoop(r, 0);
    r->depth = DepthByte(depth);
    SetWindow(r, alpha, beta);
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    hashMove = TakeDeepeningMove(r);
  }
  return PvMoveLoop(r, hashMove);
}

// ---- Zero-window node

namespace {

// What a zero-window node and an in-check node do first: the window one below the parent's, the
// draw test and hash probe with their cut-offs, the tablebase probe. True when that settles the
// node's value (in `value`); `hash` is the probe's answer either way.
bool SettledAtZeroWindowEntry(PlyRecord* r, HashResult& hash, std::int32_t& value) {
  const std::int32_t beta = -r[-1].alpha, alpha = beta - 1;
  SetWindow(r, alpha, beta);
  SetBest(r, WORST_SCORE);
  SetBestMove(r, 0);
  r->moveCount = 0;
  const int depth = r->depth;
  hash = TestDrawAndProbe(r);
  r->hashMove = hash.move;
  r->hashDepth = hash.lowerDepth;
  r->hashFlags = hash.flags;
  value = 0;
  if (hash.lowerDepth == RESULT_DRAW_DEPTH || hash.lowerDepth == RESULT_REVERSAL_DEPTH) return true;
  if (hash.lowerDepth >= depth && hash.lower >= beta) {
    SetBestMove(r, hash.move);
    value = hash.lower;
    return true;
  }
  if (hash.upperDepth >= depth && hash.upper <= alpha) {
    value = hash.upper;
    return true;
  }
  return ProbeTablebaseAtNode(r, &value);
}

}  // namespace

std::int32_t ZeroWindowNode(PlyRecord* r) {
  HashResult hash{};
  std::int32_t settled = 0;
  if (SettledAtZeroWindowEntry(r, hash, settled)) return settled;
  const std::int32_t alpha = r->alpha, beta = r->beta;
  const int depth = r->depth;

  const std::int32_t standPat = -r->eval;
  if (depth <= 10) {
    const std::int32_t margin = StaticMarginValue(r, depth);
    if (margin > alpha) return standPat;
  }
  if (depth <= 8 && (r->flags & FLAG_NO_RAZOR) == 0) {
    const std::int32_t razor = RazorMargin(depth);
    if (standPat + razor < alpha) {
      const std::int32_t tactical = TacticalSearch(r, standPat, TacticalMode::Normal);
      if (tactical == SEARCH_ABORTED) return SEARCH_ABORTED;
      if (tactical <= alpha) return tactical > standPat + razor ? tactical : standPat + razor;
      if (depth <= 3) return tactical;
      SetBest(r, WORST_SCORE);
    }
  }
  if (depth >= 4 && HasPieces(r) && standPat - 15 > alpha && (r->flags & (FLAG_NO_NULL | FLAG_AFTER_NULL)) == 0 &&
      (r->hashFlags & HASH_NULL_VERIFY_FAILED) == 0) {
    const std::int32_t nullScore = NullMoveSearch(r);
    if (nullScore == SEARCH_ABORTED) return SEARCH_ABORTED;
    if (nullScore > alpha) {
      bool verified = true;
      if ((SearchStatus.load(std::memory_order_relaxed) & STATUS_NO_LIMIT) != 0 && depth >= 10 &&
          SignaturePhase(r->signature) <= 5 && alpha >= -MATE_BOUND && alpha <= MATE_BOUND) {
        // Without a clock there is time to check the null move with a shallower real search.
        const std::uint32_t flags = r->flags;
        r->depth = DepthByte(depth - 8);
        SetWindow(r, alpha - 128, alpha - 127);
        r->flags |= FLAG_NO_NULL;
        const std::int32_t verification = ZeroWindowMoveLoop(r);
        r->depth = DepthByte(depth);
        SetWindow(r, alpha, beta);
        r->flags = flags;
        if (verification == SEARCH_ABORTED) return SEARCH_ABORTED;
        if (verification < alpha - 128) {
          verified = false;
          r->hashFlags = HASH_NULL_VERIFY_FAILED;
          SetBest(r, WORST_SCORE);
          r->moveCount = 0;
        }
      }
      if (verified) {
        StoreLower(r, nullScore);
        SetBestMove(r, 0);
        return nullScore;
      }
    } else if (nullScore <= -MATE_BOUND && r[-1].reduction != 0 && depth <= 8 && r->ply > 1 &&
               StaticExchange(r - 1, r->move)) {
      // A mate threat behind a reduced move that was safe: the parent sees alpha + 1 and
      // searches the move again at full depth.
      return alpha;
    }
  }
  return ZeroWindowMoveLoop(r);
}

namespace {

// A zero-window result above alpha: the bookkeeping of a quiet move, and the bound stored.
std::int32_t ZeroWindowFailHigh(PlyRecord* r, EngineMove move, std::int32_t score) {
  if (IsQuietCutoffMove(move)) RecordCutoffMove(r, move);
  const std::int32_t lower = MateAdjusted(score);
  SetBest(r, lower);
  SetBestMove(r, move);
  StoreLowerWithMove(r, lower);
  return lower;
}

}  // namespace

std::int32_t ZeroWindowMoveLoop(PlyRecord* r) {
  SetBest(r, WORST_SCORE);
  SetBestMove(r, 0);
  r->moveCount = 0;
  const int depth = r->depth;
  const std::int32_t alpha = r->alpha;
  EngineMove hashMove = KeptHashMove(r);
  if (hashMove == 0 && depth >= 8 && (r->flags & FLAG_EXPECTED_CUT) != 0 && depth - 6 > r->hashDepth) {
    // Internal iterative deepening at an expected cut node.
    r->hashDepth = DepthByte(depth - 6);
    r->depth = DepthByte(depth - 6);
    const std::int32_t score = ZeroWindowMoveLoop(r);
    r->depth = DepthByte(depth);
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    SetBest(r, WORST_SCORE);
    r->moveCount = 0;
    r->flags |= FLAG_EXPECTED_CUT;
    hashMove = TakeDeepeningMove(r);
  }
  MoveListEntry* const first = ClearMoveList(r);
  std::int32_t best = WORST_SCORE;
  // One searched move: true (with the node's score in `cut`) when it failed high.
  auto take = [&](EngineMove move, std::int32_t score, std::int32_t& cut) {
    if (score > alpha) {
      cut = ZeroWindowFailHigh(r, move, score);
      return true;
    }
    if (score > best) {
      best = score;
      SetBest(r, best);
    }
    if (IsPlainQuietMove(move)) LowerQuietOrder(r, move);
    return false;
  };

  std::int32_t cut = 0;
  if (hashMove != 0) {
    AddMoveCount(r, 1);
    EngineMove move = hashMove;
    const std::int32_t score = SearchChild(r, move, Entry::ZeroWindowFirst);
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    if (take(move, score, cut)) return cut;
  }
  // Safe captures first, never reduced.
  GenerateCaptures(r);
  ScoreCaptures(r, first, r->listEnd);
  for (EngineMove move; (move = PickSafeCapture(r)) != 0;) {
    if (SameMove(move, hashMove)) continue;
    AddMoveCount(r, 2);
    const std::int32_t score = SearchChild(r, move, Entry::ZeroWindowLater);
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    if (take(move, score, cut)) return cut;
  }
  // Then the quiet moves, killers first, and the losing captures.
  MoveListEntry* const quiets = r->listEnd;
  GenerateQuiets(r);
  ScoreQuiets(r, quiets, r->listEnd);
  for (EngineMove move; (move = PickBestMove(r)) != 0;) {
    if (SameMove(move, hashMove)) continue;
    AddMoveCount(r, 1);
    std::int32_t score = SearchChild(r, move, Entry::ZeroWindowLater);
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    if (score > alpha && r->reduction != 0) {
      score = SearchChild(r, move, Entry::ZeroWindowResearch);
      if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    }
    if (take(move, score, cut)) return cut;
  }
  if (PollAfterMoveLoop(r) == SEARCH_ABORTED) return SEARCH_ABORTED;
  if (best == WORST_SCORE) {
    // No legal move, and not in check: a stalemate, exact at any depth.
    SetBest(r, 0);
    SetBestMove(r, 0);
    StoreExact(r, 0);
    return 0;
  }
  const std::int32_t upper = MateAdjusted(best);
  SetBest(r, upper);
  StoreUpperWithFlags(r, upper);
  return upper;
}

// ---- In-check node

std::int32_t InCheckNode(PlyRecord* r) {
  HashResult hash{};
  std::int32_t settled = 0;
  if (SettledAtZeroWindowEntry(r, hash, settled)) return settled;
  const std::int32_t alpha = r->alpha;

  const EngineMove hashMove = hash.move != 0 ? TestPseudoLegal(r, hash.move) : 0;
  MoveListEntry* const first = ClearMoveList(r);
  std::int32_t best = WORST_SCORE;
  auto failHigh = [&](EngineMove move, std::int32_t score) {
    const std::int32_t lower = MateAdjusted(score);
    SetBest(r, lower);
    SetBestMove(r, move);
    StoreLowerWithMove(r, lower);
    return lower;
  };
  if (hashMove != 0) {
    AddMoveCount(r, 1);
    EngineMove move = hashMove;
    const std::int32_t score = SearchChild(r, move, Entry::Evasion);
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    if (score > alpha) return failHigh(move, score);
    if (score > best) SetBest(r, best = score);
  }
  GenerateEvasions(r);
  ScoreEvasions(r, first, r->listEnd);
  for (EngineMove move; (move = PickBestMove(r)) != 0;) {
    if (SameMove(move, hashMove)) continue;
    AddMoveCount(r, 1);
    const std::int32_t score = SearchChild(r, move, Entry::Evasion);
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    if (score > alpha) return failHigh(move, score);
    if (score > best) SetBest(r, best = score);
  }
  if (PollAfterMoveLoop(r) == SEARCH_ABORTED) return SEARCH_ABORTED;
  // No legal evasion: mated, -32767 + 1.
  const std::int32_t upper = MateAdjusted(best);
  SetBest(r, upper);
  StoreUpperWithFlags(r, upper);
  return upper;
}

}  // namespace zeltomax
